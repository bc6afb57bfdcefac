/*
 * Loads key files, writes them, keeps earlier ones and removes them with their content
 * overwritten. New content goes either straight to its final name, created exclusively, or first
 * into a temporary file that is renamed over the old key or linked to a free name. Each platform
 * half defines the same low-level helpers, with failures left in errno or put into an error text,
 * and the shared functions are built on those. PendingKeyFile owns a temporary file between
 * writing and renaming, and discards it if the rename does not happen.
 */
#include "key_file_io.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "temporary_files.hpp"
#include "wipe.hpp"

namespace drelokey {

// The bytes read may be a key, so they are wiped on every path that drops a LoadedFile, early
// returns included.
LoadedFile::~LoadedFile() { drelo::secureWipe(head.data(), head.size()); }

namespace {

// Another attempt is made only when the name drawn is already taken.
constexpr int kTemporaryNameAttempts = 8;
// A key file is 38 bytes; copying a file bigger than this is refused.
constexpr std::size_t kMaxCopySize = 64 * 1024;

// How giving a temporary file its final name went.
enum class Naming { moved, exists, unsupported, failed };

WriteResult success() { return {WriteOutcome::written, {}}; }

WriteResult failure(const std::string &what) { return {WriteOutcome::failed, what}; }

std::string errnoText(int error) { return std::strerror(error); }

#if defined(_WIN32)

// System messages end in a full stop and a line break, which are stripped so that the text fits
// inside a longer message. When no message is found n is 0 and the bare code is given.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

// One call may write fewer bytes than asked, so the rest is sent until nothing is left.
bool writeAll(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int openExclusive(const std::string &path, unsigned mode, long long group, const char *&step) {
    (void)mode;  // access is governed by the directory's ACL on Windows
    (void)group;
    step = "cannot create";
    // _O_EXCL makes an existing file fail with EEXIST, which createWithMode reports as exists.
    // _O_BINARY keeps a 0x0A byte in a key from being written as 0x0D 0x0A.
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool flushAndClose(int fd) {
    const bool flushed = _commit(fd) == 0;
    // _close stands first so that it runs even when the flush failed.
    return _close(fd) == 0 && flushed;
}

void removeFile(const std::string &path) { _unlink(path.c_str()); }

// Nothing to do here: the moves below ask for MOVEFILE_WRITE_THROUGH instead.
void syncDirectory(const std::string &) {}

bool renameOver(const std::string &from, const std::string &to, std::string &error) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = lastErrorText();
    return false;
}

// Gives the temporary file from its name to (a move that never replaces).
Naming nameWithoutReplacing(const std::string &from, const std::string &to, std::string &error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, so check and move
    // are one step.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return Naming::moved;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Naming::exists;
    error = lastErrorText();
    return Naming::failed;
}

// Opens path for reading the way the library does: a descriptor, with the
// file's size and mode in file; or -1, with the outcome and its reason.
int openKeyFile(const std::string &path, LoadedFile &file) {
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) {
        file.outcome = errno == ENOENT ? LoadOutcome::missing : LoadOutcome::unreadable;
        file.reason = errnoText(errno);
        return -1;
    }
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        file.outcome = LoadOutcome::notRegular;
        file.reason = (st.st_mode & _S_IFMT) == _S_IFDIR ? "a directory" : "not a regular file";
        return -1;
    }
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        file.outcome = LoadOutcome::unreadable;
        file.reason = errnoText(errno);
        return -1;
    }
    // The size comes from the open file, the mode from the earlier look at the name; owner and
    // group are not filled in on Windows.
    file.size = static_cast<long long>(_filelengthi64(fd));
    file.mode = static_cast<unsigned>(st.st_mode & 0777);
    return fd;
}

// Bytes read into buffer (at most n, 0 at the end), or -1 with errno set.
long readSome(int fd, unsigned char *buffer, std::size_t n) {
    return _read(fd, buffer, static_cast<unsigned>(n));
}

void closeFile(int fd) { _close(fd); }

#else

// The errors of link() on file systems (or between them) that do not have
// hard links.
bool linksUnsupported(int error) {
    // EMLINK is a file that has reached its limit of links; the callers' way round, writing a
    // separate file, works for it too.
    return error == EPERM || error == EXDEV || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EMLINK || error == ENOSYS;
}

