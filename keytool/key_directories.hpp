// Making the key directory a key is written into when it is not there yet
// (a fresh machine has no /etc/zem/keys).  The directory that holds keys
// is made for its owner alone, mode 0700, or 0750 for the group of
// --group, the group set before the directory becomes readable by it;
// the directories above it that are missing too are made 0755, so that a
// group reading the keys can reach them.  The modes are set exactly,
// whatever the umask.  A run that fails afterwards removes again the
// directories it made (only while they are empty), so that a failed run
// changes nothing.  Groups and modes are a POSIX matter; on Windows the
// directories are made with the ACL they inherit.
#ifndef DRELOKEY_KEY_DIRECTORIES_HPP
#define DRELOKEY_KEY_DIRECTORIES_HPP

#include <string>
#include <vector>

#include "key_file_io.hpp"

namespace drelokey {

struct MadeDirectory {
    std::string path;
    unsigned mode = 0;
    long long group = -1;  // -1: the creator's own
};

// The directories one run made, in the order made.
class MadeDirectories {
public:
    MadeDirectories() = default;
    MadeDirectories(const MadeDirectories &) = delete;
    MadeDirectories &operator=(const MadeDirectories &) = delete;
    MadeDirectories(MadeDirectories &&) noexcept = default;
    MadeDirectories &operator=(MadeDirectories &&) noexcept = default;

    const std::vector<MadeDirectory> &list() const noexcept { return made_; }
    void add(MadeDirectory made) { made_.push_back(std::move(made)); }

    // Removes them again, the last made first; a directory that is no
    // longer empty (another run wrote a key there meanwhile) stays.
    void undo() noexcept;

private:
    std::vector<MadeDirectory> made_;
};

// Makes dir, and the directories above it, where they are missing, and
// adds them to made.  False, with the reason in error, when a directory
// cannot be made or given its group and mode; then every directory in made
// is removed again (so several calls for one run undo together).  A
// directory another process makes at the same moment counts as there
// already.
bool makeKeyDirectory(const std::string &dir, const ReadAccess &access, MadeDirectories &made,
                      std::string &error);

// Whether path is a directory (or a link to one); false with the reason
// ("No such file or directory", "not a directory") otherwise.
bool isDirectory(const std::string &path, std::string &reason);

// "created directory /etc/zem/keys (mode 0700)", with the group's name
// for one made for a group.
std::string madeDirectoryText(const MadeDirectory &made);

}  // namespace drelokey

#endif
