/*
 * dreloToken - the token conventions of dreloCrypt as one C library.
 *
 * libdreloCrypt (dreloCrypt.h) makes and opens tokens one call at a time.
 * libdrelotoken, built from the same sources, adds what every receiver and
 * sender needs around those calls, so that no caller writes it again:
 *
 *   - sized output: drelo_encode_bound and drelo_decode_bound give a
 *     capacity that always fits, and a buffer that is too small is answered
 *     with the capacity needed;
 *   - key rotation: a list of key directories, or a key ring (a folder with
 *     the key directories current/, next/ and previous/), tried in order;
 *   - accepted modes: a decode that names none accepts crypto mode 1 alone;
 *   - the token lifetime (EXP) and the integrity tag (MAC), described
 *     below and in docs/conventions.md;
 *   - opening a token from the parameters a web framework has parsed;
 *   - one grouping of failures (drelo_error.kind) with one message each,
 *     and the one cause (drelo_error.reason) for the logs.
 *
 * Conventions.
 *   - Texts are 8-bit strings given with their length; they need no
 *     terminator and must not hold a NUL byte (a NUL in a token makes it an
 *     invalid token, anywhere else it is an argument error).  Results are
 *     terminated; a length never counts the terminator; a capacity is the
 *     size of the caller's buffer, terminator included.
 *   - The inputs are never modified.  Every buffer belongs to the caller;
 *     the library's scratch copies of query strings, tokens and keys are
 *     wiped before they are released, on every path.
 *   - Each function returns the kind of its outcome (DRELO_OK or one of the
 *     DRELO_* kinds below) and, when err is not null, fills *err with the
 *     kind, the result code behind it, the one cause and its message.  No
 *     exception crosses this interface and the process is never ended.
 *   - Every function may be called from many threads at once.  The only
 *     state kept between calls is libdreloCrypt's key cache (see "Keys." in
 *     dreloCrypt.h: libdrelotoken has a cache of its own, with the same
 *     rules).
 *   - An options struct starts with its size: set size to sizeof the
 *     struct the caller was compiled with, and zero every field not set
 *     (DRELO_ENCODE_OPTS_INIT, DRELO_DECODE_OPTS_INIT).  A null options
 *     pointer is the zeroed struct.  Fields added in later versions go at
 *     the end and default to zero.
 *
 * Token lifetime.  A token made with a lifetime carries EXP=<Unix time in
 * seconds, exactly 10 decimal digits> in its enclosed query string, right
 * before the integrity tag, which a lifetime always comes with: only a
 * verified tag tells that nobody changed EXP.  A decoded token is expired
 * when now > EXP + leeway (so it still opens at the second EXP names).
 *
 * The integrity tag (version 1).  Only in crypto modes 0 and 1: the
 * enclosed query string ends in "&MAC=<32 lowercase hex digits>", the first
 * 16 bytes of HMAC-SHA256(K, <mode digit> "&" R), where R is the enclosed
 * query string as drelo_decode returns it, up to the "&MAC=", and
 *     K = HKDF-SHA256(IKM = K1 | K2 | IV of the key record (24 bytes),
 *                     salt = empty, info = "dreloCrypt tag v1" 0x00 <key
 *                     identifier>, L = 32).
 * A mode 0 token with a tag can be read by anyone but changed by nobody
 * without the key, and verifying it needs the key.  A receiver that does
 * not know the convention (drelode, zemDecodeUrl) sees MAC as one more
 * parameter.  docs/conventions.md has the construction with worked
 * examples.
 *
 * What a decode refuses as an invalid token, besides what zemDecodeUrl
 * refuses: a mode it does not accept; a token that needs a key when no key
 * directory was given; PID, CRYPTO or DATA twice in the token; EXP or MAC
 * twice, out of place or malformed; a tag that does not match; no tag under
 * require_integrity or require_expiry; no EXP under require_expiry; an EXP
 * further ahead than now + max_lifetime + leeway; a NUL byte in the opened
 * text; a mode 3 token whose plain part repeats PID or a name of its
 * enciphered part.  Every one of them takes the same work whichever check
 * fails: the tag is computed over what the decoder has and compared
 * without early exit before the outcome is decided.
 */
#ifndef DRELOTOKEN_H
#define DRELOTOKEN_H

#include <stddef.h>

#include "dreloCrypt.h"
#include "drelo_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of outcome (drelo_error.kind, and each function's result). */
#define DRELO_OK 0
#define DRELO_INVALID_TOKEN 1 /* a token the caller must not trust */
#define DRELO_EXPIRED 2       /* a valid token past its lifetime */
#define DRELO_KEY 3           /* the key record cannot be had or used */
#define DRELO_ARGUMENT 4      /* the caller's arguments (the language's argument error) */
#define DRELO_NOMEM 5         /* memory ran out */

