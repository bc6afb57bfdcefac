// A token as a support desk gets it: pasted from a mail, a log or the
// address bar, perhaps as a whole URL, perhaps damaged on the way.  What
// can be told from its text alone, before any key is tried: its
// parameters, and the damage that shows in its DATA text (a token is
// PID=<pid>&CRYPTO=<mode>&DATA=<URL-escaped Base64>, the Base64 text
// padded to whole 3-byte groups with k bytes of value k, k from 1 to 3,
// and in crypto mode 1 enciphered in whole 8-byte blocks).
#ifndef DRELOKEY_TOKEN_TEXT_HPP
#define DRELOKEY_TOKEN_TEXT_HPP

#include <optional>
#include <string>
#include <vector>

namespace drelokey {

// The query string of input: input without the blanks and line ends
// around it, and of a URL (anything holding '?') the part after the first
// '?' up to a '#'.  Blanks inside are kept: they may be the damage.
std::string queryStringOf(const std::string &input);

struct RawParameter {
    std::string name;   // as written (still escaped)
    std::string value;  // as written (still escaped)
};

// The parameters of query, split at '&' and at the first '=' of each.
std::vector<RawParameter> splitParameters(const std::string &query);

// The bytes %XX escapes stand for; nothing when an escape is broken (a
// '%' without two hexadecimal digits).  '+' stays '+'.
std::optional<std::string> unescapeStrict(const std::string &text);

struct TokenText {
    std::string token;                 // what the library is given: PID, CRYPTO and DATA as written
    std::optional<std::string> pid;    // unescaped
    std::optional<int> mode;           // the CRYPTO digit, when it is one
    std::vector<std::string> ignored;  // names beside PID, CRYPTO and DATA (modes 0 and 1)
    // The token with each blank or raw '+' of its DATA text written
    // %2B, when it has such: what it was before an unescaping too many.
    std::optional<std::string> mended;
    // Why the DATA text cannot be whole, when it shows; empty otherwise.
    std::string damage;
    // The bytes the DATA text carries (its Base64 padding taken off), when
    // it is whole.
    std::optional<std::size_t> dataBytes;
};

// Reads the query string query as a token.  A token of mode 0 or 1 is
// given to the library as its PID, CRYPTO and DATA parameters alone, as
// libdrelotoken reads parsed parameters: what a proxy or a campaign tool
// appended is set aside (and named).  Any other query string goes as it
// is.
TokenText readTokenText(const std::string &query);

}  // namespace drelokey

#endif
