// What inspect finds out about a token, for the people who answer "my
// link doesn't work": it is opened through libdrelotoken (dreloToken.h)
// with one key directory at a time, so that for every key tried the
// library's own reason tells why it did not open the token (a decode over
// several directories reports the first one's failure only).
#ifndef DRELOKEY_TOKEN_DIAGNOSIS_HPP
#define DRELOKEY_TOKEN_DIAGNOSIS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "token_text.hpp"

namespace drelokey {

// A key directory to try: a ring's stage ("current", "next", "previous")
// or a plain key directory ("key").
struct KeyPlace {
    std::string label;
    std::string dir;
};

// The decode of the token with one key directory (or with none).
struct KeyAttempt {
    KeyPlace place;
    std::string path;         // the key file the token names
    std::string fingerprint;  // of that file, when it holds a whole record
    int kind = 0;             // DRELO_OK or a DRELO_* kind
    int reason = 0;           // DRELO_REASON_*
    int mode = -1;            // the token's crypto mode, when it opened
    long long expiresAt = 0;  // EXP: of an opened token, or the one it expired at
    int integrity = 0;        // 1: a verified tag
    std::vector<char> query;  // the opened query string; wiped when the attempt goes
    // Not opened, but the key deciphers the token into text that is its
    // own (see keyFits): the key is the one, the token was changed.
    bool fits = false;

    KeyAttempt() = default;
    ~KeyAttempt();
    KeyAttempt(KeyAttempt &&) noexcept = default;
    KeyAttempt &operator=(KeyAttempt &&) noexcept = default;

    // Opened: valid now, or expired (which a verified tag told).
    bool opened() const noexcept;
};

struct TokenInspection {
    TokenText text;
    std::optional<std::string> keyId;  // the PID's first three characters
    // The token opened without a key (mode 0 or 3 without a tag): then
    // no key was tried.
    std::optional<KeyAttempt> keyless;
    std::vector<KeyAttempt> attempts;  // one per place, in order
    // What readers would get: the first attempt that opened the token.
    std::optional<std::size_t> opener;
    // None opened it as given, but with its blanks mended this one did.
    std::optional<std::size_t> mendedOpener;

    const KeyAttempt *openedBy() const noexcept;
};

// Tries the token in query (a query string, see queryStringOf) without a
// key, then with each place, at the time now (Unix seconds).
TokenInspection inspectToken(const std::string &query, const std::vector<KeyPlace> &places,
                             std::int64_t now);

// What a reason means for a support desk, after its name:
// "padding (made under another key, or cut or changed at its end)".
std::string reasonText(int reason);

// Why the token does not open, from all the attempts together, or an
// empty text when it opens.
std::string diagnosis(const TokenInspection &inspection);

}  // namespace drelokey

#endif