/* The one cause of an outcome (drelo_error.reason): for logs and support
 * desks, never for a remote party (show every invalid token alike).  The
 * values are fixed. */
/* clang-format off */
#define DRELO_REASON_NONE              0
/* DRELO_ARGUMENT */
#define DRELO_REASON_NULL_ARGUMENT     1  /* a null pointer where a buffer, length or key directory is needed */
#define DRELO_REASON_OPTIONS_SIZE      2  /* an options struct whose size field this library does not know */
#define DRELO_REASON_MODE_RANGE        3  /* crypto mode argument outside 0 to 3 */
#define DRELO_REASON_MODE_RESERVED     4  /* crypto mode 2 asked for when encoding */
#define DRELO_REASON_NO_KEY_DIR        5  /* encoding needs a key and no key directory was given */
#define DRELO_REASON_TOO_LONG          6  /* a text too long for the library's int lengths */
#define DRELO_REASON_NUL_BYTE          7  /* a NUL byte in a query string, key directory or identifier */
#define DRELO_REASON_NO_PID            8  /* a query string without PID */
#define DRELO_REASON_BAD_CRYPTO        9  /* a CRYPTO parameter other than 0 to 3 */
#define DRELO_REASON_BAD_DATA_PART     10 /* mode 3: a DATA part that does not open for the PID */
#define DRELO_REASON_LIFETIME_MODE     11 /* a lifetime or tag asked for in crypto mode 3 */
#define DRELO_REASON_LIFETIME_RANGE    12 /* a lifetime negative, or ending outside 10-digit Unix time */
#define DRELO_REASON_EXP_PRESENT       13 /* a lifetime or tag asked for a query string holding a name EXP */
#define DRELO_REASON_MAC_PRESENT       14 /* a tag asked for a query string holding a name MAC */
#define DRELO_REASON_OPEN_TAIL         15 /* a trailing part that would swallow what is appended to it */
#define DRELO_REASON_BUFFER_TOO_SMALL  16 /* the output buffer is too small (its length says what is needed) */
#define DRELO_REASON_BAD_OPTION        17 /* an option out of range (negative leeway, modes beyond 0 to 3, ...) */
#define DRELO_REASON_KEY_DIRS_AND_RING 18 /* both a key directory list and a key ring */
/* DRELO_INVALID_TOKEN */
#define DRELO_REASON_FORMAT            30 /* malformed: PID, CRYPTO or DATA missing, enclosed PID differs */
#define DRELO_REASON_PADDING           31 /* the block's padding does not check */
#define DRELO_REASON_CHECKSUM          32 /* the CRC-32 does not match */
#define DRELO_REASON_TAG_MISMATCH      33 /* the integrity tag does not match */
#define DRELO_REASON_TAG_MISSING       34 /* no integrity tag where one is required */
#define DRELO_REASON_TAG_MALFORMED     35 /* MAC twice, not last, or not 32 lowercase hex digits */
#define DRELO_REASON_MODE_NOT_ACCEPTED 36 /* a crypto mode the caller does not accept */
#define DRELO_REASON_TOKEN_MODE_2      37 /* a token in the reserved crypto mode 2 */
#define DRELO_REASON_NEEDS_KEY         38 /* the token needs a key and no key directory was given */
#define DRELO_REASON_DUPLICATE         39 /* PID, CRYPTO or DATA twice; mode 3 plain part repeating a name */
#define DRELO_REASON_EXP_MALFORMED     40 /* EXP not 10 digits without a leading zero, twice or out of place */
#define DRELO_REASON_EXP_MISSING       41 /* no EXP where one is required */
#define DRELO_REASON_LIFETIME_TOO_LONG 42 /* EXP further ahead than now + max_lifetime + leeway */
#define DRELO_REASON_NUL_IN_TOKEN      43 /* a NUL byte in the token or its opened text */
#define DRELO_REASON_TOKEN_TOO_LONG    44 /* a token too long for the library's int lengths */
/* DRELO_EXPIRED */
#define DRELO_REASON_EXPIRED           50 /* now > EXP + leeway */
/* DRELO_KEY */
#define DRELO_REASON_KEY_MISSING       60 /* key file missing or unreadable (UER_NOFILE) */
#define DRELO_REASON_KEY_UNUSABLE      61 /* key file larger than a key record (UER_NOKEY) */
#define DRELO_REASON_KEY_INVALID       62 /* key record fails the validity rule (UER_BADKEY) */
/* DRELO_NOMEM */
#define DRELO_REASON_NOMEM             70 /* memory ran out */

