// Helpers shared by the drelokey tests: running the built program, file
// modes and directory listings, the umask for a scope, and a mode 1 round
// trip through the library.
#ifndef DRELOKEY_TESTS_KEYTOOL_SUPPORT_HPP
#define DRELOKEY_TESTS_KEYTOOL_SUPPORT_HPP

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"
#include "token_calls.hpp"

namespace drelokey_test {

// Runs the built drelokey in the UTC time zone.
inline drelode_test::RunResult drelokey(const std::vector<std::string> &args,
                                        drelode_test::RunOptions options = {}) {
    options.env.emplace_back("TZ", "UTC");
    return drelode_test::runProgram(DRELOKEY_PATH, "drelokey", args, options);
}

inline drelode_test::RunResult drelode(const std::vector<std::string> &args) {
    drelode_test::RunOptions options;
    options.env.emplace_back("TZ", "UTC");
    return drelode_test::runProgram(DRELODE_PATH, "drelode", args, options);
}

// Permission bits of path, or 0xFFFF when it cannot be examined.
inline unsigned modeOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0xFFFF;
    return static_cast<unsigned>(st.st_mode & 07777);
}

// The names in dir, sorted.
inline std::vector<std::string> namesIn(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the process umask (inherited by programs started meanwhile) for the
// scope of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
    ~ScopedUmask() { umask(previous_); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t previous_;
};

// A crypto mode 1 token for a PID under id made with the key directory
// dir opens again with it and gives the query string back; the token.  The
// codec names the key by the PID's first three characters, so a shorter
// identifier is the whole PID.
inline std::string modeOneRoundTrip(const std::string &dir, const std::string &id,
                                    std::string &failure) {
    const std::string pid = id.size() < 3 ? id : id + "0042";
    const std::string query = "PID=" + pid + "&ORDER=7&AMOUNT=12.50";
    const drelo::test::EncodeResult e = drelo::test::encode(query, 1, dir.c_str());
    if (e.rc != UER_OK) {
        failure = "zemEncodeUrl gave " + std::to_string(e.rc);
        return {};
    }
    const drelo::test::DecodeResult d = drelo::test::decode(e.token, dir.c_str(), true);
    if (d.rc != UER_OK || d.url != query || d.mode != 1) {
        failure = "zemDecodeUrl gave " + std::to_string(d.rc) + " and '" + d.url + "'";
        return {};
    }
    return e.token;
}

}  // namespace drelokey_test

#endif
