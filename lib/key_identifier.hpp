// Key identifiers: the rules both key stores (key files and, on Windows, the
// registry) apply to the identifier that names a key record.
#ifndef DRELO_LIB_KEY_IDENTIFIER_HPP
#define DRELO_LIB_KEY_IDENTIFIER_HPP

#include "platform.hpp"

namespace drelo {

// An identifier names exactly one key record and nothing else: an empty one
// names none (the key directory or base registry key itself), and one with
// a separator (the slash everywhere, the backslash as well on Windows)
// could reach outside the key directory or base key.
inline bool usableIdentifier(const char *keyId) noexcept {
    if (keyId == nullptr || *keyId == '\0') return false;
    for (const char *p = keyId; *p != '\0'; ++p) {
        if (platform::isPathSeparator(*p)) return false;
    }
    return true;
}

// ASCII letters compare without regard to case; every other byte must be
// equal.  Unlike strcasecmp and _stricmp this does not follow the process
// locale: under a Turkish locale, for instance, "I" and "i" are no case
// pair there, and a key file ABI.des holding the marketId "abi" would be
// refused.
constexpr char asciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool identifiersMatch(const char *a, const char *b) noexcept {
    for (;; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b)) return false;
        if (*a == '\0') return true;
    }
}

}  // namespace drelo

#endif
