/*
 * The token calls.  Each converts its arguments first (raising before any
 * C memory is held), puts the texts the library needs into one scratch
 * block, calls the library, makes the Ruby result, then wipes the block.
 * A decode's query string is written by the library straight into the
 * string it is returned in; an encoding's token, whose bound is many times
 * its size, goes through the block.
 *
 * The GVL is released for calls that may read a key file or that work on
 * RD_RELEASE_AT bytes or more; other Ruby threads may then change or move
 * the argument strings, so such a call works on copies in the scratch
 * block.  A shorter call without a key keeps the GVL (handing it over costs
 * more than the call) and reads the strings in place, the key directories
 * too (see put_path).
 */
#include "token_calls.h"

#include <ruby/encoding.h>
#include <string.h>

#include "dreloToken.h"
#include "errors.h"
#include "gvl.h"
#include "scratch.h"
#include "values.h"

#define RD_RELEASE_AT 2048

static VALUE cDecoded;
static VALUE str_verified, str_none, str_current, str_next, str_previous;

/* --------------------------------------------------------------- texts */

/* A path as a C string.  A call that keeps the GVL reads it in place when
 * Ruby keeps it terminated, as it keeps nearly every string
 * (StringValueCStr reads the byte after the text too): nothing can change
 * or move it before the library is done.  Else a terminated copy in s. */
static const char *put_path(rd_scratch *s, VALUE path, int in_place) {
    if (NIL_P(path)) return NULL;
    const size_t n = (size_t)RSTRING_LEN(path);
    if (in_place && RSTRING_PTR(path)[n] == '\0') return RSTRING_PTR(path);
    char *p = rd_scratch_take(s, n + 1);
    memcpy(p, RSTRING_PTR(path), n);
    p[n] = '\0';
    return p;
}

static const char *put_text(rd_scratch *s, VALUE text) {
    const size_t n = (size_t)RSTRING_LEN(text);
    char *p = rd_scratch_take(s, n);
    memcpy(p, RSTRING_PTR(text), n);
    return p;
}

static size_t path_size(VALUE path) {
    return NIL_P(path) ? 0 : RD_SCRATCH_SIZE((size_t)RSTRING_LEN(path) + 1);
}

/* The indexes of the two encodings a result can have.  Both are among
 * the few kept in a string's flags, which the macros read and write
 * directly. */
static int binary_index, utf8_index;

static int is_binary(VALUE text) { return RB_ENCODING_GET_INLINED(text) == binary_index; }

/* The encoding of a result string made just now. */
static void set_result_encoding(VALUE text, int binary) {
    if (!binary) RB_ENCODING_SET_INLINED(text, utf8_index);
}

/* Results larger than this and less than half used are copied into a
 * string of their size (and the first one wiped): a bound can be several
 * times the text. */
#define RD_SHRINK_AT (64 * 1024)

/* The result's string, made before the call with room for bound bytes (the
 * text and its terminator), so that the library writes straight into it:
 * no copy, and nothing that could raise between the call and the result.
 * Until it is returned only the C stack refers to it, which also keeps
 * the garbage collector from moving it while the GVL is released. */
static VALUE new_result(size_t bound, int binary) {
    VALUE text = rb_str_buf_new((long)bound);
    set_result_encoding(text, binary);
    return text;
}

static char *result_ptr(VALUE text) { return RSTRING_PTR(text); }

static VALUE exact_copy(VALUE arg) {
    const VALUE *a = (const VALUE *)arg;
    return rb_enc_str_new(RSTRING_PTR(a[0]), NUM2LONG(a[1]), rb_enc_get(a[0]));
}

/* The text the library wrote into the result's string; a large string
 * mostly unused is copied, and wiped whether the copy is made or raises. */
static VALUE finish_result(VALUE text, size_t len, size_t bound) {
    if (bound > RD_SHRINK_AT && len < bound / 2) {
        const VALUE args[2] = {text, LONG2NUM((long)len)};
        int state = 0;
        const VALUE exact = rb_protect(exact_copy, (VALUE)args, &state);
        rd_wipe(RSTRING_PTR(text), bound);
        if (state) rb_jump_tag(state);
        return exact;
    }
    rb_str_set_len(text, (long)len);
    return text;
}

