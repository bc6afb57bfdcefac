/* Argument conversion (see values.h). */
#include "values.h"

#include <limits.h>
#include <ruby/encoding.h>
#include <string.h>

/* The message names the class of v, not its contents. */
void rd_raise_not_text(VALUE v, const char *what) {
    rb_enc_raise(rb_utf8_encoding(), rb_eTypeError, "%s must be a String, not %s", what,
                 rb_obj_classname(v));
}

/* C ends a path at its first NUL, so "a\0b" would otherwise be opened as "a". */
void rd_raise_nul_in_path(const char *what) {
    rb_enc_raise(rb_utf8_encoding(), rb_eArgError, "%s holds a NUL byte", what);
}

/* The String of a path object other than a String. */
VALUE rd_to_path(VALUE v, const char *what) {
    if (!rb_respond_to(v, rb_intern("to_path")))
        rb_enc_raise(rb_utf8_encoding(), rb_eTypeError, "%s must be a String or a path, not %s",
                     what, rb_obj_classname(v));
    /* The result of to_path goes through rd_text, as it need not be a String. */
    return rd_text(rb_funcall(v, rb_intern("to_path"), 0), what);
}

/* capacity is the size of the whole list, not the count so far, so that all entries of one list
   land in the same place, stack or holder. */
static void add_dir(rd_dirs *d, VALUE dir, long capacity) {
    if (NIL_P(dir))
        rb_enc_raise(rb_utf8_encoding(), rb_eTypeError,
                     "a key directory must be a String, not nil");
    if (capacity <= RD_STACK_DIRS) {
        d->stack[d->count] = dir;
    } else {
        /* A holder that is not nil tells rd_dir_at where to look. Callers must keep it alive while
           they use the strings. */
        if (NIL_P(d->holder)) d->holder = rb_ary_new_capa(capacity);
        rb_ary_push(d->holder, dir);
    }
    d->count++;
    /* Counts each terminator: "ab" and "cde" give 3 + 4 = 7, the room put_dirs takes for copies
       laid side by side. */
    d->text_len += (size_t)RSTRING_LEN(dir) + 1;
}

void rd_gather_dirs(rd_dirs *d, VALUE v) {
    d->holder = Qnil;
    d->count = 0;
    d->text_len = 0;
    /* nil means no directories and leaves count at 0, while an empty Array is an error. */
    if (NIL_P(v)) return;
    if (!RB_TYPE_P(v, T_ARRAY)) {
        add_dir(d, rd_path(v, "key_dir"), 1);
        return;
    }
    if (RARRAY_LEN(v) == 0)
        rb_enc_raise(rb_utf8_encoding(), rb_eArgError, "the list of key directories is empty");
    /* The entries there are now, no more (a to_path may change the Array):
     * the stack holds them all when they fit. */
    const long capacity = RARRAY_LEN(v);
    /* The length is read again on each pass, because a to_path may also shrink the Array. */
    for (long i = 0; i < capacity && i < RARRAY_LEN(v); i++)
        add_dir(d, rd_path(RARRAY_AREF(v, i), "a key directory"), capacity);
}

/* i must be below d->count; the stack is read without a check. */
VALUE rd_dir_at(const rd_dirs *d, long i) {
    return NIL_P(d->holder) ? d->stack[i] : RARRAY_AREF(d->holder, i);
}

/* A Bignum (clamped), or TypeError. */
long long rd_big_integer(VALUE v, const char *what) {
    /* A Fixnum is refused here too, so it must be converted before this call. */
    if (!RB_TYPE_P(v, T_BIGNUM))
        rb_enc_raise(rb_utf8_encoding(), rb_eTypeError, "%s must be an Integer, not %s", what,
                     rb_obj_classname(v));
    long long n = 0;
    const int overflow = rb_integer_pack(
        v, &n, 1, sizeof n, 0,
        INTEGER_PACK_LSWORD_FIRST | INTEGER_PACK_NATIVE_BYTE_ORDER | INTEGER_PACK_2COMP);
    if (overflow == 2) return LLONG_MAX;
    if (overflow == -2) return LLONG_MIN;
    return n;
}

long long rd_clock(VALUE v) {
    /* Drops the fraction of a second: a Time at 100.9 becomes 100. */
    if (rb_obj_is_kind_of(v, rb_cTime)) v = rb_funcall(v, rb_intern("to_i"), 0);
    return rd_integer(v, "now");
}

unsigned rd_modes(VALUE v) {
    /* Only nil gives an empty mask, since an empty list raises and each entry sets a bit. */
    if (NIL_P(v)) return 0;
    /* A Set, or any other Enumerable of Integers. */
    if (!RB_TYPE_P(v, T_ARRAY) && rb_obj_is_kind_of(v, rb_mEnumerable))
        v = rb_check_array_type(rb_funcall(v, rb_intern("to_a"), 0));
    /* nil here means that to_a did not give an Array. */
    if (NIL_P(v) || !RB_TYPE_P(v, T_ARRAY))
        rb_enc_raise(rb_utf8_encoding(), rb_eTypeError,
                     "modes must be an Array of Integers, not %s", rb_obj_classname(v));
    if (RARRAY_LEN(v) == 0)
        rb_enc_raise(rb_utf8_encoding(), rb_eArgError, "modes accepts no crypto mode");
    /* One bit for each mode: [1, 3] gives 2 | 8 = 10, and repeats change nothing. Modes such as -1
       or 40 set bit 31, which also keeps the shift within the width of the type. */
    unsigned bits = 0;
    for (long i = 0; i < RARRAY_LEN(v); i++) {
        const long long m = rd_integer(RARRAY_AREF(v, i), "a mode");
        /* A mode the library does not know stays one it refuses. */
        bits |= m >= 0 && m <= 31 ? 1u << m : 1u << 31;
    }
    return bits;
}
