#include "platform.hpp"

#if defined(_WIN32)
#  include <io.h>
#  include <string.h>
#else
#  include <strings.h>
#  include <sys/stat.h>
#endif

namespace drelo::platform {

int compareIgnoringCase(const char *a, const char *b) noexcept {
#if defined(_WIN32)
    return _stricmp(a, b);
#else
    return strcasecmp(a, b);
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
