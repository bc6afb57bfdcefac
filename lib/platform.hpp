// Everything that differs between the Unix builds and the Windows DLLs,
// kept in one place: the key directory separator, which characters an
// identifier may not hold, what a null key directory means, and how a key
// file is opened and measured.
#ifndef DRELO_LIB_PLATFORM_HPP
#define DRELO_LIB_PLATFORM_HPP

#include <cstdio>

namespace drelo::platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
// A null key directory selects the registry key store.
constexpr bool kNullKeyPathUsesRegistry = true;
#else
constexpr char kPathSeparator = '/';
// A null key directory is a caller error (UER_BADPARM).
constexpr bool kNullKeyPathUsesRegistry = false;
#endif

// True when c may not appear in a key identifier: the slash everywhere, the
// backslash as well on Windows.
constexpr bool isPathSeparator(char c) noexcept {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// Opens the file at path for reading in byte mode ("rb"), or returns null.
// On Unix the open does not wait: a FIFO without a writer would otherwise
// block the caller inside open() before its type could be checked.
std::FILE *openForReading(const char *path) noexcept;

// Size in bytes of the file open as f, taken from the open descriptor (not
// from a second lookup by name), or -1 when it cannot be told or the file
// is not a regular file.
long long openFileSize(std::FILE *f) noexcept;

}  // namespace drelo::platform

#endif
