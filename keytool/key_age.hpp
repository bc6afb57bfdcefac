// How long one key may be used.  Two-key triple DES should encipher at
// most 2^20 64-bit blocks under one key (NIST SP 800-67), and the tool
// cannot count the blocks a sender enciphers, so check and list warn by
// age instead: a key whose record was created longer ago than the limit
// is due for rotation.
//
// The default limit is 30 days.  A token of a 300-byte query string is
// about 40 blocks, so 2^20 blocks are about 26,000 such tokens; a key
// used for 30 days stays within them up to about 870 tokens a day.  A
// sender that makes more sets a shorter limit (--max-age) and rotates as
// often: 10,000 tokens a day use the budget up in under 3 days.  The age
// counts from the creation time in the record, so a key that waited in a
// ring's next/ before its promotion counts that time too (the safe side).
#ifndef DRELOKEY_KEY_AGE_HPP
#define DRELOKEY_KEY_AGE_HPP

#include <cstdint>
#include <optional>
#include <string>

namespace drelokey {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr std::int64_t kDefaultMaxKeyAge = 30 * kSecondsPerDay;
constexpr std::int64_t kNoAgeLimit = 0;

// "30" (days), "30d", "12h", "90m", or "off" (kNoAgeLimit): the limit in
// seconds, at least a minute and at most 100 years; nothing for any other
// text.
std::optional<std::int64_t> parseAgeLimit(const std::string &text);

// A limit as "30d", "12h" or "90m" (the largest unit that divides it).
std::string ageLimitText(std::int64_t limit);

// An age as "45d 2h", "5h 12m", "12m" or "40s"; "in the future" below 0.
std::string ageText(std::int64_t seconds);

// Whether a key created at creationTime is older than limit at now.
bool overAgeLimit(std::int64_t creationTime, std::int64_t now, std::int64_t limit) noexcept;

// The warning for such a key: "45d 2h old, over the 30d limit for one key
// (--max-age); rotate it".
std::string overAgeText(std::int64_t creationTime, std::int64_t now, std::int64_t limit);

}  // namespace drelokey

#endif