bool writeAll(int fd, std::span<const unsigned char> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before anything is written is no failure; the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file is made for its owner alone (the umask can only take bits
// away); the group, if any, is set before fchmod sets exactly the mode
// wanted (a strict umask may have removed the owner's own bits), so no
// other group can read it at any moment.
// On failure step names the step that failed.
int openExclusive(const std::string &path, unsigned mode, long long group, const char *&step) {
    step = "cannot create";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(0600));
    if (fd < 0) return fd;
    // Also true when no group is wanted, so the mode is set either way.
    const bool grouped =
        group < 0 || fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0;
    if (!grouped) step = "cannot set its group";
    if (!grouped || fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        // Only when the group went well, so that step names the first thing that failed.
        if (grouped) step = "cannot set its mode";
        // close and unlink may change errno, which createWithMode reads for its message.
        const int saved = errno;
        close(fd);
        unlink(path.c_str());
        errno = saved;
        return -1;
    }
    return fd;
}

bool flushAndClose(int fd) {
    const bool flushed = fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even after a failed
    // fsync.
    return close(fd) == 0 && flushed;
}

void removeFile(const std::string &path) { unlink(path.c_str()); }

// Makes a new or renamed directory entry durable.  Some file systems cannot
// sync a directory; the entry is then as durable as they make it anyway.
void syncDirectory(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool renameOver(const std::string &from, const std::string &to, std::string &error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errnoText(errno);
    return false;
}

// Links the temporary file to its name and removes its own.
Naming nameWithoutReplacing(const std::string &from, const std::string &to, std::string &error) {
    // link fails with EEXIST when the name is taken, where rename would replace the file. For a
    // moment both names lead to the same complete file.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return Naming::moved;
    }
    const int code = errno;
    if (code == EEXIST) return Naming::exists;
    if (linksUnsupported(code)) return Naming::unsupported;
    error = errnoText(code);
    return Naming::failed;
}

std::string describeFileType(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

int openKeyFile(const std::string &path, LoadedFile &file) {
    // Not waiting in open(): a FIFO without a writer would block there
    // before its type could be checked.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR means that something above the file is not a directory, so no file can be there:
        // missing, not unreadable.
        file.outcome =
            (error == ENOENT || error == ENOTDIR) ? LoadOutcome::missing : LoadOutcome::unreadable;
        file.reason = errnoText(error);
        return -1;
    }
    struct stat st {};
    // Asks about the open descriptor, so the type, size and mode belong to the very file that will
    // be read, whatever happens to its name.
    if (fstat(fd, &st) != 0) {
        file.outcome = LoadOutcome::unreadable;
        file.reason = errnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        file.outcome = LoadOutcome::notRegular;
        file.reason = describeFileType(st.st_mode);
    } else {
        file.size = static_cast<long long>(st.st_size);
        // Keeps the set-ID and sticky bits along with the permissions, so a caller sees the whole
        // mode.
        file.mode = static_cast<unsigned>(st.st_mode & 07777);
        file.owner = static_cast<long long>(st.st_uid);
        file.group = static_cast<long long>(st.st_gid);
        return fd;
    }
    close(fd);
    return -1;
}

long readSome(int fd, unsigned char *buffer, std::size_t n) {
    for (;;) {
        const ssize_t got = read(fd, buffer, n);
        // Returns on data, at the end of the file and on real errors; only an interrupted read
        // goes round again.
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

void closeFile(int fd) { close(fd); }

#endif

// Creates path exclusively with the given mode (and group, when not -1)
// and writes bytes into it.
WriteResult createWithMode(const std::string &path, std::span<const unsigned char> bytes,
                           unsigned mode, long long group = -1) {
    const char *step = "";
    const int fd = openExclusive(path, mode, group, step);
    if (fd < 0) {
        const int error = errno;
        // Kept apart from other failures: writeTemporary answers it with a new name, and other
        // callers learn that the key is already there.
        if (error == EEXIST) return {WriteOutcome::exists, "already exists"};
        return failure(std::string(step) + ": " + errnoText(error));
    }
    const bool wrote = writeAll(fd, bytes);
    // Saved now because flushing and closing may overwrite errno.
    const int writeError = errno;
    // The flush comes first in the condition, so the descriptor is closed even when writing
    // failed.
    if (!flushAndClose(fd) || !wrote) {
        // The earlier failure is the one reported: the write error if writing failed, otherwise
        // that of the flush or close.
        const int error = wrote ? errno : writeError;
        // A partly written file must not stay behind under a name that may be a key's own.
        removeFile(path);
        return failure("cannot write: " + errnoText(error));
    }
    return success();
}

// Overwrites the first size bytes of the open file fd with zeros (at most
// kMaxCopySize: a key file has 38).
bool writeZeros(int fd, long long size) {
    static const std::array<unsigned char, 4096> kZeros{};
    // 38 bytes take one write; 10,000 bytes take three, of 4096, 4096 and 1808. Anything past 64
    // KiB is left as it is.
    long long left = std::min<long long>(size, static_cast<long long>(kMaxCopySize));
#if defined(_WIN32)
    if (_lseeki64(fd, 0, SEEK_SET) != 0) return false;
#else
    if (lseek(fd, 0, SEEK_SET) != 0) return false;
#endif
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<long long>(left, static_cast<long long>(kZeros.size())));
        if (!writeAll(fd, std::span<const unsigned char>(kZeros.data(), n))) return false;
        left -= static_cast<long long>(n);
    }
    return true;
}

}  // namespace

