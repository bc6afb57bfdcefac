// The command line of drelokey:
//
//   drelokey generate [-p DIR] [-m MARKETID] [-t EPOCH] [-f] [--group GROUP] ID
//   drelokey check    [-p DIR] [--max-age AGE] ID...
//   drelokey check    -r RING [--max-age AGE] [ID...]
//   drelokey show     [-p DIR | -r RING] ID
//   drelokey rotate   [-p DIR] [--group GROUP] ID
//   drelokey reg      [-p DIR] [--32] ID
//   drelokey add      -r RING [-m MARKETID] [-t EPOCH] [-f] [--group GROUP]
//                     [--from FILE] ID
//   drelokey promote  -r RING ID
//   drelokey retire   -r RING ID
//   drelokey list     [-p DIR | -r RING] [--json] [--max-age AGE] [ID...]
//   drelokey inspect  [-p DIR | -r RING] [-s TOKEN] [--show-query]
//   drelokey -h | --help | help | -V | --version
//
// Options may stand before or after the identifiers; -p and -r also
// before the subcommand.  "--" ends them (for an identifier that starts
// with "-").  Letters may share a word ("-fp DIR"), an argument may be
// attached ("-pkeys", "--group=www-data") or be the next word.  As with
// GNU programs, --help and --version (and -h, -V) act as soon as they are
// met, whatever follows.
#ifndef DRELOKEY_COMMAND_LINE_HPP
#define DRELOKEY_COMMAND_LINE_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "key_age.hpp"
#include "key_location.hpp"

namespace drelokey {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be made or read, or check found an error
constexpr int kExitUsage = 2;

enum class Command {
    generate,
    check,
    show,
    rotate,
    reg,
    add,
    promote,
    retire,
    list,
    inspect,
    help,
    version
};

struct CommandLine {
    Command command = Command::help;
    std::string dir = kDefaultKeyDir;          // -p
    std::optional<std::string> ring;           // -r
    std::optional<std::string> marketId;       // -m
    std::optional<std::int32_t> creationTime;  // -t
    bool force = false;                        // -f
    bool view32 = false;                       // --32
    bool json = false;                         // --json
    std::optional<std::string> group;          // --group
    std::optional<std::string> fromFile;       // --from
    std::optional<std::string> token;          // -s
    bool showQuery = false;                    // --show-query
    std::int64_t maxAge = kDefaultMaxKeyAge;   // --max-age; kNoAgeLimit: no warning
    std::vector<std::string> ids;
};

// Fills line from the arguments; false with the reason in error for a usage
// error (unknown subcommand or option, missing argument, wrong number of
// identifiers, an identifier, marketId or time that cannot be stored,
// options that exclude each other).
bool parseCommandLine(const std::vector<std::string> &args, CommandLine &line, std::string &error);

// Reads a creation time: a decimal number of seconds since 1970 within the
// record's signed 32-bit field.
std::optional<std::int32_t> parseEpoch(const std::string &text);

void printUsage();
void printVersion();

}  // namespace drelokey

#endif
