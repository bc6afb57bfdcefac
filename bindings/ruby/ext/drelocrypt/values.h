/* Ruby arguments as the library takes them; each raises TypeError or
 * ArgumentError for what it cannot take, before any C memory is held. */
#ifndef DRELOCRYPT_RUBY_VALUES_H
#define DRELOCRYPT_RUBY_VALUES_H

#include <ruby.h>

/* v itself when it is a String, else TypeError naming what. */
VALUE rd_text(VALUE v, const char *what);

/* A path: a String or an object with to_path (Pathname), holding no NUL
 * byte; nil stays nil. */
VALUE rd_path(VALUE v, const char *what);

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
long long rd_integer(VALUE v, const char *what);
long long rd_clock(VALUE v);

/* A crypto mode argument: values outside int become one the library
 * refuses. */
int rd_mode(VALUE v);

/* The modes option: nil, or a non-empty Array (or other Enumerable) of
 * Integers, as DRELO_MODE bits. */
unsigned rd_modes(VALUE v);

#endif