#if defined(_WIN32)

WriteResult keepAsPrevious(const std::string &, const std::string &path,
                           const std::string &previous, bool *madeNow) {
    if (madeNow != nullptr) *madeNow = false;
    // TRUE makes the copy fail if previous exists, so an earlier key kept there is not
    // overwritten.
    if (CopyFileA(path.c_str(), previous.c_str(), TRUE)) {
        if (madeNow != nullptr) *madeNow = true;
        return success();
    }
    if (GetLastError() == ERROR_FILE_EXISTS) return {WriteOutcome::exists, "already exists"};
    return failure("cannot copy " + path + ": " + lastErrorText());
}

WipeWhenUnnamed::WipeWhenUnnamed(const std::string &) {}

WipeWhenUnnamed::~WipeWhenUnnamed() = default;

// Reports failure every time here, so a caller can treat both platforms alike and just show the
// reason.
WipeWhenUnnamed::Outcome WipeWhenUnnamed::wipe(std::string &error) noexcept {
    error = "not overwritten (Windows)";
    return Outcome::failed;
}

Removal removeAndWipe(const std::string &path) {
    Removal removal;
    // Windows keeps a file that is open from being deleted: the content
    // is overwritten first, then the file removed.
    const int fd = _open(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd >= 0) {
        const long long size = _filelengthi64(fd);
        // Counts as wiped only if the size is known, the zeros were written and they were flushed.
        // The file is removed even when this fails.
        removal.wiped = size >= 0 && writeZeros(fd, size) && _commit(fd) == 0;
        _close(fd);
    }
    // If this fails, wiped may still be true: the name is then left with zeros as its content.
    if (_unlink(path.c_str()) != 0) {
        removal.error = "cannot remove: " + errnoText(errno);
        return removal;
    }
    removal.removed = true;
    return removal;
}

#else

namespace {

// Two names are one file when device and inode both match. lstat does not follow b, so a symbolic
// link pointing at a is not taken for a hard link to it.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// For file systems without hard links: a copy made exclusively, with the
// original's mode.
WriteResult copyAsPrevious(const std::string &path, const std::string &previous) {
    // One byte more than allowed is asked for, to tell a full file from one too large: 65,536
    // bytes pass, while a longer file yields 65,537 and is refused.
    LoadedFile original = loadKeyFile(path, kMaxCopySize + 1);
    if (original.outcome != LoadOutcome::loaded) return failure("cannot read: " + original.reason);
    if (original.head.size() > kMaxCopySize) return failure("too large to keep a copy of");
    return createWithMode(previous, original.head, original.mode);
}

}  // namespace

WriteResult keepAsPrevious(const std::string &dir, const std::string &path,
                           const std::string &previous, bool *madeNow) {
    // Becomes true only where this call creates previous. Success with false means previous
    // already was a second name of the same file.
    if (madeNow != nullptr) *madeNow = false;
    // Both names now share one file. When a new key is later renamed over path, the old content
    // lives on under previous.
    if (link(path.c_str(), previous.c_str()) == 0) {
        if (madeNow != nullptr) *madeNow = true;
        syncDirectory(dir);
        return success();
    }
    const int error = errno;
    if (error == EEXIST) {
        // An earlier run may have stopped after making the link; finding the same file there lets
        // the operation be repeated.
        if (sameFile(path, previous)) return success();
        return {WriteOutcome::exists, "already exists"};
    }
    if (linksUnsupported(error)) {
        WriteResult copied = copyAsPrevious(path, previous);
        if (copied.outcome == WriteOutcome::written) {
            if (madeNow != nullptr) *madeNow = true;
            syncDirectory(dir);
        }
        return copied;
    }
    return failure("cannot link " + path + ": " + errnoText(error));
}

