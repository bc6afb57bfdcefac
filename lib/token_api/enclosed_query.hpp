// The lifetime and the integrity tag as they sit at the end of an opened
// query string: "...&EXP=<10 digits>&MAC=<32 lowercase hex digits>".
#ifndef DRELO_TOKEN_API_ENCLOSED_QUERY_HPP
#define DRELO_TOKEN_API_ENCLOSED_QUERY_HPP

#include <cstddef>

namespace drelo::api {

inline constexpr std::size_t kTagHexLen = 32;
inline constexpr std::size_t kExpDigits = 10;
// "&MAC=" before the tag's digits.
inline constexpr char kTagPrefix[] = "&MAC=";
inline constexpr std::size_t kTagPrefixLen = sizeof kTagPrefix - 1;
inline constexpr char kExpPrefix[] = "&EXP=";
inline constexpr std::size_t kExpPrefixLen = sizeof kExpPrefix - 1;
// The Unix times EXP can name in 10 digits without a leading zero.
inline constexpr long long kExpMin = 1000000000LL;
inline constexpr long long kExpMax = 9999999999LL;

// What the end of an opened query string carries.
struct Trailer {
    int reason = 0;         // DRELO_REASON_TAG_MALFORMED or _EXP_MALFORMED; 0: well formed
    bool hasTag = false;    // the last parameter is MAC
    std::size_t tagAt = 0;  // where "&MAC=" starts: the tagged text is [0, tagAt)
    bool hasExp = false;    // EXP is the last parameter of the tagged text
    long long exp = 0;
    std::size_t names = 0;  // parameters named EXP or MAC (as the receiver splits them)
};

// Reads the trailer of the len bytes at text (terminated there).  tagAllowed: the token's mode
// may carry a tag (0 and 1).  A MAC or EXP anywhere else, twice or
// malformed gives the reason; the tag's own check is the caller's.
Trailer readTrailer(const char *text, std::size_t len, bool tagAllowed) noexcept;

// The value of an EXP parameter: exactly kExpDigits digits, the first not
// zero.
bool readExpValue(const char *value, std::size_t len, long long *exp) noexcept;

// How many parameters of text (len bytes, terminated there) a receiver
// reads as named EXP or MAC.
std::size_t countTrailerNames(const char *text, std::size_t len) noexcept;

}  // namespace drelo::api

#endif
