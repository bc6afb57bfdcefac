/* Ruby arguments as the library takes them; each raises TypeError or
 * ArgumentError for what it cannot take, before any C memory is held.
 * What every call meets (a String, nil, a Fixnum) is inline; the rest and
 * the raising are in values.c. */
#ifndef DRELOCRYPT_RUBY_VALUES_H
#define DRELOCRYPT_RUBY_VALUES_H

#include <ruby.h>
#include <limits.h>
#include <string.h>

/* The out-of-line parts of the conversions below. */
NORETURN(void rd_raise_not_text(VALUE v, const char *what));
NORETURN(void rd_raise_nul_in_path(const char *what));
VALUE rd_to_path(VALUE v, const char *what);
long long rd_big_integer(VALUE v, const char *what);

/* v itself when it is a String, else TypeError naming what. */
static inline VALUE rd_text(VALUE v, const char *what) {
    if (!RB_TYPE_P(v, T_STRING)) rd_raise_not_text(v, what);
    return v;
}

/* A path: a String or an object with to_path (Pathname), holding no NUL
 * byte; nil stays nil. */
static inline VALUE rd_path(VALUE v, const char *what) {
    if (NIL_P(v)) return Qnil;
    if (!RB_TYPE_P(v, T_STRING)) v = rd_to_path(v, what);
    if (memchr(RSTRING_PTR(v), 0, (size_t)RSTRING_LEN(v)) != NULL) rd_raise_nul_in_path(what);
    return v;
}

/* The key directories of a decode (nil, one path or a non-empty Array of
 * paths),
 * each checked as a path and kept here, so that what is copied later is
 * what was checked: on the stack for a few, in a Ruby Array for more. */
#define RD_STACK_DIRS 8
typedef struct rd_dirs {
    VALUE stack[RD_STACK_DIRS];
    VALUE holder; /* the Array holding them when there are more */
    long count;
    size_t text_len; /* their bytes with a terminator each */
} rd_dirs;

void rd_gather_dirs(rd_dirs *d, VALUE v);
VALUE rd_dir_at(const rd_dirs *d, long i);

/* An Integer as a long long, clamped to its range (the library then
 * refuses what is out of its own); TypeError for anything else.  now also
 * takes a Time. */
static inline long long rd_integer(VALUE v, const char *what) {
    return FIXNUM_P(v) ? FIX2LONG(v) : rd_big_integer(v, what);
}
long long rd_clock(VALUE v);

/* A crypto mode argument: values outside int become one the library
 * refuses. */
static inline int rd_mode(VALUE v) {
    const long long m = rd_integer(v, "mode");
    return m < INT_MIN || m > INT_MAX ? INT_MAX : (int)m;
}

/* The modes option: nil, or a non-empty Array (or other Enumerable) of
 * Integers, as DRELO_MODE bits. */
unsigned rd_modes(VALUE v);

#endif