WipeWhenUnnamed::WipeWhenUnnamed(const std::string &path) {
    // Opened while the name still exists, because the content cannot be opened by name after
    // unlink. O_NOFOLLOW makes a symbolic link fail here instead of exposing its target to the
    // overwrite, and O_NONBLOCK keeps a FIFO without a reader from blocking.
    fd_ = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        openError_ = errno;
        // A directory cannot be opened for writing, so it shows up as this error and not in the
        // fstat check below.
        notRegular_ = openError_ == EISDIR;
        return;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        notRegular_ = true;
    }
}

// For a file without names this drops the descriptor that kept its content reachable here, so wipe
// must come earlier.
WipeWhenUnnamed::~WipeWhenUnnamed() {
    if (fd_ >= 0) close(fd_);
}

WipeWhenUnnamed::Outcome WipeWhenUnnamed::wipe(std::string &error) noexcept {
    if (fd_ < 0) {
        error = "not overwritten: " + errnoText(openError_);
        return Outcome::failed;
    }
    struct stat st {};
    // Asked again now, since the link count has changed since the constructor if the caller
    // removed or replaced the name.
    if (fstat(fd_, &st) != 0) {
        error = "not overwritten: " + errnoText(errno);
        return Outcome::failed;
    }
    // Another name, such as one made by keepAsPrevious, still leads to this content, and zeros
    // would destroy that key as well. error is left untouched.
    if (st.st_nlink != 0) return Outcome::otherNames;
    // fsync is part of the success: without it the zeros might exist only in memory.
    if (!writeZeros(fd_, static_cast<long long>(st.st_size)) || fsync(fd_) != 0) {
        error = "not overwritten: " + errnoText(errno);
        return Outcome::failed;
    }
    return Outcome::wiped;
}

Removal removeAndWipe(const std::string &path) {
    Removal removal;
    // The order matters: open, then unlink, then wipe. Before the unlink the link count is at
    // least 1, and wipe would decline.
    WipeWhenUnnamed content(path);
    // Nothing is removed in this case; a directory or device given by mistake stays.
    if (content.notRegular()) {
        removal.error = "not a regular file";
        return removal;
    }
    if (unlink(path.c_str()) != 0) {
        removal.error = "cannot remove: " + errnoText(errno);
        return removal;
    }
    removal.removed = true;
    // The file counts as removed even when its content could not be overwritten; error then
    // carries the reason beside removed being true.
    removal.wiped = content.wipe(removal.error) == WipeWhenUnnamed::Outcome::wiped;
    return removal;
}

#endif

// Reads at most maxBytes from the start of the file. size still gives the whole length, so a
// caller can tell that head holds only a part.
LoadedFile loadKeyFile(const std::string &path, std::size_t maxBytes) {
    LoadedFile file;
    const int fd = openKeyFile(path, file);
    if (fd < 0) return file;
    // Sized once before reading: growing it piece by piece could leave key bytes in freed memory,
    // where the destructor cannot wipe them.
    file.head.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes) {
        const long n = readSome(fd, file.head.data() + got, maxBytes - got);
        // head keeps its full maxBytes length here, so its content means nothing unless outcome is
        // loaded.
        if (n < 0) {
            file.outcome = LoadOutcome::unreadable;
            file.reason = errnoText(errno);
            closeFile(fd);
            return file;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    closeFile(fd);
    file.head.resize(got);
    file.outcome = LoadOutcome::loaded;
    return file;
}

bool moveOver(const std::string &dir, const std::string &from, const std::string &to,
              std::string &error) {
    // The directory is synced only after a rename that worked.
    if (!renameOver(from, to, error)) return false;
    syncDirectory(dir);
    return true;
}

// Writes directly under the final name without replacing anything: an existing file gives exists
// and keeps its content.
WriteResult createKeyFile(const std::string &path, std::span<const unsigned char> bytes) {
    constexpr unsigned kOwnerReadWrite = 0600;
    return createWithMode(path, bytes, kOwnerReadWrite);
}

namespace {

// Writes bytes to a fresh temporary file of path, with mode and group;
// its name in temporary (also when it fails).
WriteResult writeTemporary(const std::string &path, std::span<const unsigned char> bytes,
                           unsigned mode, long long group, std::string &temporary) {
    WriteResult created = failure("no temporary file name");
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string error;
        if (!temporaryNameFor(path, temporary, error)) return failure(error);
        created = createWithMode(temporary, bytes, mode, group);
        if (created.outcome != WriteOutcome::exists) break;
    }
    // Turned into a plain failure, because exists would tell the caller that the key file itself
    // is there, when only temporary names were taken.
    if (created.outcome == WriteOutcome::exists) return failure("no unused temporary file name");
    return created;
}

}  // namespace

