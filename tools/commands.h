// commands.h: the tool's commands and what they get from the command line.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "checked.h"

namespace tgaseq {

// A command line the tool cannot act on (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exit code of a command stopped by Ctrl-C after closing its output.
constexpr int kExitInterrupted = 130;

struct CommandLine {
    std::string command;
    std::vector<std::string> args;              // positional arguments after the command
    std::map<std::string, std::string> values;  // options that take a value, by name without dashes
    std::map<std::string, std::vector<std::string>> repeated;  // every value given, in order
    std::vector<std::string> flags;             // options without a value, by name without dashes
    std::string modulePath;
    bool quiet = false;
    bool verbose = false;  // libav's own messages down to its verbose level
    bool overwrite = false;  // -y: outputs are replaced without a word (as they are by default)

    bool Flag(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of an option that may be given more than once (--codec-opt).
    std::vector<std::string> Values(const std::string& name) const;
    // A whole number option from lowest to highest; fallback when absent.
    // Anything else (not a number, out of range) is a usage error.
    long Number(const std::string& name, long fallback, long lowest, long highest = kMaxFrames) const;
};

int RunInfo(const CommandLine& cl);
int RunExport(const CommandLine& cl);
int RunImport(const CommandLine& cl);
int RunSheet(const CommandLine& cl);
int RunCompare(const CommandLine& cl);

// With --no-clobber, a Failure when something exists at path (a file, a link,
// anything); otherwise nothing.
void RefuseClobber(const CommandLine& cl, const std::string& path);

// "tgaseq export: " and the text, on stderr, unless quiet.
void Note(const CommandLine& cl, const std::string& text);

}  // namespace tgaseq
