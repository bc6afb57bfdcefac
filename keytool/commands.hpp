// The subcommands of drelokey.  Each writes its report to standard output
// and its complaints (naming the file and the reason) to standard error, and
// returns the exit status.
#ifndef DRELOKEY_COMMANDS_HPP
#define DRELOKEY_COMMANDS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "key_directories.hpp"
#include "key_file_io.hpp"
#include "key_findings.hpp"
#include "key_generation.hpp"

namespace drelokey {

int runGenerate(const CommandLine &line);
int runCheck(const CommandLine &line);
int runShow(const CommandLine &line);
int runRotate(const CommandLine &line);
int runReg(const CommandLine &line);
int runAdd(const CommandLine &line);
int runPromote(const CommandLine &line);
int runRetire(const CommandLine &line);
int runList(const CommandLine &line);
int runInspect(const CommandLine &line);
// check and show of a key ring (-r), which runCheck and runShow hand on.
int runRingCheck(const CommandLine &line);
int runRingShow(const CommandLine &line);

// The work of generate, without its messages: a missing key directory is
// made, then under the key's lock the temporary files of interrupted runs
// are removed and the new file written; the directories made are removed
// again when that fails.
struct GenerateRequest {
    std::string dir;
    std::string id;
    std::string marketId;
    std::int32_t creationTime = 0;
    bool replace = false;  // -f: rename the new file over an existing one
    ReadAccess access;     // --group
};

struct GenerateResult {
    WriteOutcome outcome = WriteOutcome::failed;
    std::string path;
    std::string fingerprint;
    std::string error;
    std::vector<std::string> removedLeftovers;   // temporary files of interrupted runs
    std::vector<MadeDirectory> madeDirectories;  // the key directory and those above it
};

GenerateResult generateKeyFile(const GenerateRequest &request, const RandomFill &random);

// The one-line verdict of check for one identifier, and whether the file
// is usable and sound (no error) and whether the record alone is (no error
// but about who may read or change the file).
struct CheckVerdict {
    std::string line;  // "<path>: OK" ...
    bool sound = false;
    bool recordSound = false;
};

CheckVerdict checkKeyFile(const std::string &dir, const std::string &id, std::int64_t now);

// The same, with the temporary file names of the directory read already
// (temporaryNamesIn), for a check of many keys, a key age limit
// (kNoAgeLimit: none), and findings of the caller's added to the file's.
CheckVerdict checkKeyFile(const std::string &dir, const std::string &id, std::int64_t now,
                          const std::vector<std::string> &temporaryNames,
                          std::int64_t maxAge = kDefaultMaxKeyAge,
                          const std::vector<Finding> &more = {});

// The report of show for the key file of id in dir (the key report of
// drelode -i, the fingerprint and the file mode), complaints on standard
// error; the exit status.
int showKeyFile(const std::string &dir, const std::string &id);

// The REGEDIT4 text (CRLF line ends) that stores record as the REG_BINARY
// value "des" of HKEY_LOCAL_MACHINE\SOFTWARE\OXL\ZEM\Keys\<id>, in the
// 32-bit view (under WOW6432Node) when view32 is set.
std::string registryFile(const std::string &id, std::span<const unsigned char> record, bool view32);

}  // namespace drelokey

#endif
