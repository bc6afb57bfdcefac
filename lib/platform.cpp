#include "platform.hpp"

#if defined(_WIN32)
#  include <io.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace drelo::platform {

std::FILE *openForReading(const char *path) noexcept {
#if defined(_WIN32)
    return std::fopen(path, "rb");
#else
    // O_NONBLOCK only matters for the open itself (a FIFO or a terminal);
    // it is switched off again so that reads behave as with fopen().
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(fd);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "rb");
    if (f == nullptr) close(fd);
    return f;
#endif
}

long long openFileSize(std::FILE *f) noexcept {
#if defined(_WIN32)
    return static_cast<long long>(_filelengthi64(_fileno(f)));
#else
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return -1;
    // Only a regular file has a size worth trusting; a FIFO or a device
    // would report 0 and then block or stream forever.
    if (!S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
#endif
}

}  // namespace drelo::platform
