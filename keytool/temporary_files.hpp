// The temporary files a key file is written through before it takes its
// name: "<key file>.tmp-" and 8 random hexadecimal digits, in the key's
// own directory.  A run killed between writing one and renaming it leaves
// it behind, with key material inside; check reports such leftovers, and
// the next run that changes the key (generate, rotate; add, promote,
// retire for a ring) removes them while it holds the key's lock (no other
// run can then be writing one).
#ifndef DRELOKEY_TEMPORARY_FILES_HPP
#define DRELOKEY_TEMPORARY_FILES_HPP

#include <string>
#include <vector>

namespace drelokey {

// A fresh name for a temporary file of keyPath, or false with the reason
// in error when the random source fails.
bool temporaryNameFor(const std::string &keyPath, std::string &name, std::string &error);

// The temporary files of the key file keyPath (in directory dir, "." for
// the current one) that are there now, as paths formed like keyPath,
// sorted.  An unreadable directory has none.
std::vector<std::string> leftoverTemporaries(const std::string &dir, const std::string &keyPath);

// The names in dir that are temporary file names of some key file, read
// once for a check of many keys (a key directory may hold thousands).
std::vector<std::string> temporaryNamesIn(const std::string &dir);

// The temporary files of keyPath among names (from temporaryNamesIn).
std::vector<std::string> leftoverTemporaries(const std::vector<std::string> &names,
                                             const std::string &keyPath);

// check's warning about the leftover temporary file leftover.
std::string leftoverWarningText(const std::string &leftover);

// Removes the temporary files of keyPath, wiping the content of each that
// had no other name; the ones removed, sorted.
std::vector<std::string> removeLeftoverTemporaries(const std::string &dir,
                                                   const std::string &keyPath);

}  // namespace drelokey

#endif
