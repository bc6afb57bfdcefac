// Query-string toolkit.  Tokens built with these functions must match the
// ones existing peers build and open byte for byte, so the escaping scheme
// keeps its peculiarities: only upper-case escapes decode as intended, a line
// feed travels as "%0D%0A", and any "%XY" decodes by char2hex arithmetic even
// when X or Y is not a hexadecimal digit.
#include "querystring.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "byte_scan.hpp"
#include "dreloCrypt.h"

namespace drelo {

namespace {

// Letters and digits of ASCII only; the C library's isalnum would depend on
// the locale and is undefined for negative char values.
constexpr bool staysAsIs(unsigned char c) noexcept { return isAsciiAlnum(c); }

constexpr char kLineFeedEscape[] = "%0D%0A";
constexpr std::size_t kLineFeedEscapeLen = sizeof kLineFeedEscape - 1;

// Length of the len bytes at s once escaped: one character each for
// letters, digits and the blank (which becomes '+'), six for the line feed,
// three for every other byte.  Free of branches and summed in 32 bits per
// block, so that it vectorises.
std::size_t escapedLength(const char *s, std::size_t len) noexcept {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::size_t total = len;
    while (len > 0) {
        const std::size_t n = len < kBlock ? len : kBlock;
        std::uint32_t extra = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            const std::uint32_t single = staysAsIs(c) | (c == ' ');
            extra += 2u * (1u - single) + 3u * (c == '\n');
        }
        total += extra;
        s += n;
        len -= n;
    }
    return total;
}

// Escapes the len bytes at s in place and terminates them; s must have room
// for the escaped length plus the terminator.  Filling from the end lets
// every byte be read before anything is written over it (the write position
// never falls behind the read position), in one pass instead of moving the
// tail once per escaped byte.  Returns the escaped length.
std::size_t escapeInPlace(char *s, std::size_t len) noexcept {
    const std::size_t total = escapedLength(s, len);
    std::size_t w = total;
    s[w] = '\0';
    for (std::size_t r = len; r-- > 0;) {
        const unsigned char c = static_cast<unsigned char>(s[r]);
        if (staysAsIs(c)) {
            s[--w] = static_cast<char>(c);
        } else if (c == ' ') {
            s[--w] = '+';
        } else if (c == '\n') {
            w -= kLineFeedEscapeLen;
            std::memcpy(s + w, kLineFeedEscape, kLineFeedEscapeLen);
        } else {
            s[--w] = hex2char(c & 15U);
            s[--w] = hex2char(c >> 4);
            s[--w] = '%';
        }
    }
    return total;
}

// A byte that the receiver's unescaping would take as the start of an
// escape or as a blank if it stood literally in a name.
inline bool changesWhenUnescaped(char c) noexcept { return c == '%' || c == '+'; }

// Writes the name of len bytes at name to out in the given form and returns
// the number of bytes written (at most three per byte).
std::size_t writeName(char *out, const char *name, std::size_t len, NameForm form) noexcept {
    if (form == NameForm::AsWritten) {
        std::memcpy(out, name, len);
        return len;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = name[i];
        if (changesWhenUnescaped(c)) {
            const unsigned v = static_cast<unsigned char>(c);
            out[n++] = '%';
            out[n++] = hex2char(v >> 4);
            out[n++] = hex2char(v & 15U);
        } else {
            out[n++] = c;
        }
    }
    return n;
}

// Length of the name of len bytes at name once written in the given form.
std::size_t nameLength(const char *name, std::size_t len, NameForm form) noexcept {
    if (form == NameForm::AsWritten) return len;
    std::size_t n = len;
    for (std::size_t i = 0; i < len; ++i)
        if (changesWhenUnescaped(name[i])) n += 2;
    return n;
}

// The one character a byte escapes to when it stays a single character
// (itself, or '+' for the blank), else 0.  A table instead of range tests:
// in random text the tests' branches are mispredicted on most bytes.
constexpr std::array<char, 256> kSingleCharEscape = [] {
    std::array<char, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const auto b = static_cast<unsigned char>(c);
        if (staysAsIs(b)) t[c] = static_cast<char>(b);
    }
    t[' '] = '+';
    return t;
}();

