#include "enclosed_query.hpp"

#include <cstring>

#include "dreloToken.h"

namespace drelo::api {
namespace {

// The parameters named EXP and MAC as the receiver splits a text: at its
// start or after "&", followed by "=", "&" or the end.  A search for
// "&EXP" and "&MAC" (the C library's, word at a time) rather than a walk
// over every parameter; text is terminated at len.
struct NameHits {
    std::size_t count = 0;
    std::size_t last = 0;  // where the last one starts
};

struct TrailerNames {
    NameHits exp;
    NameHits mac;
};

bool namesParameter(const char *text, std::size_t len, std::size_t at) noexcept {
    return at + 3 == len || text[at + 3] == '=' || text[at + 3] == '&';
}

void addHit(NameHits &hits, std::size_t at) noexcept {
    ++hits.count;
    hits.last = at;
}

NameHits findNamed(const char *text, std::size_t len, const char *name,
                   const char *withAmpersand) noexcept {
    NameHits hits;
    if (len >= 3 && std::memcmp(text, name, 3) == 0 && namesParameter(text, len, 0))
        addHit(hits, 0);
    for (const char *p = text; (p = std::strstr(p, withAmpersand)) != nullptr; p += 4) {
        const std::size_t at = static_cast<std::size_t>(p - text) + 1;
        if (at + 3 > len) break;
        if (namesParameter(text, len, at)) addHit(hits, at);
    }
    return hits;
}

TrailerNames findTrailerNames(const char *text, std::size_t len) noexcept {
    return {findNamed(text, len, "EXP", "&EXP"), findNamed(text, len, "MAC", "&MAC")};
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
    const TrailerNames found = findTrailerNames(text, len);
    return found.exp.count + found.mac.count;
}

Trailer readTrailer(const char *text, std::size_t len, bool tagAllowed) noexcept {
    Trailer t;
    const TrailerNames found = findTrailerNames(text, len);
    const NameHits &macs = found.mac;
    const NameHits &exps = found.exp;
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
