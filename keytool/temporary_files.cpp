#include "temporary_files.hpp"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#  include <io.h>
#else
#  include <dirent.h>
#  include <unistd.h>
#endif

#include "key_location.hpp"
#include "system_random.hpp"

namespace drelokey {

namespace {

constexpr const char *kTemporaryMark = ".tmp-";
constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kTagDigits = 2 * kTagBytes;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Names compare as the file system does: Windows ignores letter case, so
// "abc.des.tmp-..." belongs to the key file ABC.des there.
bool sameName(const std::string &a, const std::string &b) {
#if defined(_WIN32)
    return sameIdentifier(a, b);
#else
    return a == b;
#endif
}

// Whether name ends in ".tmp-" and exactly 8 hexadecimal digits.
bool hasTemporaryTag(const char *name, std::size_t length) {
    const std::size_t markLength = std::strlen(kTemporaryMark);
    if (length < markLength + kTagDigits) return false;
    const char *tag = name + length - kTagDigits;
    return std::memcmp(tag - markLength, kTemporaryMark, markLength) == 0 &&
           std::all_of(tag, name + length, isHexDigit);
}

// Whether name is "<keyName>.tmp-" followed by exactly 8 hexadecimal digits.
bool isTemporaryOf(const std::string &name, const std::string &keyName) {
    const std::size_t prefixLength = keyName.size() + std::strlen(kTemporaryMark);
    return name.size() == prefixLength + kTagDigits && hasTemporaryTag(name.data(), name.size()) &&
           sameName(name.substr(0, keyName.size()), keyName);
}

// Calls visit with each name in dir; nothing for a directory that cannot
// be read.
template <typename Visit>
void forEachName(const std::string &dir, Visit visit) {
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        visit(entry.cFileName, std::strlen(entry.cFileName));
    } while (FindNextFileA(search, &entry));
    FindClose(search);
#else
    DIR *stream = opendir(dir.c_str());
    if (stream == nullptr) return;
    while (const dirent *entry = readdir(stream)) visit(entry->d_name, std::strlen(entry->d_name));
    closedir(stream);
#endif
}

// The file name part of keyPath (after its last separator).
std::string fileNameOf(const std::string &keyPath) {
#if defined(_WIN32)
    const std::size_t cut = keyPath.find_last_of("\\/");
#else
    const std::size_t cut = keyPath.rfind('/');
#endif
    return cut == std::string::npos ? keyPath : keyPath.substr(cut + 1);
}

}  // namespace

bool temporaryNameFor(const std::string &keyPath, std::string &name, std::string &error) {
    unsigned char tag[kTagBytes];
    if (!systemRandom(tag, error)) return false;
    static const char kHex[] = "0123456789abcdef";
    name = keyPath + kTemporaryMark;
    for (const unsigned char b : tag) {
        name += kHex[b >> 4];
        name += kHex[b & 0x0F];
    }
    return true;
}

std::vector<std::string> temporaryNamesIn(const std::string &dir) {
    std::vector<std::string> names;
    forEachName(dir, [&](const char *name, std::size_t length) {
        if (hasTemporaryTag(name, length)) names.emplace_back(name, length);
    });
    return names;
}

std::vector<std::string> leftoverTemporaries(const std::vector<std::string> &names,
                                             const std::string &keyPath) {
    const std::string keyName = fileNameOf(keyPath);
    std::vector<std::string> found;
    for (const std::string &name : names) {
        // The path as the key file's, with the tag as the directory holds it.
        if (isTemporaryOf(name, keyName)) found.push_back(keyPath + name.substr(keyName.size()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> leftoverTemporaries(const std::string &dir, const std::string &keyPath) {
    return leftoverTemporaries(temporaryNamesIn(dir), keyPath);
}

std::vector<std::string> removeLeftoverTemporaries(const std::string &dir,
                                                   const std::string &keyPath) {
    std::vector<std::string> removed;
    for (const std::string &path : leftoverTemporaries(dir, keyPath)) {
        // unlink, not remove: a directory of that name is not ours to delete.
#if defined(_WIN32)
        if (_unlink(path.c_str()) == 0) removed.push_back(path);
#else
        if (unlink(path.c_str()) == 0) removed.push_back(path);
#endif
    }
    return removed;
}

}  // namespace drelokey
