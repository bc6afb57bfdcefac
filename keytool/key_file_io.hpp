// Reading and writing key files, with the guarantees an operator relies on:
//  - a new key file is created exclusively (an existing file is never
//    opened for writing) with mode 0600 from the start;
//  - a replacement is written to a temporary file in the same directory,
//    flushed to the disk and renamed over the old file, so that a crash at
//    any moment leaves the old file or the new one, never a torn one;
//  - reading mirrors the library: open, then judge the open file itself
//    (its type and size), never a second lookup by name.
#ifndef DRELOKEY_KEY_FILE_IO_HPP
#define DRELOKEY_KEY_FILE_IO_HPP

#include <span>
#include <string>
#include <vector>

namespace drelokey {

enum class LoadOutcome {
    loaded,      // a regular file; head holds its first bytes
    missing,     // no such file (or a directory on its path is missing)
    notRegular,  // a directory, FIFO, device, socket
    unreadable,  // exists, but cannot be opened or read
};

struct LoadedFile {
    LoadOutcome outcome = LoadOutcome::missing;
    std::string reason;               // why, for every outcome but loaded
    long long size = 0;               // loaded: the file's size in bytes
    unsigned mode = 0;                // loaded: permission bits
    std::vector<unsigned char> head;  // loaded: the first bytes, at most maxBytes

    LoadedFile() = default;
    ~LoadedFile();
    LoadedFile(LoadedFile &&) noexcept = default;
    LoadedFile &operator=(LoadedFile &&) noexcept = default;
};

// Opens path for reading as the library does and reads at most maxBytes.
LoadedFile loadKeyFile(const std::string &path, std::size_t maxBytes);

enum class WriteOutcome { written, exists, failed };

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::failed;
    std::string error;  // failed and exists: the reason
};

// Creates path, which must not exist, with mode 0600 whatever the umask,
// writes bytes and flushes them.  A file that cannot be written completely
// is removed again.
WriteResult createKeyFile(const std::string &path, std::span<const unsigned char> bytes);

// Points in a replacement where tests stop the process; the program never
// sets them.
struct ReplaceHooks {
    void (*afterTemporaryWritten)() = nullptr;  // the new bytes are on disk, not yet renamed
    void (*afterRename)() = nullptr;
};

// Writes bytes to a fresh temporary file beside path (in directory dir),
// flushes it and renames it over path, whether path exists or not.
WriteResult replaceKeyFile(const std::string &dir, const std::string &path,
                           std::span<const unsigned char> bytes, const ReplaceHooks &hooks = {});

// Makes previous a second name of the file at path (a copy on file systems
// without hard links), with the same content and mode.  Exists when
// previous is already there and is not the file at path (an interrupted
// rotation leaves the same file under both names; that is accepted).
WriteResult keepAsPrevious(const std::string &dir, const std::string &path,
                           const std::string &previous);

}  // namespace drelokey

#endif