typedef struct rd_text_args {
    const char *p;
    long n;
    int binary;
} rd_text_args;

static VALUE make_text(VALUE arg) {
    const rd_text_args *a = (const rd_text_args *)arg;
    const VALUE text = rb_str_new(a->p, a->n);
    set_result_encoding(text, a->binary);
    return text;
}

/* A string of the n bytes at p (binary, or UTF-8), after which s is wiped
 * and released, even when making the string raises. */
static VALUE copied_result(rd_scratch *s, const char *p, size_t n, int binary) {
    rd_text_args a = {p, (long)n, binary};
    int state = 0;
    const VALUE text = rb_protect(make_text, (VALUE)&a, &state);
    rd_scratch_close(s);
    if (state) rb_jump_tag(state);
    return text;
}

/* Raises the outcome of a failed call after wiping the result's string,
 * which may hold part of a text. */
NORETURN(static void fail(VALUE text, size_t bound, const drelo_error *e));
static void fail(VALUE text, size_t bound, const drelo_error *e) {
    rd_wipe(RSTRING_PTR(text), bound);
    rd_raise_outcome(e, Qnil);
}

static void open_scratch(rd_scratch *s, char *stack, size_t size) {
    if (!rd_scratch_open(s, stack, size)) rb_memerror();
}

/* --------------------------------------------------------------- encode */

typedef struct encode_call {
    drelo_encode_opts o;
    const char *query;
    size_t len;
    char *out;
    size_t out_len;
    int kind;
    drelo_error e;
} encode_call;

static void *encode_without_gvl(void *arg) {
    encode_call *c = arg;
    c->kind = drelo_encode(&c->o, c->query, c->len, c->out, &c->out_len, &c->e);
    return NULL;
}

static VALUE native_encode(VALUE self, VALUE query, VALUE mode, VALUE key_dir, VALUE key_ring,
                           VALUE expires_in, VALUE integrity, VALUE now) {
    (void)self;
    rd_text(query, "query");
    const VALUE dir = rd_path(key_dir, "key_dir"), ring = rd_path(key_ring, "key_ring");
    static const drelo_encode_opts init = DRELO_ENCODE_OPTS_INIT;
    encode_call c;
    c.o = init;
    c.o.mode = rd_mode(mode);
    if (!NIL_P(expires_in)) {
        c.o.has_lifetime = 1;
        c.o.lifetime = rd_integer(expires_in, "expires_in");
    }
    if (!NIL_P(now)) c.o.now = rd_clock(now);
    c.o.integrity = RTEST(integrity);
    c.len = (size_t)RSTRING_LEN(query);
    const int keyed =
        (!NIL_P(dir) || !NIL_P(ring)) && (c.o.mode != 0 || c.o.integrity || c.o.has_lifetime);
    const int release = keyed || c.len >= RD_RELEASE_AT;
    size_t bound = drelo_encode_bound(&c.o, RSTRING_PTR(query), c.len);
    if (bound == 0) bound = 1; /* too long: the library says so */

    /* The token goes to the scratch block and is copied into a string of
     * its size: an encoding's bound is many times the token (the worst
     * case escapes every byte), too much to keep with the string. */
    _Alignas(16) char stack[RD_STACK_SCRATCH];
    rd_scratch s;
    open_scratch(&s, stack,
                 path_size(dir) + path_size(ring) + (release ? RD_SCRATCH_SIZE(c.len) : 0) +
                     RD_SCRATCH_SIZE(bound));
    c.o.key_dir = put_path(&s, dir, !release);
    c.o.key_ring = put_path(&s, ring, !release);
    c.query = release ? put_text(&s, query) : RSTRING_PTR(query);
    c.out = rd_scratch_take(&s, bound);
    c.out_len = bound;
    if (release)
        rd_without_gvl(encode_without_gvl, &c);
    else
        encode_without_gvl(&c);
    RB_GC_GUARD(query);
    if (c.kind != DRELO_OK) {
        rd_scratch_close(&s); /* all of the token's room: it may hold part of one */
        rd_raise_outcome(&c.e, Qnil);
    }
    /* The token is the last part taken: wiping its bytes and terminator
     * is enough, not its whole bound. */
    rd_scratch_written_to(&s, c.out + c.out_len + 1);
    return copied_result(&s, c.out, c.out_len, is_binary(query));
}