// Covers each early return of a caller: a temporary file not yet renamed is wiped and removed.
PendingKeyFile::~PendingKeyFile() { discard(); }

WriteResult PendingKeyFile::write(const std::string &path, std::span<const unsigned char> bytes,
                                  unsigned mode, long long group) {
    // One object holds at most one temporary file, so one left from an earlier write goes first.
    discard();
    path_ = path;
    std::string temporary;
    const WriteResult written = writeTemporary(path, bytes, mode, group, temporary);
    if (written.outcome != WriteOutcome::written) return failure(temporary + ": " + written.error);
    // Set only once the file is complete. After a failed write it stays empty, and discard has
    // nothing to do.
    temporary_ = temporary;
    return written;
}

WriteResult PendingKeyFile::renameOver(const std::string &dir) {
    if (temporary_.empty()) return failure("no new file was written");
    std::string error;
    // The qualified name is needed: inside the class, renameOver means this method, which takes a
    // directory.
    if (!drelokey::renameOver(temporary_, path_, error)) {
        // Copied for the message, since discard clears temporary_.
        const std::string temporary = temporary_;
        discard();
        return failure("cannot rename " + temporary + " over it: " + error);
    }
    // The file now has its final name, so the destructor must not go looking for the old one.
    temporary_.clear();
    syncDirectory(dir);
    return success();
}

void PendingKeyFile::discard() noexcept {
    if (temporary_.empty()) return;
    // Wiped and not merely unlinked, since the file holds a complete key. The result is dropped,
    // as there is no way to report it from here.
    removeAndWipe(temporary_);
    temporary_.clear();
}

// Until the rename path holds the old key, and from then on the new one, so a reader finds a
// complete file at any moment. The hooks run on either side of that switch; a failure before it
// leaves the old key in place.
WriteResult replaceKeyFile(const std::string &dir, const std::string &path,
                           std::span<const unsigned char> bytes, const ReadAccess &access,
                           const ReplaceHooks &hooks) {
    PendingKeyFile pending;
    const WriteResult written = pending.write(path, bytes, access);
    if (written.outcome != WriteOutcome::written) return written;
    if (hooks.afterTemporaryWritten != nullptr) hooks.afterTemporaryWritten();
    const WriteResult renamed = pending.renameOver(dir);
    if (renamed.outcome != WriteOutcome::written) return renamed;
    if (hooks.afterRename != nullptr) hooks.afterRename();
    return success();
}

WriteResult placeKeyFile(const std::string &dir, const std::string &path,
                         std::span<const unsigned char> bytes, const ReadAccess &access,
                         const ReplaceHooks &hooks) {
    std::string temporary;
    const WriteResult written = writeTemporary(path, bytes, access.mode(), access.group, temporary);
    if (written.outcome != WriteOutcome::written) return written;
    if (hooks.afterTemporaryWritten != nullptr) hooks.afterTemporaryWritten();

    std::string error;
    // Unlike replaceKeyFile, this gives way to a file already at path, even one that appeared
    // after the temporary file was written.
    switch (nameWithoutReplacing(temporary, path, error)) {
    case Naming::moved: break;
    case Naming::exists: removeFile(temporary); return {WriteOutcome::exists, "already exists"};
    case Naming::unsupported:
        removeFile(temporary);
        // Exclusive creation still refuses an existing file, but the content now grows under the
        // final name, so a reader may see it incomplete. afterRename is not called on this path,
        // as nothing was renamed.
        return createWithMode(path, bytes, access.mode(), access.group);
    case Naming::failed:
    default: removeFile(temporary); return failure("cannot link " + temporary + " to it: " + error);
    }
    syncDirectory(dir);
    if (hooks.afterRename != nullptr) hooks.afterRename();
    return success();
}

}  // namespace drelokey
