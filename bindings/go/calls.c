/* The Go binding's calls of libdrelotoken (see calls.h). */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include "calls.h"

#include <stdlib.h>
#include <string.h>

/* Key directory lists up to this length are pointed at from the stack. */
#define DG_STACK_DIRS 16
/* Parameter lists up to this length are described on the stack. */
#define DG_STACK_PARAMS 32

void dg_wipe(void *p, size_t n) {
    if (p != NULL && n > 0) explicit_bzero(p, n);
}

static void grow(dg_outcome *o, size_t needed) {
    memset(o, 0, sizeof *o);
    o->kind = DG_GROW;
    o->len = needed;
}

/* The outcome of a finished call: on failure out is wiped and receives the
 * message. */
static void finish(dg_outcome *o, int kind, const drelo_error *e, int mode, size_t len, char *out,
                   size_t out_cap) {
    o->kind = kind;
    o->code = e->code;
    o->reason = e->reason;
    o->key_dir = e->key_dir;
    o->key_stage = e->key_stage;
    o->integrity = e->integrity;
    o->mode = mode;
    o->expires_at = e->expires_at;
    o->expired_at = e->expired_at;
    o->len = len;
    if (kind != DRELO_OK) {
        dg_wipe(out, out_cap);
        size_t n = strnlen(e->message, sizeof e->message);
        if (n >= out_cap) n = out_cap - 1;
        memcpy(out, e->message, n);
        out[n] = '\0';
        o->len = n;
    }
}

static void no_memory(dg_outcome *o, char *out, size_t out_cap) {
    drelo_error e;
    memset(&e, 0, sizeof e);
    e.kind = DRELO_NOMEM;
    e.reason = DRELO_REASON_NOMEM;
    e.key_dir = -1;
    strcpy(e.message, "out of memory");
    finish(o, DRELO_NOMEM, &e, -1, 0, out, out_cap);
}

void dg_encode(int mode, const char *key_dir, const char *key_ring, int has_lifetime,
               long long lifetime, long long now, int integrity, const char *query, size_t len,
               char *out, size_t out_cap, dg_outcome *outcome) {
    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    o.mode = mode;
    o.key_dir = key_dir;
    o.key_ring = key_ring;
    o.has_lifetime = has_lifetime;
    o.lifetime = lifetime;
    o.now = now;
    o.integrity = integrity;
    /* out must hold drelo_encode_bound's capacity, which for a short text
     * takes no pass over it; the library writes straight into a buffer of
     * that size.  Into a smaller one it writes only after work of its own,
     * on every call: it counts the text's line feeds for a closer bound,
     * and when out is below that too it encodes into a heap buffer and
     * copies. */
    const size_t bound = drelo_encode_bound(&o, query, len);
    if (bound > out_cap) {
        grow(outcome, bound);
        return;
    }
    size_t token_len = out_cap;
    drelo_error e;
    const int kind = drelo_encode(&o, query, len, out, &token_len, &e);
    if (kind == DRELO_ARGUMENT && e.reason == DRELO_REASON_BUFFER_TOO_SMALL) {
        dg_wipe(out, out_cap);
        grow(outcome, token_len);
        return;
    }
    finish(outcome, kind, &e, -1, token_len, out, out_cap);
}

/* The decode options of args; dir_list receives the pointers into dirs
 * (args->dir_count of them). */
static drelo_decode_opts decode_opts(const dg_decode_args *args, const char *dirs,
                                     const char **dir_list, const char *key_ring) {
    for (size_t i = 0; i < args->dir_count; i++) {
        dir_list[i] = dirs;
        dirs += strlen(dirs) + 1;
    }
    drelo_decode_opts o = DRELO_DECODE_OPTS_INIT;
    o.key_dirs = args->dir_count > 0 ? dir_list : NULL;
    o.key_dir_count = args->dir_count;
    o.key_ring = key_ring;
    o.modes = args->modes;
    o.require_expiry = args->require_expiry;
    o.leeway = args->leeway;
    o.has_max_lifetime = args->has_max_lifetime;
    o.max_lifetime = args->max_lifetime;
    o.require_integrity = args->require_integrity;
    o.now = args->now;
    return o;
}

void dg_decode(const dg_decode_args *args, const char *dirs, const char *key_ring,
               const char *token, size_t len, char *out, size_t out_cap, dg_outcome *outcome) {
    const size_t bound = drelo_decode_bound(len);
    /* A token too long for the library gets the library's own answer. */
    if (bound > out_cap) {
        grow(outcome, bound);
        return;
    }
    const char *stack_dirs[DG_STACK_DIRS];
    const char **dir_list = stack_dirs;
    if (args->dir_count > DG_STACK_DIRS) {
        dir_list = malloc(args->dir_count * sizeof *dir_list);
        if (dir_list == NULL) {
            no_memory(outcome, out, out_cap);
            return;
        }
    }
    const drelo_decode_opts o = decode_opts(args, dirs, dir_list, key_ring);
    size_t query_len = out_cap;
    int mode = -1;
    drelo_error e;
    const int kind = drelo_decode(&o, token, len, out, &query_len, &mode, &e);
    if (dir_list != stack_dirs) free(dir_list);
    finish(outcome, kind, &e, mode, query_len, out, out_cap);
}

void dg_decode_params(const dg_decode_args *args, const char *dirs, const char *key_ring,
                      const char *texts, const size_t *lens, size_t count, char *out,
                      size_t out_cap, dg_outcome *outcome) {
    drelo_param stack_params[DG_STACK_PARAMS];
    drelo_param *params = stack_params;
    if (count > DG_STACK_PARAMS) {
        params = malloc(count * sizeof *params);
        if (params == NULL) {
            no_memory(outcome, out, out_cap);
            return;
        }
    }
    for (size_t i = 0; i < count; i++) {
        params[i].name = texts;
        params[i].name_len = lens[2 * i];
        texts += lens[2 * i];
        params[i].value = texts;
        params[i].value_len = lens[2 * i + 1];
        texts += lens[2 * i + 1];
    }
    const size_t bound = drelo_decode_params_bound(params, count);
    if (bound > out_cap) {
        grow(outcome, bound);
    } else {
        const char *stack_dirs[DG_STACK_DIRS];
        const char **dir_list = stack_dirs;
        if (args->dir_count > DG_STACK_DIRS) dir_list = malloc(args->dir_count * sizeof *dir_list);
        if (dir_list == NULL) {
            no_memory(outcome, out, out_cap);
        } else {
            const drelo_decode_opts o = decode_opts(args, dirs, dir_list, key_ring);
            size_t query_len = out_cap;
            int mode = -1;
            drelo_error e;
            const int kind = drelo_decode_params(&o, params, count, out, &query_len, &mode, &e);
            if (dir_list != stack_dirs) free(dir_list);
            finish(outcome, kind, &e, mode, query_len, out, out_cap);
        }
    }
    if (params != stack_params) free(params);
}

void dg_key_info(const char *key_dir, const char *key_id, zemKeyInfo *info, char *out,
                 size_t out_cap, dg_outcome *outcome) {
    drelo_error e;
    const int kind = drelo_key_info(key_dir, key_id, info, &e);
    finish(outcome, kind, &e, -1, 0, out, out_cap);
}

size_t dg_library_version(char *out, size_t out_cap) {
    int len = (int)out_cap;
    if (zemGetLibVersion(out, &len) != UER_OK) return 0;
    return strlen(out);
}
