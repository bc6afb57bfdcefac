// Reading and writing key files, with the guarantees an operator relies on:
//  - a key file is written to a temporary file in the same directory, with
//    its final mode (0600, or 0640 for a group) from the start, flushed to
//    the disk and only then given its name: linked to it when no file may
//    be there yet (an existing file is never opened for writing), renamed
//    over it for a replacement; so a crash at any moment leaves the old
//    file or the new one (or none), never an empty or torn one;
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
    long long owner = -1;             // loaded: the owner's user id (-1 where there is none)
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

// Who may read a key file written here: its owner alone (mode 0600), or
// its owner and one group (mode 0640), the way a web server's group reads
// a key it must not be able to change.  Groups are a POSIX matter; on
// Windows, where access is set by ACLs, there is none.
struct ReadAccess {
    long long group = -1;  // the group's id; -1 for the owner alone

    unsigned mode() const noexcept { return group < 0 ? 0600u : 0640u; }
};

// Creates path, which must not exist, with mode 0600 whatever the umask,
// writes bytes and flushes them.  A file that cannot be written completely
// is removed again (a process killed meanwhile leaves it behind: key files
// take their names through placeKeyFile instead).
WriteResult createKeyFile(const std::string &path, std::span<const unsigned char> bytes);

// Points in a write where tests stop the process; the program never sets
// them.
struct ReplaceHooks {
    void (*afterTemporaryWritten)() = nullptr;  // the new bytes are on disk, not yet named
    void (*afterRename)() = nullptr;            // named (renamed or linked)
};

// Writes bytes to a fresh temporary file beside path (in directory dir)
// with the mode of access, flushes it and renames it over path, whether
// path exists or not.
WriteResult replaceKeyFile(const std::string &dir, const std::string &path,
                           std::span<const unsigned char> bytes, const ReadAccess &access = {},
                           const ReplaceHooks &hooks = {});

// As replaceKeyFile, but path must not exist: exists when it does, and
// nothing changes.  On file systems without hard links the file is
// created under its name and written there.
WriteResult placeKeyFile(const std::string &dir, const std::string &path,
                         std::span<const unsigned char> bytes, const ReadAccess &access = {},
                         const ReplaceHooks &hooks = {});

// Makes previous a second name of the file at path (a copy on file systems
// without hard links), with the same content and mode.  Exists when
// previous is already there and is not the file at path (an interrupted
// rotation leaves the same file under both names; that is accepted).
WriteResult keepAsPrevious(const std::string &dir, const std::string &path,
                           const std::string &previous);

}  // namespace drelokey

#endif
