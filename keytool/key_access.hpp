// Who can read, change or swap a key file, as check judges it.  The library
// reads whatever file carries the key's name: a key that another user can
// rewrite, or swap through the directory, is a key that user chooses, so
// each of these is an error:
//  - the directory is writable by group or others without the sticky bit
//    (anyone who may write it may rename another file over the key);
//  - the file is writable by anyone but its owner;
//  - the file is readable by others, or by a group id that names no group
//    (whoever is given that id later reads the key); reading by a named
//    group is a warning that names it: that is how a web server's group
//    reads a key it must not own, see generate --group;
//  - the file or the directory is owned by neither root nor the user
//    running check.
// File modes and owners are a POSIX matter; on Windows access is set by
// ACLs and none of this is judged.
#ifndef DRELOKEY_KEY_ACCESS_HPP
#define DRELOKEY_KEY_ACCESS_HPP

#include <string>
#include <vector>

#include "key_file_io.hpp"
#include "key_findings.hpp"

namespace drelokey {

struct Owner {
    long long id = -1;  // user id
    std::string name;   // the user's name, or empty when the system has none
};

struct FileGroup {
    long long id = -1;  // group id
    std::string name;   // the group's name, or empty when the system has none
};

struct AccessFacts {
    unsigned fileMode = 0;
    Owner fileOwner;
    FileGroup fileGroup;
    std::string directory;        // as given to check ("." for the current one)
    bool directoryKnown = false;  // false when the directory could not be examined
    unsigned directoryMode = 0;
    Owner directoryOwner;
    long long runningUser = -1;
};

// The facts of file, loaded from the key directory dir (POSIX systems).
AccessFacts accessFactsOf(const LoadedFile &file, const std::string &dir);

// The id of the group named name, or false with the reason in error.  A
// number is taken for a group id, as chgrp does, only when a group has
// that id: a mistyped number must not hand the key to whoever gets that
// id later.
bool groupIdOf(const std::string &name, long long &id, std::string &error);

// The group's name, or its number when no group has that id.
std::string groupText(long long id);

// The findings about facts, errors and warnings in the order of the list
// above.
std::vector<Finding> judgeAccess(const AccessFacts &facts);

// The findings about the directory path alone (the first two of the list
// above), each starting "directory <path>": for a key ring's own
// directory, whose writers could swap its key directories.  None when it
// cannot be examined, or on Windows.
std::vector<Finding> judgeDirectory(const std::string &path);

}  // namespace drelokey

#endif
