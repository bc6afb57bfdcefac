/*
 * Turns a key record's creation time into calendar text and prints it as the last line of the key
 * report; the time text is built in a local buffer first, so the report goes out in one formatted
 * write.
 */
#include "key_report.hpp"

#include <ctime>

namespace drelo::key_report {

namespace {

// The two platform calls take their arguments in opposite order and signal success differently:
// zero on Windows, a non-null pointer elsewhere.
bool toLocalTime(std::time_t t, std::tm &out) noexcept {
#if defined(_WIN32)
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

void formatCreationTime(long long t, char *buf, std::size_t size) noexcept {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local = {};
    const std::time_t when = static_cast<std::time_t>(t);
    // Casting back catches a time_t too narrow for t: with 32 bits, 4294967296 would come back as
    // 0. The range checks must follow the conversion, which fills local, and keep the table
    // indexes in bounds.
    if (static_cast<long long>(when) != t || !toLocalTime(when, local) || local.tm_wday < 0 ||
        local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11) {
        std::snprintf(buf, size, "(unknown time)\n");
        return;
    }
    // tm_year counts from 1900, so 70 prints as 1970.
    std::snprintf(buf, size, "%s %s %2d %02d:%02d:%02d %d\n", kDays[local.tm_wday],
                  kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
}

void writeKeyInfoLines(std::FILE *out, const char *keyId, const char *keyPath,
                       const zemKeyInfo &info) noexcept {
    char created[64];
    formatCreationTime(static_cast<long long>(info.creationTime), created, sizeof created);
    // The format has no final line feed because created brings its own, even for an unknown time.
    std::fprintf(out,
                 "\nKey ID: %s\nKey path: %s\nKey size: %d\nID (internal): %.*s\n"
                 "Version: %u\nMarket ID (internal): %.*s\nCreation Time: %s",
                 keyId, keyPath, info.keySize, static_cast<int>(sizeof info.id), info.id,
                 static_cast<unsigned>(info.version), static_cast<int>(sizeof info.marketId),
                 info.marketId, created);
}

}  // namespace drelo::key_report
