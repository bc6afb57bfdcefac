#include "enclosed_query.hpp"

#include <cstring>

#include "dreloToken.h"

namespace drelo::api {
namespace {

// The parameters named name (3 characters) as the receiver splits a text:
// at its start or after "&", followed by "=", "&" or the end.  One search
// for the name over the whole text, rather than a walk over every part.
struct NameHits {
    std::size_t count = 0;
    std::size_t last = 0;  // where the last one starts
};

NameHits findNamed(const char *text, std::size_t len, const char *name) noexcept {
    NameHits hits;
    std::size_t pos = 0;
    while (pos + 3 <= len) {
        const void *hit = std::memchr(text + pos, name[0], len - pos - 2);
        if (hit == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(hit) - text);
        pos = at + 1;
        if (text[at + 1] != name[1] || text[at + 2] != name[2]) continue;
        const bool starts = at == 0 || text[at - 1] == '&';
        const bool ends = at + 3 == len || text[at + 3] == '=' || text[at + 3] == '&';
        if (starts && ends) {
            ++hits.count;
            hits.last = at;
        }
    }
    return hits;
}

// Where the last part of the first end bytes of text starts.
std::size_t partStartBefore(const char *text, std::size_t end) noexcept {
    for (std::size_t i = end; i > 0; --i)
        if (text[i - 1] == '&') return i;
    return 0;
}

bool isTagDigits(const char *p, std::size_t len) noexcept {
    if (len != kTagHexLen) return false;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

bool readExpValue(const char *value, std::size_t len, long long *exp) noexcept {
    if (len != kExpDigits || value[0] == '0') return false;
    long long v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        v = v * 10 + (value[i] - '0');
    }
    *exp = v;
    return true;
}

std::size_t countTrailerNames(const char *text, std::size_t len) noexcept {
    return findNamed(text, len, "EXP").count + findNamed(text, len, "MAC").count;
}

Trailer readTrailer(const char *text, std::size_t len, bool tagAllowed) noexcept {
    Trailer t;
    const NameHits macs = findNamed(text, len, "MAC");
    const NameHits exps = findNamed(text, len, "EXP");
    t.names = macs.count + exps.count;
    if (t.names == 0) return t;
    const std::size_t lastStart = partStartBefore(text, len);
    std::size_t end = len;
    if (macs.count > 0) {
        const std::size_t at = macs.last;
        if (!tagAllowed || macs.count > 1 || at != lastStart || at == 0 || at + 3 >= len ||
            text[at + 3] != '=' || !isTagDigits(text + at + 4, len - at - 4)) {
            t.reason = DRELO_REASON_TAG_MALFORMED;
            return t;
        }
        t.hasTag = true;
        t.tagAt = at - 1;
        end = t.tagAt;
    }
    if (exps.count > 0) {
        const std::size_t at = exps.last;
        if (exps.count > 1 || at != partStartBefore(text, end) || at + 3 >= end ||
            text[at + 3] != '=' || !readExpValue(text + at + 4, end - at - 4, &t.exp)) {
            t.reason = DRELO_REASON_EXP_MALFORMED;
            return t;
        }
        t.hasExp = true;
    }
    return t;
}

}  // namespace drelo::api
