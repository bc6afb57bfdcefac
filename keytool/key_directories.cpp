/*
 * Creates a key directory together with its missing parents, and can take back what it created.
 * makeKeyDirectory first walks upwards to collect the missing paths, then has makeOne create them
 * from the top down. Each one really created goes into the caller's MadeDirectories, whose undo
 * removes them in reverse. The platform halves offer the same two helpers, makeOne and
 * removeDirectory, so the walk itself is shared.
 */
#include "key_directories.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#  include <direct.h>
#  include <sys/stat.h>
#else
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "key_access.hpp"

namespace drelokey {

namespace {

#if defined(_WIN32)
constexpr const char *kSeparators = "\\/";
#else
constexpr const char *kSeparators = "/";
#endif

// Directories above a key directory: everyone may pass through them, only
// their owner may change them.
constexpr unsigned kParentMode = 0755;

// Keeps at least one character, so "/" stays "/" while "keys//" becomes "keys".
std::string withoutTrailingSeparators(const std::string &dir) {
    std::string path = dir;
    while (path.size() > 1 && std::strchr(kSeparators, path.back()) != nullptr) path.pop_back();
    return path;
}

// other covers both a path that is no directory and a stat that failed; only then is a reason
// filled in.
enum class Presence { directory, missing, other };

Presence presenceOf(const std::string &path, std::string &reason) {
    struct stat st {};
    // stat follows links, so a link to a directory counts as a directory.
    if (stat(path.c_str(), &st) == 0) {
        if ((st.st_mode & S_IFMT) == S_IFDIR) return Presence::directory;
        reason = path + " is not a directory";
        return Presence::other;
    }
    // ENOTDIR: something above is not a directory, which the walk up finds.
    if (errno == ENOENT || errno == ENOTDIR) return Presence::missing;
    reason = path + ": " + std::strerror(errno);
    return Presence::other;
}

// The directory above path, or an empty text when path is the top of what
// can be made (a relative path's first component, the root, a drive).
std::string parentOf(const std::string &path) {
    const std::size_t cut = path.find_last_of(kSeparators);
    if (cut == std::string::npos || cut == 0) return {};
    // "/etc/zem/keys" is cut at 8 and gives "/etc/zem"; "/etc" is cut at 0 and has already ended
    // the walk. Trimming again turns the "a/" of "a//b" into "a".
    const std::string parent = withoutTrailingSeparators(path.substr(0, cut));
#if defined(_WIN32)
    // "C:\keys" leaves "C:", a drive, which cannot be made.
    if (!parent.empty() && parent.back() == ':') return {};
#endif
    return parent;
}

#if defined(_WIN32)

bool makeOne(const std::string &path, unsigned, long long, bool &madeNow, std::string &error) {
    madeNow = false;
    if (_mkdir(path.c_str()) != 0) {
        const int code = errno;
        std::string reason;
        if (code == EEXIST && presenceOf(path, reason) == Presence::directory) return true;
        error = "cannot create directory " + path + ": " + std::strerror(code);
        return false;
    }
    madeNow = true;
    return true;
}

void removeDirectory(const std::string &path) noexcept { _rmdir(path.c_str()); }

#else

// Made for its owner alone; the group is set before fchmod widens the mode
// to the one wanted, so no other group can list it at any moment.
bool makeOne(const std::string &path, unsigned mode, long long group, bool &madeNow,
             std::string &error) {
    madeNow = false;
    if (mkdir(path.c_str(), 0700) != 0) {
        // Kept because the stat inside presenceOf may overwrite errno before the message is built.
        const int code = errno;
        std::string reason;
        // Another process was quicker. madeNow stays false, so undo will not remove a directory
        // this run did not make.
        if (code == EEXIST && presenceOf(path, reason) == Presence::directory) return true;
        error = "cannot create directory " + path + ": " + std::strerror(code);
        return false;
    }
    // Set before the steps that can still fail, so the caller records the directory and undo can
    // remove it.
    madeNow = true;
    // Group and mode are set through a descriptor, so both reach the same directory even if the
    // name changes meanwhile. O_NOFOLLOW refuses a link put in its place.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the new directory " + path + ": " + std::strerror(errno);
        return false;
    }
    bool done = true;
    // An owner of -1 leaves the owner as it is; a negative group skips the call.
    if (group >= 0 && fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) {
        error = "cannot give the new directory " + path + " to group " + groupText(group) + ": " +
                std::strerror(errno);
        done = false;
    } else if (fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        error = "cannot set the mode of the new directory " + path + ": " + std::strerror(errno);
        done = false;
    }
    close(fd);
    return done;
}

void removeDirectory(const std::string &path) noexcept { rmdir(path.c_str()); }

#endif

}  // namespace

bool isDirectory(const std::string &path, std::string &reason) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) return true;
    reason = "not a directory";
    return false;
}

void MadeDirectories::undo() noexcept {
    // Children go before their parents, since only an empty directory can be removed. Failures are
    // ignored.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) removeDirectory(it->path);
    made_.clear();
}

bool makeKeyDirectory(const std::string &dir, const ReadAccess &access, MadeDirectories &made,
                      std::string &error) {
    // The missing directories, from dir up to the first one that is there.
    std::vector<std::string> missing;
    // With only /etc there, "/etc/zem/keys" collects "/etc/zem/keys" and then "/etc/zem". An empty
    // parentOf ends the walk as well.
    for (std::string path = withoutTrailingSeparators(dir); !path.empty(); path = parentOf(path)) {
        std::string reason;
        const Presence presence = presenceOf(path, reason);
        if (presence == Presence::directory) break;
        if (presence == Presence::other) {
            error = "cannot create the key directory: " + reason;
            made.undo();
            return false;
        }
        missing.push_back(path);
    }
    // Collected from the bottom up, so created in reverse: a parent must exist before its child.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // The first path collected is dir itself, the last one here; only it gets the mode and
        // group of access.
        const bool isKeyDirectory = it + 1 == missing.rend();
        MadeDirectory one;
        one.path = *it;
        one.mode = isKeyDirectory ? access.directoryMode() : kParentMode;
        one.group = isKeyDirectory ? access.group : -1;
        bool madeNow = false;
        const bool ok = makeOne(one.path, one.mode, one.group, madeNow, error);
        // Recorded before ok is looked at, so that a directory made but not finished is undone as
        // well.
        if (madeNow) made.add(one);
        if (!ok) {
            made.undo();
            return false;
        }
    }
    return true;
}

std::string madeDirectoryText(const MadeDirectory &made) {
#if defined(_WIN32)
    return "created directory " + made.path;
#else
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", made.mode);
    std::string text = "created directory " + made.path + " (mode " + mode;
    if (made.group >= 0) text += ", group " + groupText(made.group);
    return text + ")";
#endif
}

}  // namespace drelokey
