// The command line of drelokey:
//
//   drelokey generate [-p DIR] [-m MARKETID] [-t EPOCH] [-f] [--group GROUP] ID
//   drelokey check    [-p DIR] ID...
//   drelokey show     [-p DIR] ID
//   drelokey rotate   [-p DIR] [--group GROUP] ID
//   drelokey reg      [-p DIR] [--32] ID
//   drelokey -h | --help | help | -V
//
// Options may stand before or after the identifiers; "--" ends them (for an
// identifier that starts with "-").  Letters may share a word ("-fp DIR"),
// an argument may be attached ("-pkeys", "--group=www-data") or be the
// next word.
#ifndef DRELOKEY_COMMAND_LINE_HPP
#define DRELOKEY_COMMAND_LINE_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_location.hpp"

namespace drelokey {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be made or read, or check found an error
constexpr int kExitUsage = 2;

enum class Command { generate, check, show, rotate, reg, help, version };

struct CommandLine {
    Command command = Command::help;
    std::string dir = kDefaultKeyDir;          // -p
    std::optional<std::string> marketId;       // -m
    std::optional<std::int32_t> creationTime;  // -t
    bool force = false;                        // -f
    bool view32 = false;                       // --32
    std::optional<std::string> group;          // --group
    std::vector<std::string> ids;
};

// Fills line from the arguments; false with the reason in error for a usage
// error (unknown subcommand or option, missing argument, wrong number of
// identifiers, an identifier, marketId or time that cannot be stored).
bool parseCommandLine(const std::vector<std::string> &args, CommandLine &line, std::string &error);

// Reads a creation time: a decimal number of seconds since 1970 within the
// record's signed 32-bit field.
std::optional<std::int32_t> parseEpoch(const std::string &text);

void printUsage();
void printVersion();

}  // namespace drelokey

#endif