/* --------------------------------------------------------------- decode */

typedef struct decode_call {
    drelo_decode_opts o;
    const char *token;         /* decode */
    const drelo_param *params; /* decode_params */
    size_t len;                /* the token's length, or the parameters' count */
    char *out;
    size_t out_len;
    int mode;
    int kind;
    drelo_error e;
} decode_call;

static void *decode_without_gvl(void *arg) {
    decode_call *c = arg;
    c->kind = drelo_decode(&c->o, c->token, c->len, c->out, &c->out_len, &c->mode, &c->e);
    return NULL;
}

static void *decode_params_without_gvl(void *arg) {
    decode_call *c = arg;
    c->kind = drelo_decode_params(&c->o, c->params, c->len, c->out, &c->out_len, &c->mode, &c->e);
    return NULL;
}

/* The decode options but the key directories, which need the scratch
 * block. */
static void decode_options(decode_call *c, VALUE modes, VALUE require_expiry, VALUE leeway,
                           VALUE max_lifetime, VALUE require_integrity, VALUE now) {
    static const drelo_decode_opts init = DRELO_DECODE_OPTS_INIT;
    c->o = init;
    c->o.modes = rd_modes(modes);
    c->o.require_expiry = RTEST(require_expiry);
    c->o.require_integrity = RTEST(require_integrity);
    if (!NIL_P(leeway)) c->o.leeway = rd_integer(leeway, "leeway");
    if (!NIL_P(max_lifetime)) {
        c->o.has_max_lifetime = 1;
        c->o.max_lifetime = rd_integer(max_lifetime, "max_lifetime");
    }
    if (!NIL_P(now)) c->o.now = rd_clock(now);
}

static size_t dirs_size(const rd_dirs *d) {
    return d->count == 0 ? 0
                         : RD_SCRATCH_SIZE((size_t)d->count * sizeof(const char *)) +
                               RD_SCRATCH_SIZE(d->text_len);
}

/* The key directories' list in s, each text as put_path puts it (the
 * copies side by side in s). */
static void put_dirs(rd_scratch *s, const rd_dirs *d, drelo_decode_opts *o, int in_place) {
    if (d->count == 0) return;
    const char **list = rd_scratch_take(s, (size_t)d->count * sizeof *list);
    char *text = rd_scratch_take(s, d->text_len);
    for (long i = 0; i < d->count; i++) {
        const VALUE dir = rd_dir_at(d, i);
        const size_t n = (size_t)RSTRING_LEN(dir);
        if (in_place && RSTRING_PTR(dir)[n] == '\0') {
            list[i] = RSTRING_PTR(dir);
            continue;
        }
        memcpy(text, RSTRING_PTR(dir), n);
        text[n] = '\0';
        list[i] = text;
        text += n + 1;
    }
    o->key_dirs = list;
    o->key_dir_count = (size_t)d->count;
}

/* Whether opening a short token may read a key file: a token that says
 * CRYPTO=1, or CRYPTO=3 with a DATA part (mode 0 and tokens that name no
 * mode are read without a key, or refused). */
static int may_need_key(const char *token, size_t len) {
    static const char name[] = "CRYPTO=";
    const size_t n = sizeof name - 1;
    for (const char *p = token, *end = token + len; (size_t)(end - p) > n;) {
        const char *at = memchr(p, 'C', (size_t)(end - p) - n);
        if (at == NULL) return 0;
        if (memcmp(at, name, n) == 0) {
            const char mode = at[n];
            return mode == '1' || (mode == '3' && memmem(token, len, "DATA=", 5) != NULL);
        }
        p = at + 1;
    }
    return 0;
}

