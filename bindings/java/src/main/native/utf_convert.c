/*
 * Turns UTF-16 units into UTF-8 in one pass, and separately tests bytes for plain ASCII without a
 * '?'. The two functions share no state and allocate nothing. With SSE2 the test takes blocks
 * first and leaves the tail to a byte loop, which does all the work elsewhere.
 */
#include "utf_convert.h"

#include <string.h>
#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

/* A single unit gives at most 3 bytes and a pair gives 4 for its two units, hence the 3 * n bound.
   No terminator is added. */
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
            /* D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. */
            const uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            *o++ = (unsigned char)(0xF0 | (c >> 18));
            *o++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            *o++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *o++ = (unsigned char)(0x80 | (c & 0x3F));
            i += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            /* Also reached by a high surrogate at the very end. On refusal, out already holds the
               units before it. */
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

#if defined(__SSE2__)
/* Bit 7 of each byte set for a byte from 0x80 and for a '?'. */
static __m128i flagged16(const char *at, __m128i question) {
    const __m128i v = _mm_loadu_si128((const __m128i *)(const void *)at);
    /* A match compares to 0xFF, so it sets bit 7 too. */
    return _mm_or_si128(v, _mm_cmpeq_epi8(v, question));
}
#endif

/* 64 bytes at a time, in two chains: most texts here are a few hundred
 * ASCII bytes. */
int is_ascii_without_question_mark(const char *text, size_t len) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i question = _mm_set1_epi8('?');
    __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
    for (; i + 64 <= len; i += 64) {
        a = _mm_or_si128(
            a, _mm_or_si128(flagged16(text + i, question), flagged16(text + i + 16, question)));
        b = _mm_or_si128(b, _mm_or_si128(flagged16(text + i + 32, question),
                                         flagged16(text + i + 48, question)));
    }
    for (; i + 16 <= len; i += 16) a = _mm_or_si128(a, flagged16(text + i, question));
    /* Flags only accumulate above, so one test covers every block; of 150 bytes, 6 remain. */
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) return 0;
#endif
    for (; i < len; i++) {
        /* Where char is signed, an uncast 0xC3 would be negative and pass as ASCII. */
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x80 || c == '?') return 0;
    }
    return 1;
}
