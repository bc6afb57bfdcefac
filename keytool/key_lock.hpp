// The lock that serialises the runs of drelokey changing one key file.
//
// generate and rotate each read, write and rename several files; two runs
// on the same key interleaving those steps could both report success while
// one new key ends up nowhere.  Each run therefore holds the lock of the
// key, <key file>.lock, from before its first look at the files to after
// its last change, so that runs on one key happen one after the other.
//
// On POSIX systems the lock is a write lock (fcntl) on the lock file; the
// holder removes the file before it lets go, and a run that locked a file
// which meanwhile lost its name tries again, so the lock file is gone after
// every finished run.  A killed run leaves it behind, unlocked: the next
// run takes it over.  On Windows the lock is the lock file opened without
// sharing and deleted when closed, which Windows also does for a process
// that dies.
#ifndef DRELOKEY_KEY_LOCK_HPP
#define DRELOKEY_KEY_LOCK_HPP

#include <chrono>
#include <string>

namespace drelokey {

// How long a run waits for another one on the same key before it gives up:
// a run takes milliseconds, so a lock held this long belongs to a stopped
// or hung process.
constexpr std::chrono::milliseconds kLockPatience{10000};

enum class LockOutcome {
    taken,
    busy,              // another process held it all the time it was waited for
    missingDirectory,  // the key's directory does not exist
    failed,            // the lock file cannot be made or locked
};

class KeyLock {
public:
    KeyLock() = default;
    ~KeyLock();  // releases a held lock
    KeyLock(const KeyLock &) = delete;
    KeyLock &operator=(const KeyLock &) = delete;

    // Takes the lock of the key file keyPath, waiting up to patience while
    // another process holds it; for every other outcome, the reason in
    // error (for missingDirectory, the system's own text).
    LockOutcome acquire(const std::string &keyPath, std::chrono::milliseconds patience,
                        std::string &error);

    // Removes the lock file and lets go of the lock.
    void release() noexcept;

    bool held() const noexcept { return !path_.empty(); }

    // <key file>.lock
    static std::string lockPathOf(const std::string &keyPath);

private:
    std::string path_;  // the lock file while the lock is held
#if defined(_WIN32)
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace drelokey

#endif