static VALUE decoded_result(VALUE text, size_t bound, const decode_call *c) {
    const drelo_error *e = &c->e;
    const VALUE query = finish_result(text, c->out_len, bound);
    /* Filled in place: rb_struct_new goes through Struct#initialize. */
    const VALUE decoded = rb_struct_alloc_noinit(cDecoded);
    RSTRUCT_SET(decoded, 0, query);
    RSTRUCT_SET(decoded, 1, INT2FIX(c->mode));
    if (e->expires_at != 0) RSTRUCT_SET(decoded, 2, LL2NUM(e->expires_at));
    RSTRUCT_SET(decoded, 3, e->integrity ? str_verified : str_none);
    if (e->key_dir >= 0) RSTRUCT_SET(decoded, 4, INT2FIX(e->key_dir));
    switch (e->key_stage) {
    case DRELO_STAGE_CURRENT: RSTRUCT_SET(decoded, 5, str_current); break;
    case DRELO_STAGE_NEXT: RSTRUCT_SET(decoded, 5, str_next); break;
    case DRELO_STAGE_PREVIOUS: RSTRUCT_SET(decoded, 5, str_previous); break;
    default: break;
    }
    return decoded;
}

static VALUE native_decode(VALUE self, VALUE token, VALUE key_dir, VALUE key_ring, VALUE modes,
                           VALUE require_expiry, VALUE leeway, VALUE max_lifetime,
                           VALUE require_integrity, VALUE now) {
    (void)self;
    rd_text(token, "token");
    rd_dirs dirs;
    rd_gather_dirs(&dirs, key_dir);
    const VALUE ring = rd_path(key_ring, "key_ring");
    decode_call c;
    decode_options(&c, modes, require_expiry, leeway, max_lifetime, require_integrity, now);
    c.len = (size_t)RSTRING_LEN(token);
    const int keys = dirs.count > 0 || !NIL_P(ring);
    const int release = c.len >= RD_RELEASE_AT || (keys && may_need_key(RSTRING_PTR(token), c.len));
    size_t bound = drelo_decode_bound(c.len);
    if (bound == 0) bound = 1;
    const VALUE query = new_result(bound, is_binary(token));

    _Alignas(16) char stack[RD_STACK_SCRATCH];
    rd_scratch s;
    open_scratch(&s, stack,
                 dirs_size(&dirs) + path_size(ring) + (release ? RD_SCRATCH_SIZE(c.len) : 0));
    put_dirs(&s, &dirs, &c.o, !release);
    c.o.key_ring = put_path(&s, ring, !release);
    c.token = release ? put_text(&s, token) : RSTRING_PTR(token);
    c.out = result_ptr(query);
    c.out_len = bound;
    c.mode = -1;
    if (release)
        rd_without_gvl(decode_without_gvl, &c);
    else
        decode_without_gvl(&c);
    rd_scratch_close(&s);
    RB_GC_GUARD(token);
    RB_GC_GUARD(dirs.holder);
    if (c.kind != DRELO_OK) fail(query, bound, &c.e);
    return decoded_result(query, bound, &c);
}

typedef struct rd_result_args {
    size_t bound;
    int binary;
} rd_result_args;

static VALUE new_params_result(VALUE arg) {
    const rd_result_args *a = (const rd_result_args *)arg;
    return new_result(a->bound, a->binary);
}

/* texts: a flat Array [name, value, name, value, ...] of Strings, as
 * lib/drelocrypt.rb makes it of a Hash or an Array of pairs.  The result
 * is binary when every text is binary, else UTF-8. */
