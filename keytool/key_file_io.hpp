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
    long long group = -1;             // loaded: the file's group id (-1 where there is none)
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
    // The mode of a key directory made for these keys.
    unsigned directoryMode() const noexcept { return group < 0 ? 0700u : 0750u; }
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

// A key file written and flushed under a fresh temporary name beside its
// final one, not named yet: the step of a change that can fail (no room,
// a group that cannot be set) done before anything the readers see
// changes.  The temporary file is wiped and removed when the object goes
// without having been named.
class PendingKeyFile {
public:
    PendingKeyFile() = default;
    ~PendingKeyFile();
    PendingKeyFile(const PendingKeyFile &) = delete;
    PendingKeyFile &operator=(const PendingKeyFile &) = delete;

    // Writes bytes for path with exactly mode (and group, unless -1).
    WriteResult write(const std::string &path, std::span<const unsigned char> bytes, unsigned mode,
                      long long group);
    WriteResult write(const std::string &path, std::span<const unsigned char> bytes,
                      const ReadAccess &access) {
        return write(path, bytes, access.mode(), access.group);
    }

    // Renames the written file over its path (in directory dir), whether
    // a file has that name or not.
    WriteResult renameOver(const std::string &dir);

    // Wipes and removes the written file.
    void discard() noexcept;

    const std::string &temporary() const noexcept { return temporary_; }

private:
    std::string path_;
    std::string temporary_;  // empty when there is none (any more)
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
// madeNow, when given, tells whether this call made the name.
WriteResult keepAsPrevious(const std::string &dir, const std::string &path,
                           const std::string &previous, bool *madeNow = nullptr);

// Renames from to to, replacing a file there, and makes the change durable
// in dir; false with the reason in error.
bool moveOver(const std::string &dir, const std::string &from, const std::string &to,
              std::string &error);

// The content of a key file that is about to lose a name (renamed over,
// removed), overwritten with zeros and flushed once that was its last
// name, through a descriptor opened beforehand: afterwards nothing could
// reach the content.  A file with other names keeps its content.  On file
// systems that move blocks on write the old bytes may survive elsewhere on
// the device: the wipe is the best a program can do.  POSIX systems only;
// on Windows, which keeps an open file from being renamed over or removed,
// nothing is wiped this way.
class WipeWhenUnnamed {
public:
    explicit WipeWhenUnnamed(const std::string &path);
    ~WipeWhenUnnamed();
    WipeWhenUnnamed(const WipeWhenUnnamed &) = delete;
    WipeWhenUnnamed &operator=(const WipeWhenUnnamed &) = delete;

    enum class Outcome { wiped, otherNames, failed };
    // After the name went; failed with the reason in error.
    Outcome wipe(std::string &error) noexcept;

    bool notRegular() const noexcept { return notRegular_; }

private:
    int fd_ = -1;
    int openError_ = 0;
    bool notRegular_ = false;
};

// How the removal of a key file went.
struct Removal {
    bool removed = false;
    bool wiped = false;  // its content was overwritten with zeros and flushed
    std::string error;   // not removed: why; removed but not wiped: why, if known
};

// Removes the key file at path, then wipes its content as WipeWhenUnnamed
// does, so that a run killed in between leaves no named file of zeros
// where a key was.  On Windows the content is overwritten first.  Not for
// directories.
Removal removeAndWipe(const std::string &path);

}  // namespace drelokey

#endif
