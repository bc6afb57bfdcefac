/*
 * Judges file access in two steps: accessFactsOf asks the system for modes, owners and groups, and
 * judgeAccess turns those facts into findings without asking it again. judgeDirectory does both
 * steps for a directory alone, and the two share judgeDirectoryFacts, so a directory is held to
 * the same rules either way. The group functions translate between names and ids. On Windows the
 * owners, the group and the directory's facts keep their defaults, which produce no findings.
 */
#include "key_access.hpp"

#include <cstdio>

#if !defined(_WIN32)
#  include <grp.h>
#  include <pwd.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace drelokey {

namespace {

constexpr unsigned kGroupRead = 0040;
constexpr unsigned kOtherRead = 0004;
constexpr unsigned kGroupOrOtherWrite = 0022;
constexpr unsigned kSticky = 01000;
constexpr long long kRootUser = 0;

// Keeps the permission bits and the three special bits, padded to four digits: 0640 prints as
// "0640" and a sticky 01777 as "1777".
std::string octalMode(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

// "owned by www-data (uid 33), neither root nor the running user", or an
// empty text for an owner that is one of them.
std::string foreignOwner(const Owner &owner, long long runningUser) {
    // Where no ids were collected, owner and running user are both -1 and compare equal, so no
    // finding arises.
    if (owner.id == kRootUser || owner.id == runningUser) return {};
    const std::string who = owner.name.empty()
                                ? "uid " + std::to_string(owner.id)
                                : owner.name + " (uid " + std::to_string(owner.id) + ")";
    return "owned by " + who + ", neither root nor the running user";
}

#if !defined(_WIN32)
Owner ownerOf(long long id) {
    Owner owner;
    owner.id = id;
    // getpwuid's record is static; its name is copied at once.
    if (const passwd *entry = getpwuid(static_cast<uid_t>(id)); entry != nullptr) {
        owner.name = entry->pw_name;
    }
    return owner;
}

FileGroup groupOf(long long id) {
    FileGroup fileGroup;
    fileGroup.id = id;
    // A negative id means the group is unknown. Cast to an unsigned gid_t it would turn into a
    // large number and could match a real group.
    if (id < 0) return fileGroup;
    if (const group *entry = getgrgid(static_cast<gid_t>(id)); entry != nullptr) {
        fileGroup.name = entry->gr_name;
    }
    return fileGroup;
}
#endif

void judgeDirectoryFacts(const std::string &path, unsigned mode, const Owner &owner,
                         long long runningUser, std::vector<Finding> &findings) {
    const std::string directory = "directory " + path;
    // With the sticky bit, only the file's owner, the directory's owner or root may rename or
    // remove an entry. Mode 1777 therefore passes, while 0775 is an error.
    if ((mode & kGroupOrOtherWrite) != 0 && (mode & kSticky) == 0) {
        findings.push_back({Severity::error, directory +
                                                 " writable by group or others without the "
                                                 "sticky bit (mode " +
                                                 octalMode(mode) + ")"});
    }
    const std::string foreign = foreignOwner(owner, runningUser);
    if (!foreign.empty()) findings.push_back({Severity::error, directory + " " + foreign});
}

}  // namespace

AccessFacts accessFactsOf(const LoadedFile &file, const std::string &dir) {
    AccessFacts facts;
    facts.fileMode = file.mode;
    facts.directory = dir;
#if !defined(_WIN32)
    facts.fileOwner = ownerOf(file.owner);
    facts.fileGroup = groupOf(file.group);
    facts.runningUser = static_cast<long long>(geteuid());
    struct stat st {};
    // stat follows symbolic links, so the directory judged is the one a link leads to. If it
    // fails, directoryKnown stays false and judgeAccess leaves the directory out.
    if (stat(dir.c_str(), &st) == 0) {
        facts.directoryKnown = true;
        facts.directoryMode = static_cast<unsigned>(st.st_mode & 07777);
        facts.directoryOwner = ownerOf(static_cast<long long>(st.st_uid));
    }
#endif
    return facts;
}

bool groupIdOf(const std::string &name, long long &id, std::string &error) {
#if defined(_WIN32)
    (void)name;
    (void)id;
    error = "file groups are a POSIX matter; on Windows, ACLs say who may read a key";
    return false;
#else
    // Names are looked up first, so a group whose name is all digits wins over the group with that
    // id. On failure id is left unchanged.
    if (const group *entry = getgrnam(name.c_str()); entry != nullptr) {
        id = static_cast<long long>(entry->gr_gid);
        return true;
    }
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        // Nine digits reach 999999999 at most, so stoll cannot overflow and the value fits a
        // 32-bit gid_t. Longer numbers go straight to the error.
        if (name.size() <= 9) {
            const long long number = std::stoll(name);
            if (getgrgid(static_cast<gid_t>(number)) != nullptr) {
                id = number;
                return true;
            }
        }
        error = "no group has the id " + name + " (a number is taken only for an existing group)";
        return false;
    }
    error = "no group '" + name + "'";
    return false;
#endif
}

std::string groupText(long long id) {
#if defined(_WIN32)
    return std::to_string(id);
#else
    const FileGroup fileGroup = groupOf(id);
    return fileGroup.name.empty() ? std::to_string(id) : fileGroup.name;
#endif
}

std::vector<Finding> judgeDirectory(const std::string &path) {
    std::vector<Finding> findings;
#if defined(_WIN32)
    (void)path;
#else
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        judgeDirectoryFacts(path, static_cast<unsigned>(st.st_mode & 07777),
                            ownerOf(static_cast<long long>(st.st_uid)),
                            static_cast<long long>(geteuid()), findings);
    }
#endif
    return findings;
}

// Directory findings come first, then writing, reading and ownership of the file. These are judged
// separately, so one file can collect several findings: mode 0666 gives both a write error and a
// read error.
std::vector<Finding> judgeAccess(const AccessFacts &facts) {
    std::vector<Finding> findings;
    auto error = [&](std::string text) { findings.push_back({Severity::error, std::move(text)}); };
    if (facts.directoryKnown) {
        judgeDirectoryFacts(facts.directory, facts.directoryMode, facts.directoryOwner,
                            facts.runningUser, findings);
    }
    const std::string mode = " (mode " + octalMode(facts.fileMode) + ")";
    if ((facts.fileMode & kGroupOrOtherWrite) != 0) error("writable by group or others" + mode);
    // Reading by others outranks reading by the group, so mode 0644 gives one error and no group
    // warning beside it.
    if ((facts.fileMode & kOtherRead) != 0) {
        error("readable by others" + mode);
    } else if ((facts.fileMode & kGroupRead) != 0) {
        if (!facts.fileGroup.name.empty()) {
            findings.push_back(
                {Severity::warning, "readable by group " + facts.fileGroup.name + mode});
        } else if (facts.fileGroup.id < 0) {
            // The group id itself is unknown here, which is not the same as a known id without a
            // name. It stays a warning, while the nameless id below is an error.
            findings.push_back({Severity::warning, "readable by its group" + mode});
        } else {
            error("readable by group id " + std::to_string(facts.fileGroup.id) +
                  ", which names no group" + mode);
        }
    }
    const std::string owner = foreignOwner(facts.fileOwner, facts.runningUser);
    if (!owner.empty()) error(owner);
    return findings;
}

}  // namespace drelokey
