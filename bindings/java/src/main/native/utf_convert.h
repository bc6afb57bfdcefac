/*
 * utf_convert.h - Java's UTF-16 strings as the library's UTF-8 texts.
 */
#ifndef DRELO_JNI_UTF_CONVERT_H
#define DRELO_JNI_UTF_CONVERT_H

#include <stddef.h>
#include <stdint.h>

/* What utf16_to_utf8 makes of a surrogate without its partner. */
enum lone_surrogate {
    LONE_SURROGATE_REFUSED, /* stop: the text is not UTF-16 */
    LONE_SURROGATE_AS_NUL   /* a NUL byte, which makes any token invalid */
};

/* Writes the UTF-8 form of n UTF-16 units to out (room for 3 * n bytes)
 * and returns its length; returns (size_t)-1 with *bad_index set to the
 * unit's index when a lone surrogate is refused. */
size_t utf16_to_utf8(const uint16_t *units, size_t n, char *out, enum lone_surrogate policy,
                     size_t *bad_index);

/* 1 when each of the len bytes is below 0x80 and none is '?'. */
int is_ascii_without_question_mark(const char *text, size_t len);

#endif /* DRELO_JNI_UTF_CONVERT_H */