/* The stage of a key ring that opened a token (drelo_error.key_stage). */
#define DRELO_STAGE_NONE     0 /* not from a ring */
#define DRELO_STAGE_CURRENT  1
#define DRELO_STAGE_NEXT     2
#define DRELO_STAGE_PREVIOUS 3

/* Bits of drelo_decode_opts.modes. */
#define DRELO_MODE(m) (1u << (m))
/* clang-format on */

/* The outcome of a call.  On success (kind DRELO_OK) of a decode it also
 * describes the token: key_dir, key_stage, expires_at and integrity. */
typedef struct drelo_error {
    int kind;             /* DRELO_OK or a DRELO_* kind */
    int code;             /* the UER_* result behind it, 0 when none */
    int reason;           /* DRELO_REASON_*: the one cause, for logs */
    int key_dir;          /* index of the key directory that opened the token, or whose
                             failure is reported (rings count current 0, next 1,
                             previous 2); -1 when none */
    long long expired_at; /* DRELO_EXPIRED: the token's EXP; else 0 */
    char message[160];    /* the one-cause text ("invalid token" for every invalid token) */
    /* Filled by a successful decode. */
    long long expires_at; /* the token's EXP, 0 when it has none */
    int integrity;        /* 1: the tag was verified; 0: the token has none */
    int key_stage;        /* DRELO_STAGE_* of key_dir when the keys are a ring */
} drelo_error;

/* One parameter as a web framework hands it over: name and value already
 * unescaped ("+" and %XX undone). */
typedef struct drelo_param {
    const char *name;
    size_t name_len;
    const char *value;
    size_t value_len;
} drelo_param;

typedef struct drelo_encode_opts {
    size_t size;          /* sizeof(drelo_encode_opts) */
    int mode;             /* crypto mode 0, 1 or 3; a CRYPTO parameter of the query wins */
    const char *key_dir;  /* the key directory (modes 1 and 3 with DATA; any tagged token) */
    const char *key_ring; /* or a key ring: encodes with RING/current */
    int has_lifetime;     /* nonzero: the token expires lifetime seconds after now */
    long long lifetime;   /* seconds, >= 0 */
    long long now;        /* Unix seconds; 0: the system clock.  Used only with a lifetime */
    int integrity;        /* nonzero: add the integrity tag (always added with a lifetime) */
} drelo_encode_opts;

typedef struct drelo_decode_opts {
    size_t size;                 /* sizeof(drelo_decode_opts) */
    const char *const *key_dirs; /* key directories, tried in order; none: keyless tokens only */
    size_t key_dir_count;
    const char *key_ring;   /* or a key ring: current, next, previous, in that order */
    unsigned modes;         /* DRELO_MODE(m) for each accepted mode; 0: mode 1 alone */
    int require_expiry;     /* a token without a verified EXP is invalid */
    long long leeway;       /* seconds a token stays valid after its EXP, >= 0 */
    int has_max_lifetime;   /* nonzero: max_lifetime bounds how far ahead EXP may lie */
    long long max_lifetime; /* seconds, >= 0 */
    int require_integrity;  /* a token without a verified tag is invalid */
    long long now;          /* Unix seconds; 0: the system clock */
} drelo_decode_opts;

#define DRELO_ENCODE_OPTS_INIT \
  { sizeof(drelo_encode_opts), 0, 0, 0, 0, 0, 0, 0 }
#define DRELO_DECODE_OPTS_INIT \
  { sizeof(drelo_decode_opts), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }

/*
 * drelo_encode - the token of a query string.
 *
 *   o          the options (null: all zero, i.e. mode 0 without key).
 *   query, len the query string; it must hold PID.  With a lifetime or a
 *              tag, trailing blanks are cut, then "&EXP=<end>" (with a
 *              lifetime) and "&MAC=<tag>" are appended where the receiver
 *              will read them; a name that the receiver reads as EXP or
 *              MAC, or a trailing part without "=" that would swallow what
 *              is appended, is an argument error naming the cause.  The
 *              finished token is opened once more before it is returned:
 *              it reads back as exactly what was tagged.
 *   token      out: the token and its terminator.  May be null when
 *              *token_len is 0 (a sizing call).
 *   token_len  in: the capacity of token; out: on DRELO_OK the token's
 *              length; on DRELO_REASON_BUFFER_TOO_SMALL the capacity
 *              needed; otherwise untouched.
 *
 * Returns DRELO_OK, DRELO_ARGUMENT (every cause above; a query string
 * without PID or with a bad CRYPTO value; a mode 3 DATA part that does not
 * open), DRELO_KEY (mode 1, tagged tokens and mode 3 DATA parts: the key
 * record), DRELO_NOMEM.  After a failure token holds nothing to use (it
 * may hold partial bytes).
 */
