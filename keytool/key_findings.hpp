// What `check` finds wrong with a key file: every problem, each one an
// error (the library refuses the file, or its keys are unsafe) or a warning
// (worth fixing, but the key works and is sound).  Who may read or change
// the file is judged in key_access.hpp.
#ifndef DRELOKEY_KEY_FINDINGS_HPP
#define DRELOKEY_KEY_FINDINGS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "key_file_io.hpp"
#include "key_record.hpp"

namespace drelokey {

enum class Severity { error, warning };

struct Finding {
    Severity severity;
    std::string text;
};

struct Inspection {
    std::vector<Finding> findings;
    bool hasErrors() const noexcept;
};

// Key files are read one byte beyond a record, so that an oversized one
// shows.
constexpr std::size_t kInspectionReadLimit = kRecordSize + 1;

// Judges file, loaded for the identifier id with at least one byte more
// than a record (so that an oversized file shows), at the time now
// (seconds since the epoch).  Fields are judged as far as the file holds
// them.
Inspection inspectKeyFile(const LoadedFile &file, const std::string &id, std::int64_t now);

// inspectKeyFile, then, for a record without errors, the library's own
// verdict on the key file of id in dir (a file that changed meanwhile, or
// a rule this tool does not know, still shows).
Inspection inspectKeyRecord(const LoadedFile &file, const std::string &dir, const std::string &id,
                            std::int64_t now);

// "OK", "OK; warning: ..." or "error: ...; warning: ..." for one file.
std::string summarise(const Inspection &inspection);

// Bytes as readable text: printable ASCII as it is, everything else as \xNN.
std::string printable(const std::string &bytes);

// Seconds since the epoch as "YYYY-MM-DD hh:mm:ss UTC".
std::string utcText(std::int64_t seconds);

}  // namespace drelokey

#endif
