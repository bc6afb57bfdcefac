#include "system_random.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <bcrypt.h>
#elif defined(__linux__)
#  include <sys/random.h>
#else
#  include <unistd.h>
#endif

namespace drelokey {

#if defined(_WIN32)

bool systemRandom(std::span<unsigned char> out, std::string &error) {
    // Requests are a few dozen bytes; ULONG holds any of them.
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (BCRYPT_SUCCESS(status)) return true;
    char text[64];
    std::snprintf(text, sizeof text, "BCryptGenRandom failed (status 0x%08lx)",
                  static_cast<unsigned long>(status));
    error = text;
    return false;
}

#elif defined(__linux__)

bool systemRandom(std::span<unsigned char> out, std::string &error) {
    // Blocks only until the kernel's pool is first initialised, then never;
    // requests of up to 256 bytes are not cut short, but a signal may still
    // interrupt the call.
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("getrandom failed: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

#else

bool systemRandom(std::span<unsigned char> out, std::string &error) {
    // getentropy serves at most 256 bytes per call.
    constexpr std::size_t kChunk = 256;
    for (std::size_t done = 0; done < out.size(); done += kChunk) {
        const std::size_t n = out.size() - done < kChunk ? out.size() - done : kChunk;
        if (getentropy(out.data() + done, n) != 0) {
            error = std::string("getentropy failed: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

#endif

}  // namespace drelokey