DRELO_API int drelo_encode(const drelo_encode_opts *o, const char *query, size_t len, char *token,
                           size_t *token_len, drelo_error *err) DRELO_NOEXCEPT;

/* A capacity that holds the token of the len bytes at query under o
 * (terminator included); 0 when the text is too long for the library
 * (drelo_encode then fails with DRELO_REASON_TOO_LONG).  Up to 8 KB it is
 * the capacity for any text of that length, found without reading query,
 * and drelo_encode writes into a buffer of that size without reading the
 * text for its size either; above, it counts the text's line feeds. */
DRELO_API size_t drelo_encode_bound(const drelo_encode_opts *o, const char *query,
                                    size_t len) DRELO_NOEXCEPT;

/*
 * drelo_decode - open and check a token.
 *
 *   o          the options (null: all zero: mode 1 alone, no key directory,
 *              so that nothing opens).
 *   token, len the token.
 *   query      out: the query string and its terminator; a verified tag is
 *              removed ("&MAC=..." is not part of it), EXP stays.
 *   query_len  in: the capacity of query (drelo_decode_bound(len) always
 *              suffices); out: on DRELO_OK its length; on
 *              DRELO_REASON_BUFFER_TOO_SMALL the capacity needed; otherwise
 *              untouched.
 *   mode       out, may be null: the token's crypto mode on DRELO_OK.
 *
 * Key directories are tried in order: the next one only after a failure
 * of the key (missing, unusable, invalid) or of the token under that key
 * (padding, checksum, format, tag); the first that opens it wins.  When
 * every one fails that way the outcome is the first directory's, with
 * key_dir 0; an argument or memory failure ends the search at once.
 *
 * Returns DRELO_OK (err: key_dir, key_stage, expires_at, integrity),
 * DRELO_INVALID_TOKEN, DRELO_EXPIRED (err->expired_at), DRELO_KEY,
 * DRELO_ARGUMENT (options, null pointers, a too-small buffer), DRELO_NOMEM.
 * After a failure query holds nothing to use.
 */
DRELO_API int drelo_decode(const drelo_decode_opts *o, const char *token, size_t len, char *query,
                           size_t *query_len, int *mode, drelo_error *err) DRELO_NOEXCEPT;

/* A capacity that holds the query string of any token of len bytes
 * (terminator included); 0 when len is too long for the library. */
DRELO_API size_t drelo_decode_bound(size_t token_len) DRELO_NOEXCEPT;

/*
 * drelo_decode_params - drelo_decode of the token that a framework's
 * parsed parameters came from.
 *
 * The token is rebuilt as the encoder writes it.  The CRYPTO parameter
 * tells its kind: a mode 3 token is its parameters themselves, every one
 * in the given order; any other token is read from PID, CRYPTO and DATA
 * alone, so that parameters a framework or a proxy added are ignored.
 * PID, CRYPTO or DATA given twice is an invalid token, whatever rule a
 * framework follows for repeated names.  query, query_len and mode as for
 * drelo_decode; drelo_decode_params_bound gives the capacity.
 */
DRELO_API int drelo_decode_params(const drelo_decode_opts *o, const drelo_param *params,
                                  size_t count, char *query, size_t *query_len, int *mode,
                                  drelo_error *err) DRELO_NOEXCEPT;

/* A capacity that holds the query string drelo_decode_params gives for
 * these parameters; 0 when they are too long for the library. */
DRELO_API size_t drelo_decode_params_bound(const drelo_param *params, size_t count) DRELO_NOEXCEPT;

/*
 * drelo_key_info - zemGetKeyInfo with this library's outcome: DRELO_OK,
 * DRELO_ARGUMENT (null info or key_id, no key directory), DRELO_KEY (info
 * filled for DRELO_REASON_KEY_INVALID, untouched otherwise).
 */
DRELO_API int drelo_key_info(const char *key_dir, const char *key_id, zemKeyInfo *info,
                             drelo_error *err) DRELO_NOEXCEPT;

/* The project's version ("1.2.0"); static storage. */
DRELO_API const char *drelo_version(void) DRELO_NOEXCEPT;

/* "ok", "invalid token", "expired", "key", "argument", "no memory";
 * "unknown" for any other value.  Static storage. */
DRELO_API const char *drelo_error_kind_name(int kind) DRELO_NOEXCEPT;

/* The reason's name without its prefix, lower case ("padding",
 * "checksum", "tag mismatch", ...); "unknown" for any other value. */
DRELO_API const char *drelo_reason_name(int reason) DRELO_NOEXCEPT;

/* "current", "next", "previous"; "" for DRELO_STAGE_NONE. */
DRELO_API const char *drelo_key_stage_name(int stage) DRELO_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* DRELOTOKEN_H */
