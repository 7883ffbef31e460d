// libav_log.h: FFmpeg's library messages routed through the tool's own level:
// errors always, warnings about the input read (demuxers, decoders) unless
// --quiet, everything down to libav's "verbose" level with --verbose, and each
// distinct message once, so nothing repeats per frame.
#pragma once

#include <string>

namespace tgaseq {

enum class Verbosity { kQuiet, kNormal, kVerbose };

// Installs the route; messages print as "tgaseq COMMAND: libav NAME: text".
void RouteLibavLog(const std::string& command, Verbosity verbosity);
// The value of the x265-params option for encoder (given: the user's own, or
// empty) so that an encoder logging through its own logger (libx265) follows
// the route's level; other encoders' values as given. (SVT-AV1 follows it
// through the environment, set by RouteLibavLog.)
std::string EncoderLogOptions(const std::string& encoder, const std::string& given);
// The last error-level line libav logged (printed or not), to tell a failure's real reason.
std::string LastLibavError();

}  // namespace tgaseq