// Writes the len bytes at src escaped to dst, front to back; dst holds
// escapedLength(src, len) bytes.  Returns that length.
std::size_t escapeTo(char *dst, const char *src, std::size_t len) noexcept {
    char *out = dst;
    for (std::size_t i = 0; i < len; ++i) {
        // Runs of letters, digits and blanks, the bulk of most texts, go a
        // window at a time.  The whole window is written even when the run
        // is shorter: the bytes behind the run are overwritten by what
        // follows, and the output still to come is at least as long as the
        // rest of the window (no byte escapes to nothing).
        while (len - i >= kScanWidth) {
            const std::size_t run = copyEscapeFreeWindow(out, src + i);
            out += run;
            i += run;
            if (run < kScanWidth) break;
        }
        if (i == len) break;
        const unsigned char c = static_cast<unsigned char>(src[i]);
        const char single = kSingleCharEscape[c];
        if (single != 0) {
            *out++ = single;
        } else if (c == '\n') {
            std::memcpy(out, kLineFeedEscape, kLineFeedEscapeLen);
            out += kLineFeedEscapeLen;
        } else {
            out[0] = '%';
            out[1] = hex2char(c >> 4);
            out[2] = hex2char(c & 15U);
            out += 3;
        }
    }
    return static_cast<std::size_t>(out - dst);
}

// First c in [from, end), or null.
const char *find(const char *from, const char *end, char c) noexcept {
    return static_cast<const char *>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

// The formatting walk over the first len bytes of s: each name in the
// given form (writeName) with its '=', each value escaped, '&' between
// parameters, a trailing part without '=' dropped.  Writes to out unless it
// is null; returns the length of the formatted text either way, so one walk
// sizes the buffer and the next fills it.
std::size_t formatParams(const char *s, std::size_t len, char *out, NameForm names) noexcept {
    const char *const end = s + len;
    const char *pos = s;
    std::size_t n = 0;
    for (;;) {
        const char *eq = find(pos, end, '=');
        // A trailing part without '=' is dropped.
        if (eq == nullptr) break;
        // The name, in the form asked for; a part without '=' before it
        // stays glued to it together with its '&'.
        const std::size_t nameLen = static_cast<std::size_t>(eq - pos);
        if (out != nullptr) {
            n += writeName(out + n, pos, nameLen, names);
            out[n] = '=';
        } else {
            n += nameLength(pos, nameLen, names);
        }
        n += 1;

        const char *value = eq + 1;
        const char *amp = find(value, end, '&');
        const std::size_t valueLen = static_cast<std::size_t>((amp != nullptr ? amp : end) - value);
        n += out != nullptr ? escapeTo(out + n, value, valueLen) : escapedLength(value, valueLen);

        if (amp == nullptr) break;
        if (out != nullptr) out[n] = '&';
        n += 1;
        pos = amp + 1;
    }
    return n;
}

}  // namespace

int char2hex(char c) noexcept {
    const int v = static_cast<signed char>(c);
    return (v >= '0' && v <= '9') ? v - '0' : v - 55;
}

char hex2char(unsigned v) noexcept { return static_cast<char>(v <= 9 ? v + '0' : v + 55); }

void rtrim(char *s) noexcept {
    if (s == nullptr) return;
    std::size_t len = std::strlen(s);
    while (len > 0 && s[len - 1] == ' ') --len;
    s[len] = '\0';
}

char *strrcpy(char *dst, const char *src) noexcept {
    // memmove copies as if through a temporary, which for a tail moving
    // towards the end is the same as copying the last byte first.
    std::memmove(dst, src, std::strlen(src) + 1);
    return dst;
}

char *urlencode(char *s) noexcept {
    if (s != nullptr) escapeInPlace(s, std::strlen(s));
    return s;
}

ScratchBuffer formatUrl(const char *s, NameForm names, std::size_t room) noexcept {
    if (s == nullptr) return ScratchBuffer();
    // Trailing blanks are cut.
    std::size_t len = std::strlen(s);
    while (len > 0 && s[len - 1] == ' ') --len;

    // Sized to what will be written: no slack to clear, fault in or wipe.
    const std::size_t formattedLen = formatParams(s, len, nullptr, names);
    if (room > SIZE_MAX - 1 - formattedLen) return ScratchBuffer();
    ScratchBuffer result(formattedLen + 1 + room);
    if (!result.ok()) return result;
    char *out = result.chars();
    formatParams(s, len, out, names);
    out[formattedLen] = '\0';
    return result;
}

std::size_t urlencodedLength(const char *s, std::size_t len) noexcept {
    return escapedLength(s, len);
}

std::size_t urlencodeTo(char *dst, const char *src, std::size_t len) noexcept {
    const std::size_t n = escapeTo(dst, src, len);
    dst[n] = '\0';
    return n;
}

