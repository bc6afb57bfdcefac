#include "enclosed_query.hpp"

#include <cstring>

#include "dreloToken.h"

namespace drelo::api {
namespace {

// One parameter as the receiver splits an opened query string: the text
// between two "&", its name up to the first "=".
struct Part {
    const char *start;
    std::size_t len;
    std::size_t nameLen;
    bool hasValue;
};

template <typename Visit>
void forEachPart(const char *text, std::size_t len, Visit visit) noexcept {
    std::size_t at = 0;
    std::size_t index = 0;
    for (;;) {
        const char *amp = static_cast<const char *>(std::memchr(text + at, '&', len - at));
        const std::size_t end = amp != nullptr ? static_cast<std::size_t>(amp - text) : len;
        const char *start = text + at;
        const char *eq = static_cast<const char *>(std::memchr(start, '=', end - at));
        Part part{start, end - at, eq != nullptr ? static_cast<std::size_t>(eq - start) : end - at,
                  eq != nullptr};
        visit(part, index++, at);
        if (amp == nullptr) return;
        at = end + 1;
    }
}

bool named(const Part &part, const char *name) noexcept {
    return part.nameLen == 3 && std::memcmp(part.start, name, 3) == 0;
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
    std::size_t n = 0;
    forEachPart(text, len, [&](const Part &part, std::size_t, std::size_t) {
        if (named(part, "EXP") || named(part, "MAC")) ++n;
    });
    return n;
}

Trailer readTrailer(const char *text, std::size_t len, bool tagAllowed) noexcept {
    Trailer t;
    std::size_t parts = 0, macs = 0, exps = 0, macIndex = 0, expIndex = 0, macOffset = 0;
    Part mac{}, exp{};
    forEachPart(text, len, [&](const Part &part, std::size_t index, std::size_t offset) {
        ++parts;
        if (named(part, "MAC")) {
            ++macs;
            mac = part;
            macIndex = index;
            macOffset = offset;
        } else if (named(part, "EXP")) {
            ++exps;
            exp = part;
            expIndex = index;
        }
    });
    t.names = macs + exps;
    const std::size_t last = parts - 1;
    if (macs > 0) {
        if (!tagAllowed || macs > 1 || macIndex != last || macIndex == 0 || !mac.hasValue ||
            !isTagDigits(mac.start + 4, mac.len - 4)) {
            t.reason = DRELO_REASON_TAG_MALFORMED;
            return t;
        }
        t.hasTag = true;
        t.tagAt = macOffset - 1;
    }
    if (exps > 0) {
        const std::size_t expected = t.hasTag ? last - 1 : last;
        if (exps > 1 || expIndex != expected || !exp.hasValue ||
            !readExpValue(exp.start + 4, exp.len - 4, &t.exp)) {
            t.reason = DRELO_REASON_EXP_MALFORMED;
            return t;
        }
        t.hasExp = true;
    }
    return t;
}

}  // namespace drelo::api
