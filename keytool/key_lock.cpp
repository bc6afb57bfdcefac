/*
 * Takes a per-key lock by polling: acquire calls the platform's tryLock until it returns something
 * other than busy or the patience runs out, with growing pauses between attempts. path_ is set
 * only once the lock is taken, and held() relies on that. release undoes both the lock and the
 * path, and runs from the destructor and at the start of each acquire as well as on request.
 */
#include "key_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace drelokey {

namespace {

using Clock = std::chrono::steady_clock;

// Waits between attempts grow from 1 ms to 50 ms: short runs of the other
// process are waited for briefly, long ones without spinning.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{50};

std::string busyText(std::chrono::milliseconds patience) {
    char seconds[32];
    // %g drops trailing zeros: 10000 ms reads as "10" and 1500 ms as "1.5".
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(patience.count()) / 1000.0);
    return std::string("another drelokey run has held this key's lock for ") + seconds +
           " s; nothing was changed";
}

}  // namespace

std::string KeyLock::lockPathOf(const std::string &keyPath) { return keyPath + ".lock"; }

KeyLock::~KeyLock() { release(); }

#if defined(_WIN32)

namespace {

LockOutcome tryLock(const std::string &lockPath, void *&handle, std::string &error) {
    // No sharing: a second open fails while this one lasts.  A file still
    // being deleted by its last holder refuses opens too (access denied).
    const HANDLE h =
        CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        handle = h;
        return LockOutcome::taken;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) return LockOutcome::busy;
    // Uses the POSIX wording for a missing directory, so callers report the same text on both
    // platforms.
    if (code == ERROR_PATH_NOT_FOUND) {
        error = "No such file or directory";
        return LockOutcome::missingDirectory;
    }
    error = "cannot open the lock file (Windows error " + std::to_string(code) + ")";
    return LockOutcome::failed;
}

}  // namespace

void KeyLock::release() noexcept {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));  // deletes the file
    handle_ = nullptr;
    path_.clear();
}

#else

namespace {

// Inode numbers are unique only within one device, so both have to match.
bool sameInode(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

LockOutcome tryLock(const std::string &lockPath, int &fd, std::string &error) {
    // Without O_EXCL, a file left by a killed run is opened and reused. O_NOFOLLOW refuses a
    // symbolic link under the lock's name.
    const int opened = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(0600));
    if (opened < 0) {
        // errno is saved at once because later calls may overwrite it.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) {
            error = std::strerror(code);
            return LockOutcome::missingDirectory;
        }
        error = std::string("cannot open the lock file: ") + std::strerror(code);
        return LockOutcome::failed;
    }
    // Start and length stay zero, which covers the whole file. The lock belongs to the process,
    // and closing any of its descriptors for this file drops it.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    // F_SETLK returns at once instead of waiting, which leaves the deadline to acquire.
    if (fcntl(opened, F_SETLK, &request) != 0) {
        const int code = errno;
        close(opened);
        // POSIX allows either code for a lock held by another process.
        if (code == EACCES || code == EAGAIN) return LockOutcome::busy;
        error = std::string("cannot lock the lock file: ") + std::strerror(code);
        return LockOutcome::failed;
    }
    // The previous holder removes the file before it lets go: a lock taken
    // on a file that has lost its name meanwhile guards nothing.
    struct stat held {};
    struct stat named {};
    // Suppose B opens the file while A holds it, then A removes it and lets go. B can now lock the
    // nameless file while C creates and locks a new one; comparing inodes sends B back to try
    // again.
    if (fstat(opened, &held) != 0 || lstat(lockPath.c_str(), &named) != 0 ||
        !sameInode(held, named)) {
        close(opened);
        return LockOutcome::busy;
    }
    fd = opened;
    return LockOutcome::taken;
}

}  // namespace

void KeyLock::release() noexcept {
    if (fd_ >= 0) {
        // The name goes while the lock is still held. In the opposite order, another run could
        // lock the file in between and then have it removed under it.
        unlink(path_.c_str());
        close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

#endif

LockOutcome KeyLock::acquire(const std::string &keyPath, std::chrono::milliseconds patience,
                             std::string &error) {
    // A lock held from an earlier call is given up first, even if the new attempt then fails.
    release();
    const std::string lockPath = lockPathOf(keyPath);
    const Clock::time_point deadline = Clock::now() + patience;
    std::chrono::milliseconds pause = kFirstPause;
    for (;;) {
#if defined(_WIN32)
        const LockOutcome attempt = tryLock(lockPath, handle_, error);
#else
        const LockOutcome attempt = tryLock(lockPath, fd_, error);
#endif
        if (attempt == LockOutcome::taken) path_ = lockPath;
        if (attempt != LockOutcome::busy) return attempt;
        const Clock::time_point now = Clock::now();
        // Checked after the attempt, so even a patience of zero gets one try.
        if (now >= deadline) {
            error = busyText(patience);
            return LockOutcome::busy;
        }
        // The last sleep is cut to the time left, and one more attempt follows it. Pauses run 1,
        // 2, 4, 8, 16, 32 and then 50 ms, as 64 is capped.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace drelokey
