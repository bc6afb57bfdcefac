// Query-string toolkit.  Tokens built with these functions must match the
// ones existing peers build and open byte for byte, so the escaping scheme
// keeps its peculiarities: only upper-case escapes decode as intended, a line
// feed travels as "%0D%0A", and any "%XY" decodes by char2hex arithmetic even
// when X or Y is not a hexadecimal digit.
#include "querystring.hpp"

#include <climits>
#include <cstdint>
#include <cstring>

#include "dreloCrypt.h"

namespace drelo {

namespace {

// Letters and digits of ASCII only; the C library's isalnum would depend on
// the locale and is undefined for negative char values.
inline bool staysAsIs(unsigned char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char kLineFeedEscape[] = "%0D%0A";
constexpr std::size_t kLineFeedEscapeLen = sizeof kLineFeedEscape - 1;

// Length of the len bytes at s once escaped.
std::size_t escapedLength(const char *s, std::size_t len) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (staysAsIs(c) || c == ' ')
            n += 1;
        else if (c == '\n')
            n += kLineFeedEscapeLen;
        else
            n += 3;
    }
    return n;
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
inline bool changesWhenUnescaped(char c) noexcept {
    return c == '%' || c == '+';
}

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

}  // namespace

int char2hex(char c) noexcept {
    const int v = static_cast<signed char>(c);
    return (v >= '0' && v <= '9') ? v - '0' : v - 55;
}

char hex2char(unsigned v) noexcept {
    return static_cast<char>(v <= 9 ? v + '0' : v + 55);
}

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

ScratchBuffer formatUrl(const char *s, NameForm names) noexcept {
    if (s == nullptr) return ScratchBuffer();
    const std::size_t len = std::strlen(s);
    std::size_t lineFeeds = 0;
    for (const char *p = std::strchr(s, '\n'); p != nullptr; p = std::strchr(p + 1, '\n'))
        ++lineFeeds;

    // Worst case: every byte escaped to three, every line feed to six, and a
    // terminator.  A name byte takes at most three, '=' and '&' one each, so
    // this bounds every write below.
    if (len > (SIZE_MAX - 1) / 6) return ScratchBuffer();
    ScratchBuffer result(len * 3 + lineFeeds * 3 + 1);
    if (!result.ok()) return result;
    ScratchBuffer work(len + 1);
    if (!work.ok()) return ScratchBuffer();

    char *copy = work.chars();
    std::memcpy(copy, s, len + 1);
    rtrim(copy);

    // The result buffer is zero-filled, so what has been written so far is
    // always terminated.
    char *out = result.chars();
    const char *pos = copy;
    for (;;) {
        const char *eq = std::strchr(pos, '=');
        // A trailing part without '=' is dropped.
        if (eq == nullptr) break;
        // The name, in the form asked for (writeName); a part without '='
        // before it stays glued to it together with its '&'.
        out += writeName(out, pos, static_cast<std::size_t>(eq - pos), names);
        *out++ = '=';

        const char *value = eq + 1;
        const std::size_t valueLen = std::strcspn(value, "&");
        std::memcpy(out, value, valueLen);
        out += escapeInPlace(out, valueLen);

        if (value[valueLen] != '&') break;
        *out++ = '&';
        pos = value + valueLen + 1;
    }
    *out = '\0';
    return result;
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

void reformatUrl(char *s) noexcept {
    if (s == nullptr) return;
    // Read and write positions walk the text together; the result is never
    // longer, so writing never overtakes reading.  The walk runs to the
    // original terminator even when an escape produced a NUL, and a '%' is
    // decoded only when two bytes before the terminator follow it.
    std::size_t w = 0;
    std::size_t r = 0;
    while (s[r] != '\0') {
        const char c = s[r];
        if (c == '+') {
            s[w++] = ' ';
            r += 1;
        } else if (std::strncmp(s + r, kLineFeedEscape, kLineFeedEscapeLen) == 0) {
            s[w++] = '\n';
            r += kLineFeedEscapeLen;
        } else if (c == '%' && s[r + 1] != '\0' && s[r + 2] != '\0') {
            const int v = char2hex(s[r + 1]) * 16 + char2hex(s[r + 2]);
            s[w++] = static_cast<char>(static_cast<unsigned char>(v & 0xFF));
            r += 3;
        } else {
            s[w++] = c;
            r += 1;
        }
    }
    s[w] = '\0';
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
