/*
 * Converts an age limit between its typed form and seconds, and words ages and warnings for
 * people. overAgeLimit makes the decision; overAgeText then words it by joining ageText and
 * ageLimitText. No clock is read here: callers pass now and creationTime, both in seconds.
 */
#include "key_age.hpp"

namespace drelokey {

namespace {

constexpr std::int64_t kSecondsPerHour = 60 * 60;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kLongestLimit = 36525 * kSecondsPerDay;

}  // namespace

std::optional<std::int64_t> parseAgeLimit(const std::string &text) {
    if (text == "off") return kNoAgeLimit;
    std::size_t digits = 0;
    std::int64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        if (value > kLongestLimit) return std::nullopt;  // stops before overflow
        ++digits;
    }
    // At least one digit and at most one character after the digits: "12h" passes, "12hh" and "h"
    // do not.
    if (digits == 0 || digits + 1 < text.size()) return std::nullopt;
    std::int64_t unit = kSecondsPerDay;
    if (digits < text.size()) {
        switch (text[digits]) {
        case 'd': unit = kSecondsPerDay; break;
        case 'h': unit = kSecondsPerHour; break;
        case 'm': unit = kSecondsPerMinute; break;
        default: return std::nullopt;
        }
    }
    // Cannot overflow: value is at most 3,155,760,000, and times 86,400 that is about 2.7e14.
    const std::int64_t limit = value * unit;
    // Zero is refused too, so "0d" cannot pass for kNoAgeLimit.
    if (limit < kSecondsPerMinute || limit > kLongestLimit) return std::nullopt;
    return limit;
}

std::string ageLimitText(std::int64_t limit) {
    // Largest unit first: 86,400 gives "1d", 129,600 gives "36h" and 5,400 gives "90m".
    if (limit % kSecondsPerDay == 0) return std::to_string(limit / kSecondsPerDay) + "d";
    if (limit % kSecondsPerHour == 0) return std::to_string(limit / kSecondsPerHour) + "h";
    return std::to_string(limit / kSecondsPerMinute) + "m";
}

std::string ageText(std::int64_t seconds) {
    if (seconds < 0) return "in the future";
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t hours = seconds % kSecondsPerDay / kSecondsPerHour;
    const std::int64_t minutes = seconds % kSecondsPerHour / kSecondsPerMinute;
    if (days > 0) return std::to_string(days) + "d " + std::to_string(hours) + "h";
    if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    if (minutes > 0) return std::to_string(minutes) + "m";
    return std::to_string(seconds) + "s";
}

bool overAgeLimit(std::int64_t creationTime, std::int64_t now, std::int64_t limit) noexcept {
    // A key exactly limit seconds old is not over yet.
    return limit != kNoAgeLimit && now - creationTime > limit;
}

std::string overAgeText(std::int64_t creationTime, std::int64_t now, std::int64_t limit) {
    return ageText(now - creationTime) + " old, over the " + ageLimitText(limit) +
           " limit for one key (--max-age); rotate it";
}

}  // namespace drelokey
