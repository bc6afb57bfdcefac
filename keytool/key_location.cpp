/*
 * Checks identifiers and turns them into key file paths and back. keyFilePath and
 * identifierOfFileName are opposites: one appends ".des", the other strips it and accepts what is
 * left only if identifierProblem does. The functions that look for a problem return its text, and
 * an empty text means there is none.
 */
#include "key_location.hpp"

#include <algorithm>

#include "directory_names.hpp"

namespace drelokey {

namespace {

#if defined(_WIN32)
constexpr char kPlatformSeparator = '\\';
#else
constexpr char kPlatformSeparator = '/';
#endif

// std::tolower would follow the locale and is undefined for negative char values; this changes A
// to Z only.
constexpr char asciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string identifierProblem(const std::string &text) {
    if (text.empty()) return "a key identifier cannot be empty";
    // Counts bytes, not letters: two accented letters in UTF-8 take 4 and are refused.
    if (text.size() > kMaxIdentifierLength) {
        return "'" + text + "' has " + std::to_string(text.size()) +
               " characters; a key identifier has 1 to 3";
    }
    for (char c : text) {
        if (c == '/' || c == '\\') {
            return "'" + text +
                   "' holds a path separator; a key identifier names a file "
                   "inside the key directory";
        }
    }
    return {};
}

std::string marketIdProblem(const std::string &marketId, const std::string &id) {
    if (marketId.empty() || marketId.size() > kMaxIdentifierLength) {
        return "marketId '" + marketId + "' must have 1 to 3 characters";
    }
    // For the identifier "ABC", "abc" passes, while "AB" has an allowed length but is refused
    // here.
    if (!sameIdentifier(marketId, id)) {
        return "marketId '" + marketId + "' differs from the identifier '" + id +
               "'; the library accepts a record only when they match (letter case aside)";
    }
    return {};
}

bool sameIdentifier(const std::string &a, const std::string &b) noexcept {
    // Equal sizes also keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

std::string keyFilePath(const std::string &dir, const std::string &id) {
    std::string path = dir;
    // The empty test must come first, as back() needs a character. On POSIX "keys" gives
    // keys/ABC.des and "./" gives ./ABC.des. On Windows a directory ending in a forward slash
    // still gets a backslash.
    if (!dir.empty() && dir.back() != kPlatformSeparator) path += kPlatformSeparator;
    return path + id + ".des";
}

std::string keyFilePathProblem(const std::string &path) {
    if (path.size() <= kMaxKeyFilePathLength) return {};
    return "the path has " + std::to_string(path.size()) +
           " characters; the library opens key files of up to " +
           std::to_string(kMaxKeyFilePathLength);
}

std::string identifierOfFileName(const std::string &name) {
    constexpr std::size_t kSuffixLength = 4;  // ".des"
    // The size test keeps the subtraction from wrapping and refuses a bare ".des". The suffix must
    // match in case, so "ABC.DES" is no key file here.
    if (name.size() <= kSuffixLength ||
        name.compare(name.size() - kSuffixLength, kSuffixLength, ".des") != 0) {
        return {};
    }
    std::string id = name.substr(0, name.size() - kSuffixLength);
    // "ABCD.des" ends here with an empty text, since its identifier would be too long.
    return identifierProblem(id).empty() ? id : std::string();
}

std::vector<std::string> identifiersIn(const std::string &dir) {
    std::vector<std::string> ids;
    // Only names are looked at, so a directory called ABC.des is returned too and shows as not
    // regular once it is loaded.
    for (const std::string &name : namesInDirectory(directoryOf(dir))) {
        std::string id = identifierOfFileName(name);
        if (!id.empty()) ids.push_back(std::move(id));
    }
    // Sorts by byte value, capitals before small letters; "ABC" and "abc" stay two entries.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string directoryOf(const std::string &dir) { return dir.empty() ? "." : dir; }

}  // namespace drelokey
