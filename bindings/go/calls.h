/*
 * The C side of the Go binding: one call of libdrelotoken per operation,
 * with the options struct built here from plain arguments, so that Go hands
 * C no memory that holds a pointer (cgo's rule) and no C memory reaches Go.
 *
 * Every call writes its result into the caller's buffer out (capacity
 * out_cap, at least DG_MIN_CAPACITY): the text on success, the library's
 * message on failure, and its outcome into *outcome (the caller's memory,
 * so that nothing is copied on the way back).  When out is too small the
 * call does nothing and answers DG_GROW with the capacity needed in len.  A
 * failed call wipes out before it writes the message, so no partial token
 * or query string is left behind.
 */
#ifndef DRELOCRYPT_GO_CALLS_H
#define DRELOCRYPT_GO_CALLS_H

#include <stddef.h>

#include "dreloToken.h"

/* out is large enough for any message (drelo_error.message). */
#define DG_MIN_CAPACITY 256
/* The answer when out is too small. */
#define DG_GROW (-1)

typedef struct dg_outcome {
    int kind;             /* DRELO_OK, a DRELO_* kind, or DG_GROW */
    int code;             /* drelo_error.code */
    int reason;           /* drelo_error.reason */
    int key_dir;          /* drelo_error.key_dir */
    int key_stage;        /* drelo_error.key_stage */
    int integrity;        /* drelo_error.integrity */
    int mode;             /* the token's mode on a successful decode */
    size_t len;           /* the text's length; with DG_GROW the capacity needed */
    long long expires_at; /* drelo_error.expires_at */
    long long expired_at; /* drelo_error.expired_at */
} dg_outcome;

/* The decode options as plain values.  dirs holds dir_count key
 * directories, each ended by a NUL byte, one after the other. */
typedef struct dg_decode_args {
    size_t dir_count;
    unsigned modes;
    int require_expiry;
    int has_max_lifetime;
    int require_integrity;
    long long leeway;
    long long max_lifetime;
    long long now;
} dg_decode_args;

void dg_encode(int mode, const char *key_dir, const char *key_ring, int has_lifetime,
               long long lifetime, long long now, int integrity, const char *query, size_t len,
               char *out, size_t out_cap, dg_outcome *outcome);

void dg_decode(const dg_decode_args *args, const char *dirs, const char *key_ring,
               const char *token, size_t len, char *out, size_t out_cap, dg_outcome *outcome);

/* texts holds the names and values one after the other; lens their
 * lengths, name then value, 2 * count entries. */
void dg_decode_params(const dg_decode_args *args, const char *dirs, const char *key_ring,
                      const char *texts, const size_t *lens, size_t count, char *out,
                      size_t out_cap, dg_outcome *outcome);

/* drelo_key_info; the message of a failure goes to out. */
void dg_key_info(const char *key_dir, const char *key_id, zemKeyInfo *info, char *out,
                 size_t out_cap, dg_outcome *outcome);

/* The seed library's version text ("1.1") into out; its length. */
size_t dg_library_version(char *out, size_t out_cap);

/* Wipes n bytes at p in a way the compiler keeps. */
void dg_wipe(void *p, size_t n);

#endif
