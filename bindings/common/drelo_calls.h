/*
 * drelo_calls.h - the token calls as the language bindings make them.
 *
 * Every binding needs the same few things around the C interface: output
 * buffers large enough that UER_BADSIZE never reaches its caller, a fresh
 * copy of each input (the library modifies it in place), the key-rotation
 * loop over several key directories, and the grouping of result codes into
 * the binding's error types.  They live here once, as static functions that
 * each extension compiles into itself; nothing here is exported.
 *
 * Memory is taken with malloc and handed back to the caller, who releases
 * it with free().  None of these functions touches a language runtime, so a
 * binding may call them with its interpreter lock released.
 */
#ifndef DRELO_CALLS_H
#define DRELO_CALLS_H

#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "dreloCrypt.h"

/* The largest mode a token can carry, and the mask of every mode. */
#define DRELO_MAX_MODE 3
#define DRELO_ALL_MODES 0xFu

/* The name of a result code ("UER_CRC"), or NULL for a value outside the
 * family. */
static inline const char *drelo_code_name(int code) {
    static const char *const names[] = {
        "UER_OK",    "UER_NOKEY",   "UER_NOFILE", "UER_BADPAD", "UER_BADPARM",
        "UER_NOMEM", "UER_BADSIZE", "UER_BADURL", "UER_CRC",    "UER_BADKEY",
    };
    if (code > 0 || code < -(int)(sizeof names / sizeof names[0] - 1)) return NULL;
    return names[-code];
}

/* Codes of a token that does not open: malformed, bad padding, bad
 * checksum. */
static inline int drelo_code_is_invalid_token(int code) {
    return code == UER_BADPAD || code == UER_CRC || code == UER_BADURL;
}

/* Codes of a key record that cannot be had or used. */
static inline int drelo_code_is_key_problem(int code) {
    return code == UER_NOFILE || code == UER_NOKEY || code == UER_BADKEY;
}

/* Codes after which the next key directory of a rotation is tried: the key
 * is missing or unusable there, or the token does not open under it (a key
 * of the wrong generation deciphers to bad padding, a bad checksum or a
 * text without its PID). */
static inline int drelo_code_tries_next_dir(int code) {
    return drelo_code_is_key_problem(code) || drelo_code_is_invalid_token(code);
}

/* The error types of the bindings. */
enum drelo_error_kind {
    DRELO_ERROR_OTHER,         /* the base type: UER_NOMEM, UER_BADSIZE, unknown codes */
    DRELO_ERROR_INVALID_TOKEN, /* a token the caller must not trust */
    DRELO_ERROR_KEY,           /* the partner's key record */
    DRELO_ERROR_ARGUMENT       /* the language's argument error */
};

/* The error type of a failure.  decoding: the code is zemDecodeUrl's;
 * key_dir_given: every key directory passed was non-null.  UER_BADPARM
 * from opening a token in a named key directory can only mean a token in
 * crypto mode 2, which comes from outside like any other invalid token;
 * everywhere else it is a bad argument, as is a query string the encoder
 * refuses (UER_BADURL). */
static inline enum drelo_error_kind drelo_error_kind(int code, int decoding, int key_dir_given) {
    if (drelo_code_is_key_problem(code)) return DRELO_ERROR_KEY;
    if (decoding && (drelo_code_is_invalid_token(code) || (code == UER_BADPARM && key_dir_given)))
        return DRELO_ERROR_INVALID_TOKEN;
    if (code == UER_BADPARM || code == UER_BADURL) return DRELO_ERROR_ARGUMENT;
    return DRELO_ERROR_OTHER;
}

/* The message of a failure of the given kind.  Every invalid token gets
 * the same text, so that a message shown to a visitor does not tell a
 * padding failure from a checksum failure; the code tells it to the logs. */
static inline const char *drelo_error_message(int code, enum drelo_error_kind kind) {
    if (kind == DRELO_ERROR_INVALID_TOKEN) return "invalid token";
    switch (code) {
    case UER_NOKEY: return "key record unusable (key file larger than a key record)";
    case UER_NOFILE: return "key file missing or unreadable";
    case UER_BADPARM:
        return "bad argument: crypto mode 2 or outside 0 to 3, no key directory where a key is "
               "needed, or a text too long";
    case UER_NOMEM: return "out of memory";
    case UER_BADSIZE: return "output buffer too small";
    case UER_BADURL: return "query string without PID, or with a CRYPTO value other than 0 to 3";
    case UER_BADKEY: return "key record fails the validity rule";
    default: return "unknown result code";
    }
}

/* The most bytes one byte of a query string becomes in the formatted text:
 * a line feed is escaped as %0D%0A, other bytes but letters, digits and the
 * blank as %XX. */
static inline size_t drelo_escaped_size(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ')
        return 1;
    return c == '\n' ? 6 : 3;
}

/* A capacity (terminator included) that holds the token of a query string
 * of len bytes, whatever its crypto mode; 0 when the library's int lengths
 * cannot carry it.
 *
 * The formatted text is at most the escaped size of every byte (names are
 * not escaped, values are).  The protected block adds 4 checksum bytes, at
 * most 8 of cipher padding and at most 3 of Base64 padding; its Base64 text
 * has 4 characters per 3 bytes, each escaped to at most 3 ("+" and "/").
 * The header "PID=%s&CRYPTO=%d&DATA=" has at most 26 characters; a mode 3
 * token ("CRYPTO=3&" and the formatted text) is shorter than that bound. */
