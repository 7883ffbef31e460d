// reasons.h: failures put in words the user can act on: errno values and libav
// error codes mapped to the real reason ("the disk is full", "the folder is
// read-only"), and the reason a write failed when the code only says it did.
#pragma once

#include <string>

namespace tgaseq {

// The reason for an errno value, e.g. "the disk is full (no space left on the device)".
std::string ErrnoReason(int err);
// The reason for a libav error code; errno codes go through ErrnoReason.
std::string AvReason(int err);
// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);
// Why a file in folder could not be made or written, found by looking at the
// folder: not there, not a folder, read-only file system, not writable for
// this user, or a full disk (less free than need bytes); empty when none of these holds.
std::string WriteFailureReason(const std::string& file, unsigned long long need = 1);
// "cannot create the file: " plus the reason for err, told apart for the
// folder (EACCES and EROFS on creating a file are about its folder).
std::string CreateFailureText(const std::string& file, int err);

}  // namespace tgaseq
