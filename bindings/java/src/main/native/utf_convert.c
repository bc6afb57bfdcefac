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

int is_ascii(const char *text, size_t len) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        any |= word;
    }
    for (; i < len; i++) any |= (unsigned char)text[i];
    return (any & 0x8080808080808080u) == 0;
}