static VALUE native_decode_params(VALUE self, VALUE texts, VALUE key_dir, VALUE key_ring,
                                  VALUE modes, VALUE require_expiry, VALUE leeway,
                                  VALUE max_lifetime, VALUE require_integrity, VALUE now) {
    (void)self;
    Check_Type(texts, T_ARRAY);
    /* The texts are taken from a frozen copy of the Array, checked first. */
    texts = rb_ary_freeze(rb_ary_dup(texts));
    const long n = RARRAY_LEN(texts) / 2 * 2;
    size_t text_size = 0;
    int binary = 1;
    for (long i = 0; i < n; i++) {
        const VALUE t = rd_text(RARRAY_AREF(texts, i), "a parameter name or value");
        text_size += RD_SCRATCH_SIZE((size_t)RSTRING_LEN(t));
        binary = binary && is_binary(t);
    }
    rd_dirs dirs;
    rd_gather_dirs(&dirs, key_dir);
    const VALUE ring = rd_path(key_ring, "key_ring");
    decode_call c;
    decode_options(&c, modes, require_expiry, leeway, max_lifetime, require_integrity, now);
    c.len = (size_t)(n / 2);
    const int release = text_size >= RD_RELEASE_AT || dirs.count > 0 || !NIL_P(ring);

    _Alignas(16) char stack[RD_STACK_SCRATCH];
    rd_scratch s;
    /* The bound needs the parameters, which need the block: they are laid
     * out first, the bound's room is added after. */
    const size_t param_size = RD_SCRATCH_SIZE(c.len * sizeof(drelo_param));
    open_scratch(&s, stack, param_size + text_size + dirs_size(&dirs) + path_size(ring));
    drelo_param *params = rd_scratch_take(&s, c.len * sizeof *params);
    for (size_t i = 0; i < c.len; i++) {
        const VALUE name = RARRAY_AREF(texts, 2 * (long)i),
                    value = RARRAY_AREF(texts, 2 * (long)i + 1);
        params[i].name = put_text(&s, name);
        params[i].name_len = (size_t)RSTRING_LEN(name);
        params[i].value = put_text(&s, value);
        params[i].value_len = (size_t)RSTRING_LEN(value);
    }
    /* Copies: the result's string is made after these (a collection may
     * run then), and the GVL is released whenever there are keys. */
    put_dirs(&s, &dirs, &c.o, 0);
    c.o.key_ring = put_path(&s, ring, 0);
    size_t bound = drelo_decode_params_bound(params, c.len);
    if (bound == 0) bound = 1;
    /* The result's string: s must be closed if making it raises. */
    int state = 0;
    const VALUE query =
        rb_protect(new_params_result, (VALUE) & (rd_result_args){bound, binary}, &state);
    if (state) {
        rd_scratch_close(&s);
        rb_jump_tag(state);
    }
    c.params = params;
    c.out = result_ptr(query);
    c.out_len = bound;
    c.mode = -1;
    if (release)
        rd_without_gvl(decode_params_without_gvl, &c);
    else
        decode_params_without_gvl(&c);
    rd_scratch_close(&s);
    RB_GC_GUARD(texts);
    RB_GC_GUARD(dirs.holder);
    if (c.kind != DRELO_OK) fail(query, bound, &c.e);
    return decoded_result(query, bound, &c);
}

void rd_define_token_calls(VALUE native, VALUE decoded_class) {
    binary_index = rb_ascii8bit_encindex();
    utf8_index = rb_utf8_encindex();
    cDecoded = decoded_class;
    rb_gc_register_mark_object(cDecoded);
    str_verified = rb_obj_freeze(rb_str_new_cstr("verified"));
    str_none = rb_obj_freeze(rb_str_new_cstr("none"));
    str_current = rb_obj_freeze(rb_str_new_cstr(drelo_key_stage_name(DRELO_STAGE_CURRENT)));
    str_next = rb_obj_freeze(rb_str_new_cstr(drelo_key_stage_name(DRELO_STAGE_NEXT)));
    str_previous = rb_obj_freeze(rb_str_new_cstr(drelo_key_stage_name(DRELO_STAGE_PREVIOUS)));
    rb_gc_register_mark_object(str_verified);
    rb_gc_register_mark_object(str_none);
    rb_gc_register_mark_object(str_current);
    rb_gc_register_mark_object(str_next);
    rb_gc_register_mark_object(str_previous);
    rb_define_singleton_method(native, "encode", native_encode, 7);
    rb_define_singleton_method(native, "decode", native_decode, 9);
    rb_define_singleton_method(native, "decode_params", native_decode_params, 9);
}
