#include "temporary_files.hpp"

#include <algorithm>
#include <cstring>

#include "directory_names.hpp"
#include "key_file_io.hpp"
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
    for (std::string &name : namesInDirectory(dir)) {
        if (hasTemporaryTag(name.data(), name.size())) names.push_back(std::move(name));
    }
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

std::string leftoverWarningText(const std::string &leftover) {
    return "leftover temporary file " + leftover +
           " from an interrupted run (it holds key material; the next drelokey run that changes "
           "this key removes it)";
}

std::vector<std::string> removeLeftoverTemporaries(const std::string &dir,
                                                   const std::string &keyPath) {
    std::vector<std::string> removed;
    for (const std::string &path : leftoverTemporaries(dir, keyPath)) {
        // A file only: a directory of that name is not ours to delete.
        if (removeAndWipe(path).removed) removed.push_back(path);
    }
    return removed;
}

}  // namespace drelokey