bool namesChangeWhenUnescaped(const char *s) noexcept {
    if (s == nullptr) return false;
    // Most query strings hold neither byte anywhere; the search for them is
    // far cheaper than the walk.
    const std::size_t len = std::strlen(s);
    if (std::memchr(s, '%', len) == nullptr && std::memchr(s, '+', len) == nullptr) return false;
    // formatUrl's split in one pass: a name runs from the start, or from the
    // '&' that ends a value, to the next '='.  A '%' or '+' counts only once
    // that '=' comes: a trailing part without '=' is dropped.  (Trailing
    // blanks, which formatUrl cuts first, never belong to a name.)
    bool inName = true;
    bool pending = false;
    for (const char *p = s; *p != '\0'; ++p) {
        const char c = *p;
        if (inName) {
            if (c == '=') {
                if (pending) return true;
                inName = false;
            } else if (changesWhenUnescaped(c)) {
                pending = true;
            }
        } else if (c == '&') {
            inName = true;
        }
    }
    return false;
}

std::size_t reformatUrl(char *s) noexcept {
    if (s == nullptr) return 0;
    // Read and write positions walk the text together; the result is never
    // longer, so writing never overtakes reading.  The walk runs to the
    // original terminator even when an escape produced a NUL, and a '%' is
    // decoded only when two bytes before the terminator follow it.
    const std::size_t len = std::strlen(s);
    std::size_t w = 0;
    std::size_t r = 0;
    while (r < len) {
        // Runs without '%' go a window at a time, '+' turned into a blank
        // on the way.  The whole window is written back only where that
        // cannot overwrite bytes not yet read: when the run fills it, or
        // when writing trails reading by a window or more, as it soon does
        // (every escape widens the gap).
        while (len - r >= kScanWidth) {
            char window[kScanWidth];
            const std::size_t run = copyUnescapeFreeWindow(window, s + r);
            const bool whole = run == kScanWidth || r - w >= kScanWidth;
            std::memcpy(s + w, window, whole ? kScanWidth : run);
            w += run;
            r += run;
            if (run < kScanWidth) break;
        }
        if (r == len) break;

        const char c = s[r];
        if (c == '%') {
            if (len - r >= kLineFeedEscapeLen &&
                std::memcmp(s + r, kLineFeedEscape, kLineFeedEscapeLen) == 0) {
                s[w++] = '\n';
                r += kLineFeedEscapeLen;
            } else if (len - r > 2) {
                const int v = char2hex(s[r + 1]) * 16 + char2hex(s[r + 2]);
                s[w++] = static_cast<char>(static_cast<unsigned char>(v & 0xFF));
                r += 3;
            } else {
                s[w++] = c;
                r += 1;
            }
        } else {
            s[w++] = c == '+' ? ' ' : c;
            r += 1;
        }
    }
    s[w] = '\0';
    return w;
}

const char *zemFindParam(const char *url, const char *name) noexcept {
    if (url == nullptr || name == nullptr) return nullptr;
    const std::size_t nameLen = std::strlen(name);
    const char *pos = url;
    for (;;) {
        const char *hit = std::strstr(pos, name);
        if (hit == nullptr) return nullptr;
        // An occurrence names a parameter only at the start or after '&'.
        const bool startsParam = hit == url || hit[-1] == '&';
        if (startsParam && hit[nameLen] == '=') return hit + nameLen + 1;
        // Only an empty name can match at the terminator.
        if (hit[0] == '\0') return nullptr;
        // Go on after the occurrence; at least one byte on, so that an empty
        // name cannot stall the search.
        pos = hit + (nameLen > 0 ? nameLen : 1);
    }
}

char *zemFindParam(char *url, const char *name) noexcept {
    return const_cast<char *>(zemFindParam(static_cast<const char *>(url), name));
}

int zemGetParam(const char *url, const char *name, char *value, int maxLen) noexcept {
    if (url == nullptr || name == nullptr || value == nullptr) return UER_BADPARM;
    const char *found = zemFindParam(url, name);
    if (found == nullptr) return UER_BADURL;
    std::size_t len = std::strcspn(found, "&");
    const std::size_t limit = maxLen < 0 ? 0 : static_cast<std::size_t>(maxLen);
    if (len > limit) len = limit;
    std::memcpy(value, found, len);
    value[len] = '\0';
    return UER_OK;
}

int zemDelParam(char *url, const char *name) noexcept {
    if (url == nullptr || name == nullptr) return UER_BADPARM;
    char *found = zemFindParam(url, name);
    if (found == nullptr) return UER_BADURL;
    char *start = found - (std::strlen(name) + 1);
    char *end = found + std::strcspn(found, "&");
    if (*end == '&') {
        // Everything from the name through the '&' after the value goes.
        ++end;
    } else if (start != url) {
        // The last parameter takes the '&' before it along.
        --start;
    }
    std::memmove(start, end, std::strlen(end) + 1);
    return UER_OK;
}

}  // namespace drelo
