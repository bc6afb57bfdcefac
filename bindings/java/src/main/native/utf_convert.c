#include "utf_convert.h"

#include <string.h>

size_t utf16_to_utf8(const uint16_t *units, size_t n, char *out, enum lone_surrogate policy,
                     size_t *bad_index) {
    unsigned char *o = (unsigned char *)out;
    size_t i = 0;
    while (i < n) {
        const uint32_t u = units[i];
        if (u < 0x80) {
            *o++ = (unsigned char)u;
            i++;
        } else if (u < 0x800) {
            *o++ = (unsigned char)(0xC0 | (u >> 6));
            *o++ = (unsigned char)(0x80 | (u & 0x3F));
            i++;
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            const uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            *o++ = (unsigned char)(0xF0 | (c >> 18));
            *o++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            *o++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
            i += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (policy == LONE_SURROGATE_REFUSED) {
                *bad_index = i;
                return (size_t)-1;
            }
            *o++ = 0;
            i++;
        } else {
            *o++ = (unsigned char)(0xE0 | (u >> 12));
            *o++ = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
            *o++ = (unsigned char)(0x80 | (u & 0x3F));
            i++;
        }
    }
    return (size_t)(o - (unsigned char *)out);
}

/* The number of bytes of the well-formed sequence starting at t (at most
 * len bytes), with its code point in *cp; 0 when t starts an ill-formed
 * sequence, whose maximal part is *bad bytes long (at least 1). */
static size_t sequence(const unsigned char *t, size_t len, uint32_t *cp, size_t *bad) {
    const unsigned char b = t[0];
    size_t need;
    uint32_t c;
    unsigned char lo = 0x80, hi = 0xBF; /* the range of the second byte */
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        c = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F; /* no surrogates */
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        c = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    for (size_t k = 1; k < need; k++) {
        const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
        if (k >= len || t[k] < low || t[k] > high) {
            *bad = k;
            return 0;
        }
        c = (c << 6) | (t[k] & 0x3F);
    }
    *cp = c;
    return need;
}

size_t utf8_to_utf16(const unsigned char *text, size_t len, uint16_t *out) {
    size_t i = 0, n = 0;
    while (i < len) {
        if (text[i] < 0x80) {
            out[n++] = text[i++];
            continue;
        }
        uint32_t c = 0;
        size_t bad = 0;
        const size_t used = sequence(text + i, len - i, &c, &bad);
        if (used == 0) {
            out[n++] = 0xFFFD;
            i += bad;
        } else if (c >= 0x10000) {
            out[n++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
            i += used;
        } else {
            out[n++] = (uint16_t)c;
            i += used;
        }
    }
    return n;
}

int is_ascii(const char *text, size_t len) {
    size_t i = 0;
    uint64_t any = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        any |= word;
    }
    for (; i < len; i++) any |= (unsigned char)text[i];
    return (any & 0x8080808080808080u) == 0;
}
