// Helpers shared by the drelokey tests: running the built program (to the
// end, or started in the background), file modes and directory listings,
// the umask for a scope, and a mode 1 round trip through the library.
#ifndef DRELOKEY_TESTS_KEYTOOL_SUPPORT_HPP
#define DRELOKEY_TESTS_KEYTOOL_SUPPORT_HPP

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "key_files.hpp"
#include "key_record.hpp"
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

// Starts the built drelokey in the background with its standard output
// going to the file outPath (and standard error to /dev/null); prepare
// runs in the child first.  The child's process id.
inline pid_t startDrelokey(const std::vector<std::string> &args, const std::string &outPath,
                           const std::function<void()> &prepare = {}) {
    std::vector<std::string> words = {"drelokey"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0) _exit(126);
        if (prepare) prepare();
        execv(DRELOKEY_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status of the child pid, or 128 + the signal that ended it.
inline int waitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The name of the group of the files this process makes.
inline std::string ownGroupName() {
    const group *entry = getgrgid(getegid());
    return entry != nullptr ? entry->gr_name : std::to_string(getegid());
}

// The fingerprint of the file at path, as drelokey prints it.
inline std::string fingerprintOf(const std::string &path) {
    return drelokey::fingerprint(drelo::test::readBytes(path));
}

// The content of the file at path as text.
inline std::string readText(const std::string &path) {
    const drelo::test::Bytes bytes = drelo::test::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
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

// The query string of the mode 1 tokens made by ringToken.
inline std::string ringQuery(const std::string &id) { return "PID=" + id + "0042&ORDER=7"; }

// A mode 1 token for id made with the key directory dir, or an empty text.
inline std::string ringToken(const std::string &dir, const std::string &id) {
    const drelo::test::EncodeResult e = drelo::test::encode(ringQuery(id), 1, dir.c_str());
    return e.rc == UER_OK ? e.token : std::string();
}

// The stage of the key ring ring whose key opens token (made by
// ringToken) for a reader that tries current/, next/ and previous/ in
// that order, as the library's callers do, or "none".
inline std::string openingStage(const std::string &ring, const std::string &id,
                                const std::string &token) {
    // Up to three sweeps over the stages, as libdrelotoken reads a ring.
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (const char *stage : {"current", "next", "previous"}) {
            const std::string dir = ring + "/" + stage;
            const drelo::test::DecodeResult d = drelo::test::decode(token, dir.c_str(), true);
            if (d.rc == UER_OK && d.url == ringQuery(id)) return stage;
        }
    }
    return "none";
}

}  // namespace drelokey_test

#endif
