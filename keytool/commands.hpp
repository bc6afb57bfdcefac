// The subcommands of drelokey.  Each writes its report to standard output
// and its complaints (naming the file and the reason) to standard error, and
// returns the exit status.
#ifndef DRELOKEY_COMMANDS_HPP
#define DRELOKEY_COMMANDS_HPP

#include <cstdint>
#include <string>

#include "command_line.hpp"
#include "key_file_io.hpp"
#include "key_generation.hpp"

namespace drelokey {

int runGenerate(const CommandLine &line);
int runCheck(const CommandLine &line);
int runShow(const CommandLine &line);
int runRotate(const CommandLine &line);
int runReg(const CommandLine &line);

// The work of generate, without its messages.
struct GenerateRequest {
    std::string dir;
    std::string id;
    std::string marketId;
    std::int32_t creationTime = 0;
    bool replace = false;  // -f: write a temporary file and rename it over
};

struct GenerateResult {
    WriteOutcome outcome = WriteOutcome::failed;
    std::string path;
    std::string fingerprint;
    std::string error;
};

GenerateResult generateKeyFile(const GenerateRequest &request, const RandomFill &random);

// The one-line verdict of check for one identifier, and whether the file
// is usable and sound (no error).
struct CheckVerdict {
    std::string line;  // "<path>: OK" ...
    bool sound = false;
};

CheckVerdict checkKeyFile(const std::string &dir, const std::string &id, std::int64_t now);

// The REGEDIT4 text (CRLF line ends) that stores record as the REG_BINARY
// value "des" of HKEY_LOCAL_MACHINE\SOFTWARE\OXL\ZEM\Keys\<id>, in the
// 32-bit view (under WOW6432Node) when view32 is set.
std::string registryFile(const std::string &id, std::span<const unsigned char> record, bool view32);

// The symbolic name of a library result code ("UER_BADKEY").
const char *resultName(int code) noexcept;

}  // namespace drelokey

#endif
