// Everything that differs between the Unix builds and the Windows DLLs,
// kept in one place: the key directory separator, which characters an
// identifier may not hold, what a null key directory means, how a key file
// is read, and how a file is recognised as unchanged.
#ifndef DRELO_LIB_PLATFORM_HPP
#define DRELO_LIB_PLATFORM_HPP

#include <cstddef>
#include <cstdint>

namespace drelo::platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
// A null key directory selects the registry key store.
constexpr bool kNullKeyPathUsesRegistry = true;
// The C library's stat has no inode numbers and whole seconds only, too
// little to tell a rewritten file from the one read before.
constexpr bool kFileStampsIdentifyFiles = false;
#else
constexpr char kPathSeparator = '/';
// A null key directory is a caller error (UER_BADPARM).
constexpr bool kNullKeyPathUsesRegistry = false;
constexpr bool kFileStampsIdentifyFiles = true;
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

// What tells one state of a file from another: which file it is (device
// and inode), its size, and when its contents and its attributes (owner,
// mode, links, name) last changed, in nanoseconds where the file system
// keeps them.  Any write, rename over it, chmod or chown changes the stamp
// of the file at a path.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp &) const noexcept = default;
    // The later of the two change times.
    std::int64_t lastChangeNs() const noexcept {
        return modifiedNs > changedNs ? modifiedNs : changedNs;
    }
};

enum class ReadOutcome {
    ok,        // the file was read (*got bytes, possibly fewer than its size)
    unusable,  // cannot be opened, or is no regular file (directory, FIFO, device)
    tooLarge,  // a regular file larger than the buffer; nothing was read
};

// Reads the regular file at path whole into buffer of capacity bytes: one
// open that does not wait (a FIFO without a writer would otherwise block
// inside open() before its type could be checked), the type and size from
// the open descriptor (never from a second lookup by name that a swapped
// file could answer), one read, close.  A file that shrank meanwhile yields
// fewer bytes.  On success *got is the count read and *stamp, where stamps
// identify files, describes the file that was read.  buffer and *got are
// left alone otherwise.
ReadOutcome readRegularFile(const char *path, unsigned char *buffer, std::size_t capacity,
                            std::size_t *got, FileStamp *stamp) noexcept;

// The stamp of the file path names now (one stat, following symbolic links
// as opening does).  False when stat fails or stamps do not identify files
// on this platform.
bool currentStamp(const char *path, FileStamp *stamp) noexcept;

// Wall-clock time in nanoseconds since 1970, the clock file times are in.
std::int64_t wallClockNs() noexcept;

// Nanoseconds on a clock that never goes back (not the wall clock), for
// measuring ages.
std::int64_t monotonicNs() noexcept;

}  // namespace drelo::platform

#endif
