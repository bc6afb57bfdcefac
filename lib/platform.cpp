#include "platform.hpp"

#if defined(_WIN32)
#  include <cstdio>
#  include <io.h>
#else
#  include <cerrno>
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <time.h>
#  include <unistd.h>
#endif

namespace drelo::platform {

#if defined(_WIN32)

ReadOutcome readRegularFile(const char *path, unsigned char *buffer, std::size_t capacity,
                            std::size_t *got, FileStamp *) noexcept {
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return ReadOutcome::unusable;
    const long long size = _filelengthi64(_fileno(f));
    ReadOutcome outcome = ReadOutcome::unusable;
    if (size >= 0 && static_cast<unsigned long long>(size) > capacity) {
        outcome = ReadOutcome::tooLarge;
    } else if (size >= 0) {
        *got = std::fread(buffer, 1, static_cast<std::size_t>(size), f);
        outcome = ReadOutcome::ok;
    }
    std::fclose(f);
    return outcome;
}

bool currentStamp(const char *, FileStamp *) noexcept { return false; }

std::int64_t wallClockNs() noexcept { return 0; }

std::int64_t monotonicNs() noexcept { return 0; }

#else

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::int64_t nanoseconds(const struct timespec &t) noexcept {
    return static_cast<std::int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

FileStamp stampOf(const struct stat &st) noexcept {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
#  if defined(__APPLE__)
    s.modifiedNs = nanoseconds(st.st_mtimespec);
    s.changedNs = nanoseconds(st.st_ctimespec);
#  else
    s.modifiedNs = nanoseconds(st.st_mtim);
    s.changedNs = nanoseconds(st.st_ctim);
#  endif
    return s;
}

// Closes the descriptor on every path out of readRegularFile.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int fd) noexcept : fd_(fd) {}
    ~DescriptorCloser() { close(fd_); }
    DescriptorCloser(const DescriptorCloser &) = delete;
    DescriptorCloser &operator=(const DescriptorCloser &) = delete;

private:
    int fd_;
};

}  // namespace

ReadOutcome readRegularFile(const char *path, unsigned char *buffer, std::size_t capacity,
                            std::size_t *got, FileStamp *stamp) noexcept {
    // O_NONBLOCK matters only for the open itself; reads of a regular file
    // ignore it.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return ReadOutcome::unusable;
    DescriptorCloser closer(fd);

    // Only a regular file has a size worth trusting; a FIFO or a device
    // would report 0 and then block or stream forever.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return ReadOutcome::unusable;
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size > capacity) return ReadOutcome::tooLarge;

    // One read takes a small regular file whole; the loop only covers an
    // interrupted or partial read.  A read error keeps what came before it.
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = read(fd, buffer + total, static_cast<std::size_t>(size) - total);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    *got = total;
    *stamp = stampOf(st);
    return ReadOutcome::ok;
}

bool currentStamp(const char *path, FileStamp *stamp) noexcept {
    struct stat st {};
    if (stat(path, &st) != 0) return false;
    *stamp = stampOf(st);
    return true;
}

std::int64_t wallClockNs() noexcept {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

std::int64_t monotonicNs() noexcept {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return nanoseconds(now);
}

#endif

}  // namespace drelo::platform