static inline size_t drelo_encode_capacity(const char *query, size_t len) {
    const size_t header = 26, block_extra = 4 + 8 + 3;
    /* 6 bytes of text per byte, 4/3 for Base64, 3 for its escaping: 24 per
     * byte, plus the fixed parts below. */
    if (len > ((size_t)INT_MAX - 128) / 24) return 0;
    size_t text = 0;
    for (size_t i = 0; i < len; i++) text += drelo_escaped_size((unsigned char)query[i]);
    const size_t block = text + block_extra;
    const size_t base64 = (block + 2) / 3 * 4;
    return header + 3 * base64 + 1;
}

/* A capacity that holds the query string of a token of len bytes when the
 * mode pointer is passed.  Opening never lengthens: unescaping shrinks the
 * token, Base64 decoding gives 3 bytes for 4 characters of DATA, and a mode
 * 3 merge puts the enclosed text in place of the longer DATA parameter.  The
 * margin is for the terminator and "&CRYPTO=n". */
static inline size_t drelo_decode_capacity(size_t len) { return len + 64; }

/*
 * drelo_encode - zemEncodeUrl on a copy of the query string.
 *
 * On UER_OK *token holds the token (NUL-terminated, released by the caller
 * with free()) and *token_len its length.  Every other code leaves *token
 * NULL.  UER_BADPARM also stands for a query string too long for the
 * library's int lengths.
 */
static inline int drelo_encode(const char *query, size_t len, int mode, const char *key_dir,
                               char **token, int *token_len) {
    *token = NULL;
    const size_t capacity = drelo_encode_capacity(query, len);
    if (capacity == 0) return UER_BADPARM;
    char *url = (char *)malloc(len + 1);
    char *out = (char *)malloc(capacity);
    if (url == NULL || out == NULL) {
        free(url);
        free(out);
        return UER_NOMEM;
    }
    memcpy(url, query, len);
    url[len] = '\0';
    int out_len = (int)capacity;
    const int rc = zemEncodeUrl(url, (int)len, out, &out_len, mode, key_dir);
    free(url);
    if (rc != UER_OK) {
        free(out);
        return rc;
    }
    *token = out;
    *token_len = out_len;
    return UER_OK;
}

/* One opening with one key directory, on a fresh copy of the token in work
 * (len + 1 bytes).  *out (*capacity bytes, from malloc) may be replaced by a
 * larger buffer. */
static inline int drelo_decode_once(char *work, const char *token, size_t len, const char *key_dir,
                                    char **out, size_t *capacity, int *out_len, int *mode) {
    for (;;) {
        memcpy(work, token, len);
        work[len] = '\0';
        *out_len = (int)*capacity;
        const int rc = zemDecodeUrl(work, (int)len, *out, out_len, mode, key_dir);
        /* Not expected (see drelo_decode_capacity); the call is repeated
         * once with twice the token's size before the code is reported. */
        size_t larger = 2 * len + 128;
        if (larger > (size_t)INT_MAX) larger = (size_t)INT_MAX;
        if (rc != UER_BADSIZE || *capacity >= larger) return rc;
        char *grown = (char *)realloc(*out, larger);
        if (grown == NULL) return UER_NOMEM;
        *out = grown;
        *capacity = larger;
    }
}

/*
 * drelo_decode - zemDecodeUrl over a list of key directories.
 *
 *   token, len   the token; it is copied afresh for every attempt, since the
 *                library unescapes it in place.
 *   dirs, count  key directories tried in order (count >= 1; an entry may be
 *                NULL, the library's null key directory).  The next one is
 *                tried only after a code of drelo_code_tries_next_dir; the
 *                first success wins.  When every one fails that way, the
 *                result is the first directory's code; any other failure
 *                ends the search with its own code.
 *   modes        bit m set: a token in crypto mode m is accepted.  A token
 *                that opens in any other mode gives UER_BADURL, like any
 *                other token the caller must not trust.
 *   query, query_len, mode   on UER_OK: the query string (NUL-terminated,
 *                released with free()), its length and the token's mode.
 *                Every other code leaves *query NULL.
 */
static inline int drelo_decode(const char *token, size_t len, const char *const *dirs, size_t count,
                               unsigned modes, char **query, int *query_len, int *mode) {
    *query = NULL;
    if (count == 0 || len > (size_t)INT_MAX - 64) return UER_BADPARM;
    size_t capacity = drelo_decode_capacity(len);
    char *work = (char *)malloc(len + 1);
    char *out = (char *)malloc(capacity);
    int rc = UER_NOMEM, first_rc = UER_OK;
    for (size_t i = 0; work != NULL && out != NULL && i < count; i++) {
        int out_len = 0, token_mode = -1;
        rc = drelo_decode_once(work, token, len, dirs[i], &out, &capacity, &out_len, &token_mode);
        if (rc == UER_OK) {
            if (token_mode < 0 || token_mode > DRELO_MAX_MODE || !(modes & (1u << token_mode))) {
                rc = UER_BADURL;
                break;
            }
            free(work);
            *query = out;
            *query_len = out_len;
            *mode = token_mode;
            return UER_OK;
        }
        if (!drelo_code_tries_next_dir(rc)) break;
        if (i == 0) first_rc = rc;
        rc = first_rc;
    }
    free(work);
    free(out);
    return rc;
}

/* zemGetLibVersion into a buffer from malloc (released by the caller with
 * free()), sized again from the library's answer when the first is short. */
static inline int drelo_library_version(char **text) {
    int size = 16;
    *text = NULL;
    for (;;) {
        char *buf = (char *)malloc((size_t)size);
        if (buf == NULL) return UER_NOMEM;
        int needed = size;
        const int rc = zemGetLibVersion(buf, &needed);
        if (rc == UER_OK) {
            *text = buf;
            return UER_OK;
        }
        free(buf);
        if (rc != UER_BADSIZE || needed <= size) return rc;
        size = needed;
    }
}

#endif /* DRELO_CALLS_H */
