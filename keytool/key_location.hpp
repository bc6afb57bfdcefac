// Where a key lives: the identifier rules and the key file path, formed the
// way the library forms it so that every file the tool writes is the one
// the library reads.
#ifndef DRELOKEY_KEY_LOCATION_HPP
#define DRELOKEY_KEY_LOCATION_HPP

#include <string>
#include <vector>

namespace drelokey {

constexpr std::size_t kMaxIdentifierLength = 3;
// The library builds the path in 256 bytes, its terminator included.
constexpr std::size_t kMaxKeyFilePathLength = 255;
// Key directory used when -p is not given (as with drelode).
constexpr const char *kDefaultKeyDir = "./";

// Why text cannot be a key identifier (1 to 3 characters, no slash or
// backslash: a key file made here may be moved to Windows, where both
// separate directories), or an empty text when it can.
std::string identifierProblem(const std::string &text);

// Why marketId cannot be stored for the identifier id, or an empty text:
// the library accepts a record only when its marketId equals the
// identifier with ASCII letter case ignored.
std::string marketIdProblem(const std::string &marketId, const std::string &id);

// ASCII letters compare without regard to case, whatever the locale.
bool sameIdentifier(const std::string &a, const std::string &b) noexcept;

// <dir><separator><id>.des: no separator after a directory that already
// ends in the platform's own, and none for an empty directory (the current
// one).
std::string keyFilePath(const std::string &dir, const std::string &id);

// Why the library could not open path (too long), or an empty text.
std::string keyFilePathProblem(const std::string &path);

// The identifier whose key file is called name ("ABC" for "ABC.des"), or
// an empty text when name is no key file's name.
std::string identifierOfFileName(const std::string &name);

// The identifiers of the key files in dir (by name alone), sorted.
std::vector<std::string> identifiersIn(const std::string &dir);

// The directory holding the files of dir: "." for the empty text.
std::string directoryOf(const std::string &dir);

}  // namespace drelokey

#endif
