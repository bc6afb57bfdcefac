/*
 * drelo_calls.h - the token calls as the language bindings make them.
 *
 * Every binding (Python, PHP, Node) needs the same things around the C
 * interface, and they live here once: output buffers large enough that
 * UER_BADSIZE never reaches its caller, a fresh copy of each input (the
 * library modifies it in place), the key-rotation loop over several key
 * directories, opening a token without a key directory, the token lifetime
 * (EXP), rebuilding a token from the parameters a web framework parsed,
 * and the grouping of failures into the binding's error types with one
 * message each.  They are static functions that each extension compiles
 * into itself; nothing here is exported.
 *
 * Memory for texts comes from a space on the caller's stack
 * (struct drelo_space) when they fit, else from malloc, and results are
 * handed back to the caller, who gives them back with drelo_give_back():
 * every copy of a query string, token or decoded text is wiped before its
 * storage goes back.  None of these functions touches a language runtime,
 * so a binding may call them with its interpreter lock released.  The
 * header compiles as C and as C++.
 *
 * Token lifetime.  A token made with a lifetime carries EXP=<Unix time in
 * seconds> as the last parameter of its enclosed query string; only crypto
 * mode 1 may carry one (in modes 0 and 3 anyone can change it).  Decoding
 * checks an EXP parameter whatever the mode: a token is expired when
 *     now > EXP + leeway
 * so a token still opens at the second EXP names.  An EXP value that is
 * not 1 to 12 digits, lies beyond DRELO_EXP_MAX, or an EXP parameter given
 * twice makes the token invalid.  A receiver that knows nothing of
 * lifetimes sees EXP as one more parameter.
 */
#ifndef DRELO_CALLS_H
#define DRELO_CALLS_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dreloCrypt.h"

/* A conversion written once for C and for C++ (the Node addon), whose
 * warnings refuse C-style casts. */
#ifdef __cplusplus
#  define DRELO_CAST(type, value) (static_cast<type>(value))
#  define DRELO_ADDRESS(pointer) (reinterpret_cast<uintptr_t>(pointer))
#else
#  define DRELO_CAST(type, value) ((type)(value))
#  define DRELO_ADDRESS(pointer) ((uintptr_t)(pointer))
#endif

/* The largest mode a token can carry, and the mask of every mode. */
#define DRELO_MAX_MODE 3
#define DRELO_ALL_MODES 0xFu

/* The result codes run from UER_OK down to this one; zemResultName names
 * them. */
#define DRELO_LAST_CODE UER_BADKEY

/* The latest EXP accepted: 9999-12-31 23:59:59 UTC. */
#define DRELO_EXP_MAX 253402300799LL
#define DRELO_EXP_MAX_DIGITS 12

/* The key directory handed to the library when the caller gave none.  A
 * null directory means the registry on Windows and is refused at once
 * elsewhere, and an empty one reads key files from the working directory:
 * neither may stand for "no key".  This path names no directory on any
 * system, so a token that needs a key fails with UER_NOFILE while one that
 * needs none (mode 0, mode 3 without an enciphered DATA part) opens. */
#ifdef _WIN32
#  define DRELO_NO_KEY_DIR "<no key directory>"
#else
#  define DRELO_NO_KEY_DIR "/dev/null"
#endif

/* ------------------------------------------------------------ memory */

/* Zeroes n bytes in a way the compiler may not drop as a dead store before
 * the memory is freed: memset and then a barrier that tells the compiler
 * the bytes are read (GCC, Clang), else stores through a volatile pointer.
 * The memset runs at memory speed; a wipe is paid on every call. */
static inline void drelo_wipe(void *p, size_t n) {
#if defined(__GNUC__) || defined(__clang__)
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char *v = DRELO_CAST(volatile unsigned char *, p);
    while (n-- > 0) *v++ = 0;
#endif
}

/* Room for the texts of one call on the caller's stack.  A round trip of a
 * usual query string needs four buffers (the copy the library changes in
 * place, the token, the token's copy, the query string); taking them from
 * malloc and giving them back cost the Python and Node bindings about 5 %
 * of a mode 0 round trip.  The space hands out its bytes in order and is
 * done with when the call returns; a text that does not fit comes from
 * malloc.  A null space takes everything from malloc (a call queued for
 * another thread).  Open one with drelo_space_open() before the first call
 * that uses it. */
#define DRELO_SPACE_BYTES 8192

struct drelo_space {
    size_t used;
    char bytes[DRELO_SPACE_BYTES];
};

static inline void drelo_space_open(struct drelo_space *space) { space->used = 0; }

/* n bytes from the space, or from malloc when they do not fit; NULL when
 * malloc fails.  A text from the space starts on a 64-byte boundary: at the
 * odd offsets where one text followed the last, the Python binding's mode 0
 * round trip took 5 % longer (measured side by side). */
static inline char *drelo_take(struct drelo_space *space, size_t n) {
    if (space != NULL) {
        const size_t pad =
            DRELO_CAST(size_t, (0u - DRELO_ADDRESS(space->bytes + space->used)) & 63u);
        if (pad <= DRELO_SPACE_BYTES - space->used && n <= DRELO_SPACE_BYTES - space->used - pad) {
            char *p = space->bytes + space->used + pad;
            space->used += pad + n;
            return p;
        }
    }
    return DRELO_CAST(char *, malloc(n));
}

/* Wipes the n bytes at p (taken with drelo_take from the same space, or
 * from malloc with a null space) and frees them when they came from malloc.
 * NULL is fine. */
static inline void drelo_give_back(struct drelo_space *space, void *p, size_t n) {
    if (p == NULL) return;
    drelo_wipe(p, n);
    const uintptr_t at = DRELO_ADDRESS(p);
    const uintptr_t start = space != NULL ? DRELO_ADDRESS(space->bytes) : 0;
    if (space == NULL || at < start || at - start >= DRELO_SPACE_BYTES) free(p);
}

/* ------------------------------------------------------------ failures */

/* What went wrong, beyond the result code: the bindings' messages name the
 * one cause. */
enum drelo_reason {
    DRELO_REASON_CODE,           /* the result code says it all */
    DRELO_REASON_MODE_RANGE,     /* crypto mode argument outside 0 to 3 */
    DRELO_REASON_MODE_RESERVED,  /* crypto mode 2 asked for when encoding */
    DRELO_REASON_NO_KEY_DIR,     /* a key is needed and no key directory was given */
    DRELO_REASON_TOO_LONG,       /* a text too long for the library's int lengths */
    DRELO_REASON_NO_PID,         /* a query string without PID */
    DRELO_REASON_BAD_CRYPTO,     /* a CRYPTO parameter other than 0 to 3 */
    DRELO_REASON_BAD_DATA_PART,  /* mode 3: a DATA part that does not open for the PID */
    DRELO_REASON_LIFETIME_MODE,  /* a lifetime asked for in crypto mode 0 or 3 */
    DRELO_REASON_LIFETIME_RANGE, /* a negative lifetime, or an end beyond DRELO_EXP_MAX */
    DRELO_REASON_EXP_PRESENT,    /* a lifetime asked for a query string that holds EXP */
    DRELO_REASON_EXPIRED,        /* the token is past its EXP */
    DRELO_REASON_EXP_MALFORMED,  /* an EXP value that is no time, or EXP twice */
    DRELO_REASON_EXP_MISSING     /* no EXP where the caller requires one */
};

/* The outcome of a call: code is UER_OK or the result code the binding
 * reports (the exception's code); expired_at is the EXP of an expired
 * token. */
struct drelo_status {
    int code;
    enum drelo_reason reason;
    long long expired_at;
};

static inline int drelo_fail(struct drelo_status *st, int code, enum drelo_reason reason) {
    st->code = code;
    st->reason = reason;
    return code;
}

/* The error types of the bindings. */
enum drelo_error_kind {
    DRELO_ERROR_OTHER,         /* the base type: UER_NOMEM, UER_BADSIZE, unknown codes */
    DRELO_ERROR_INVALID_TOKEN, /* a token the caller must not trust */
    DRELO_ERROR_EXPIRED,       /* a token past its lifetime (a kind of invalid token) */
    DRELO_ERROR_KEY,           /* the partner's key record */
    DRELO_ERROR_ARGUMENT       /* the language's argument error */
};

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

/* The error type of a failure.  decoding: the status is from opening a
 * token.  The bindings never hand the library a null key directory, so
 * UER_BADPARM while opening a token can only mean a token in crypto mode 2,
 * which comes from outside like any other invalid token; every cause the
 * caller controls has its reason. */
static inline enum drelo_error_kind drelo_error_kind_of(const struct drelo_status *st,
                                                        int decoding) {
    switch (st->reason) {
    case DRELO_REASON_CODE: break;
    case DRELO_REASON_EXPIRED: return DRELO_ERROR_EXPIRED;
    case DRELO_REASON_EXP_MALFORMED:
    case DRELO_REASON_EXP_MISSING: return DRELO_ERROR_INVALID_TOKEN;
    case DRELO_REASON_NO_PID:
    case DRELO_REASON_BAD_CRYPTO:
    case DRELO_REASON_BAD_DATA_PART:
        return decoding ? DRELO_ERROR_INVALID_TOKEN : DRELO_ERROR_ARGUMENT;
    default: return DRELO_ERROR_ARGUMENT;
    }
    if (drelo_code_is_key_problem(st->code)) return DRELO_ERROR_KEY;
    if (decoding && (drelo_code_is_invalid_token(st->code) || st->code == UER_BADPARM))
        return DRELO_ERROR_INVALID_TOKEN;
    if (st->code == UER_BADPARM || st->code == UER_BADURL) return DRELO_ERROR_ARGUMENT;
    return DRELO_ERROR_OTHER;
}

/* The message of a failure.  Every invalid token gets the same text, so
 * that a message shown to a visitor does not tell a padding failure from a
 * checksum failure; the code tells it to the logs. */
static inline const char *drelo_error_message(const struct drelo_status *st, int decoding) {
    switch (drelo_error_kind_of(st, decoding)) {
    case DRELO_ERROR_INVALID_TOKEN: return "invalid token";
    case DRELO_ERROR_EXPIRED: return "token expired";
    default: break;
    }
    switch (st->reason) {
    case DRELO_REASON_MODE_RANGE: return "crypto mode outside 0 to 3";
    case DRELO_REASON_MODE_RESERVED: return "crypto mode 2 is reserved";
    case DRELO_REASON_NO_KEY_DIR:
        return decoding ? "this token needs a key: give a key directory"
                        : "a key directory is needed";
    case DRELO_REASON_TOO_LONG: return "text too long";
    case DRELO_REASON_NO_PID: return "query string without PID";
    case DRELO_REASON_BAD_CRYPTO: return "query string with a CRYPTO value other than 0 to 3";
    case DRELO_REASON_BAD_DATA_PART:
        return "crypto mode 3 query string whose DATA part does not open for its PID";
    case DRELO_REASON_LIFETIME_MODE: return "only crypto mode 1 tokens carry a lifetime";
    case DRELO_REASON_LIFETIME_RANGE: return "lifetime negative or ending after the year 9999";
    case DRELO_REASON_EXP_PRESENT: return "query string already holds EXP";
    default: break;
    }
    switch (st->code) {
    case UER_NOKEY: return "key record unusable (key file larger than a key record)";
    case UER_NOFILE: return "key file missing or unreadable";
    case UER_BADPARM: return "bad argument";
    case UER_NOMEM: return "out of memory";
    case UER_BADSIZE: return "output buffer too small";
    case UER_BADURL: return "query string malformed";
    case UER_BADKEY: return "key record fails the validity rule";
    default: return "unknown result code";
    }
}

/* ------------------------------------------------------------ query strings */

/* The value of the first parameter name (name_len bytes) in the len bytes
 * of text, as the library finds parameters: the name at the start or after
 * "&", followed by "=".  Returns the value's offset, or -1; *value_len is
 * its length up to the next "&". */
static inline ptrdiff_t drelo_find_param(const char *text, size_t len, const char *name,
                                         size_t name_len, size_t *value_len) {
    size_t at = 0;
    while (at < len) {
        const char *amp = DRELO_CAST(const char *, memchr(text + at, '&', len - at));
        const size_t end = amp ? DRELO_CAST(size_t, amp - text) : len;
        if (end - at > name_len && text[at] == name[0] && text[at + name_len] == '=' &&
            memcmp(text + at, name, name_len) == 0) {
            *value_len = end - at - name_len - 1;
            return DRELO_CAST(ptrdiff_t, at + name_len + 1);
        }
        at = end + 1;
    }
    return -1;
}

/* ------------------------------------------------------------ lifetime */

/* The rule a decoded token's EXP is held to.  now and leeway in seconds;
 * leeway >= 0. */
struct drelo_expiry_rule {
    long long now;
    long long leeway;
    int required; /* a token without EXP is invalid */
};

/* The rule with the clock read now, no leeway and EXP optional. */
static inline struct drelo_expiry_rule drelo_expiry_default(void) {
    struct drelo_expiry_rule rule;
    rule.now = DRELO_CAST(long long, time(NULL));
    rule.leeway = 0;
    rule.required = 0;
    return rule;
}

/* The value of the first EXP parameter of a NUL-terminated text from the
 * offset from on, as drelo_find_param finds it but with one search for
 * "EXP=" (a decoded query string rarely holds the letters at all).
 * Returns the value's offset, or -1; *value_len as drelo_find_param. */
static inline ptrdiff_t drelo_find_exp(const char *text, size_t from, size_t *value_len) {
    for (const char *p = text + from; (p = strstr(p, "EXP=")) != NULL; p += 4) {
        if (p != text && p[-1] != '&') continue;
        const char *value = p + 4;
        *value_len = strcspn(value, "&");
        return value - text;
    }
    return -1;
}

/* Reads EXP from a decoded query string (NUL-terminated) and holds it to
 * the rule.  Returns UER_OK, or UER_BADURL with the reason (EXPIRED, with
 * st->expired_at; EXP_MALFORMED; EXP_MISSING). */
static inline int drelo_check_expiry(const char *query, const struct drelo_expiry_rule *rule,
                                     struct drelo_status *st) {
    size_t value_len = 0, other_len;
    const ptrdiff_t at = drelo_find_exp(query, 0, &value_len);
    if (at < 0) return rule->required ? drelo_fail(st, UER_BADURL, DRELO_REASON_EXP_MISSING) : 0;
    if (drelo_find_exp(query, DRELO_CAST(size_t, at) + value_len, &other_len) >= 0 ||
        value_len == 0 || value_len > DRELO_EXP_MAX_DIGITS)
        return drelo_fail(st, UER_BADURL, DRELO_REASON_EXP_MALFORMED);
    long long exp = 0;
    for (size_t i = 0; i < value_len; i++) {
        const char c = query[at + DRELO_CAST(ptrdiff_t, i)];
        if (c < '0' || c > '9') return drelo_fail(st, UER_BADURL, DRELO_REASON_EXP_MALFORMED);
        exp = exp * 10 + (c - '0');
    }
    if (exp > DRELO_EXP_MAX) return drelo_fail(st, UER_BADURL, DRELO_REASON_EXP_MALFORMED);
    if (rule->now > exp && rule->now - exp > rule->leeway) {
        st->expired_at = exp;
        return drelo_fail(st, UER_BADURL, DRELO_REASON_EXPIRED);
    }
    return UER_OK;
}

/* ------------------------------------------------------------ encoding */

/* The longest token header "PID=%s&CRYPTO=%d&DATA=": the PID value is at
 * most 7 characters, each "+" or "%" of it written as three. */
#define DRELO_MAX_HEADER (4 + 7 * 3 + 8 + 1 + 6)

/* How many of the len bytes at text are line feeds, counted eight bytes at
 * a time (memchr would take a call per line feed). */
static inline size_t drelo_count_line_feeds(const char *text, size_t len) {
    const uint64_t ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu;
    size_t count = 0, i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, 8);
        word ^= ones * 0x0Au; /* a line feed becomes a zero byte */
        /* Bit 7 of each byte set where the byte is not zero. */
        const uint64_t nonzero = (((word & low7) + low7) | word) & ~low7;
        /* The set bits summed into the top byte. */
        count += 8 - DRELO_CAST(size_t, ((nonzero >> 7) * ones) >> 56);
    }
    for (; i < len; i++) count += text[i] == '\n';
    return count;
}

/* A capacity (terminator included) that holds the token of a query string
 * of len bytes, whatever its crypto mode; 0 when the library's int lengths
 * cannot carry it.
 *
 * The formatted text is at most 3 bytes per byte of the query string (a
 * value byte escaped as %XX; names are copied, or escaped where "%" and
 * "+" in them would change on unescaping), and 6 for a line feed (%0D%0A).
 * The protected block adds 4 checksum bytes, at most 8 of cipher padding
 * and at most 3 of Base64 padding; its Base64 text has 4 characters per 3
 * bytes, each escaped to at most 3 ("+" and "/").  A mode 3 token
 * ("CRYPTO=3&" and the formatted text) is shorter than that bound.  Only
 * line feeds are counted (eight bytes at a time): an exact count of every
 * escape would cost more than the larger buffer does. */
static inline size_t drelo_encode_capacity(const char *query, size_t len) {
    const size_t block_extra = 4 + 8 + 3;
    /* 6 bytes of text per byte, 4/3 for Base64, 3 for its escaping: 24 per
     * byte, plus the fixed parts below. */
    if (len > (DRELO_CAST(size_t, INT_MAX) - 128) / 24) return 0;
    const size_t text = 3 * len + 3 * drelo_count_line_feeds(query, len);
    const size_t block = text + block_extra;
    const size_t base64 = (block + 2) / 3 * 4;
    return DRELO_MAX_HEADER + 3 * base64 + 1;
}

/* The crypto mode a query string asks for with its CRYPTO parameter (the
 * first character of the first one), mode when it has none, or -1 for a
 * CRYPTO value other than 0 to 3. */
static inline int drelo_effective_mode(const char *query, size_t len, int mode) {
    size_t value_len = 0;
    const ptrdiff_t at = drelo_find_param(query, len, "CRYPTO", 6, &value_len);
    if (at < 0) return mode;
    const char c = value_len > 0 ? query[at] : '\0';
    return c >= '0' && c <= '3' ? c - '0' : -1;
}

/* The cause of a failed encoding, from its code and what was asked. */
static inline int drelo_encode_failure(struct drelo_status *st, int rc, const char *query,
                                       size_t len, int mode, const char *key_dir) {
    const int effective = drelo_effective_mode(query, len, mode);
    size_t value_len;
    if (rc == UER_BADPARM && effective == 2) return drelo_fail(st, rc, DRELO_REASON_MODE_RESERVED);
    if (rc == UER_BADPARM && effective == 1 && key_dir == NULL)
        return drelo_fail(st, rc, DRELO_REASON_NO_KEY_DIR);
    if (rc == UER_BADURL) {
        if (drelo_find_param(query, len, "PID", 3, &value_len) < 0)
            return drelo_fail(st, rc, DRELO_REASON_NO_PID);
        return drelo_fail(st, rc,
                          effective < 0 ? DRELO_REASON_BAD_CRYPTO : DRELO_REASON_BAD_DATA_PART);
    }
    return drelo_fail(st, rc, DRELO_REASON_CODE);
}

/* A token lifetime for drelo_encode: the token expires seconds after now
 * (Unix seconds). */
struct drelo_lifetime {
    long long now;
    long long seconds;
};

/* The query string handed to the library: a copy of query, and with a
 * lifetime its trailing blanks cut (the library cuts them anyway) and
 * "&EXP=<end>" appended.  Returns the copy (taken from space, *capacity
 * bytes) or NULL with the failure in st. */
static inline char *drelo_query_copy(struct drelo_space *space, const char *query, size_t *len,
                                     int mode, const struct drelo_lifetime *life, size_t *capacity,
                                     struct drelo_status *st) {
    size_t n = *len;
    char exp_text[8 + DRELO_EXP_MAX_DIGITS] = "";
    size_t exp_len = 0;
    if (life != NULL) {
        size_t value_len;
        if (drelo_effective_mode(query, n, mode) != 1) {
            drelo_fail(st, UER_BADPARM, DRELO_REASON_LIFETIME_MODE);
            return NULL;
        }
        if (drelo_find_param(query, n, "EXP", 3, &value_len) >= 0) {
            drelo_fail(st, UER_BADPARM, DRELO_REASON_EXP_PRESENT);
            return NULL;
        }
        if (life->seconds < 0 || life->now < 0 || life->now > DRELO_EXP_MAX ||
            life->seconds > DRELO_EXP_MAX - life->now) {
            drelo_fail(st, UER_BADPARM, DRELO_REASON_LIFETIME_RANGE);
            return NULL;
        }
        while (n > 0 && query[n - 1] == ' ') n--;
        /* "&EXP=" and the digits, written backwards from the end. */
        long long end = life->now + life->seconds;
        char digits[DRELO_EXP_MAX_DIGITS];
        size_t count = 0;
        do {
            digits[count++] = DRELO_CAST(char, '0' + end % 10);
            end /= 10;
        } while (end > 0);
        memcpy(exp_text, "&EXP=", 5);
        exp_len = 5;
        while (count > 0) exp_text[exp_len++] = digits[--count];
    }
    if (n > DRELO_CAST(size_t, INT_MAX) - exp_len - 1) {
        drelo_fail(st, UER_BADPARM, DRELO_REASON_TOO_LONG);
        return NULL;
    }
    *capacity = n + exp_len + 1;
    char *url = drelo_take(space, *capacity);
    if (url == NULL) {
        drelo_fail(st, UER_NOMEM, DRELO_REASON_CODE);
        return NULL;
    }
    memcpy(url, query, n);
    memcpy(url + n, exp_text, exp_len);
    url[n + exp_len] = '\0';
    *len = n + exp_len;
    return url;
}

/*
 * drelo_encode - zemEncodeUrl on a copy of the query string.
 *
 *   space        where the texts go (see struct drelo_space), or NULL.
 *   query, len   the query string (no NUL inside; the binding refuses it).
 *   mode         the crypto mode argument; a CRYPTO parameter wins.
 *   key_dir      the key directory, or NULL for none.
 *   life         NULL, or the token's lifetime: "&EXP=<now + seconds>" is
 *                appended to the query string (crypto mode 1 only; not when
 *                it holds EXP already).
 *
 * On UER_OK *token holds the token (NUL-terminated; given back by the
 * caller with drelo_give_back(space, *token, *token_capacity), which wipes
 * what was written) and *token_len its length.
 * Every other code leaves *token NULL and the cause in st.
 */
static inline int drelo_encode(struct drelo_space *space, const char *query, size_t len, int mode,
                               const char *key_dir, const struct drelo_lifetime *life, char **token,
                               int *token_len, size_t *token_capacity, struct drelo_status *st) {
    *token = NULL;
    st->code = UER_OK;
    st->reason = DRELO_REASON_CODE;
    if (mode < 0 || mode > DRELO_MAX_MODE)
        return drelo_fail(st, UER_BADPARM, DRELO_REASON_MODE_RANGE);
    /* Refused here rather than by the library, which reads a null key
     * directory as the registry key store on Windows. */
    if (key_dir == NULL && drelo_effective_mode(query, len, mode) == 1)
        return drelo_fail(st, UER_BADPARM, DRELO_REASON_NO_KEY_DIR);
    size_t url_len = len, url_capacity = 0;
    char *url = drelo_query_copy(space, query, &url_len, mode, life, &url_capacity, st);
    if (url == NULL) return st->code;
    const size_t capacity = drelo_encode_capacity(url, url_len);
    if (capacity == 0) {
        drelo_give_back(space, url, url_capacity);
        return drelo_fail(st, UER_BADPARM, DRELO_REASON_TOO_LONG);
    }
    char *out = drelo_take(space, capacity);
    if (out == NULL) {
        drelo_give_back(space, url, url_capacity);
        return drelo_fail(st, UER_NOMEM, DRELO_REASON_CODE);
    }
    int out_len = DRELO_CAST(int, capacity);
    const int rc = zemEncodeUrl(url, DRELO_CAST(int, url_len), out, &out_len, mode, key_dir);
    drelo_give_back(space, url, url_capacity);
    if (rc != UER_OK) {
        drelo_give_back(space, out, capacity);
        return drelo_encode_failure(st, rc, query, len, mode, key_dir);
    }
    *token = out;
    *token_len = out_len;
    /* The library writes nothing past the token's terminator: that is all
     * there is to wipe. */
    *token_capacity = DRELO_CAST(size_t, out_len) + 1;
    return UER_OK;
}

/* ------------------------------------------------------------ decoding */

/* A capacity that holds the query string of a token of len bytes when the
 * mode pointer is passed.  Opening never lengthens: unescaping shrinks the
 * token, Base64 decoding gives 3 bytes for 4 characters of DATA, and a mode
 * 3 merge puts the enclosed text in place of the longer DATA parameter.  The
 * margin is for the terminator and "&CRYPTO=n". */
static inline size_t drelo_decode_capacity(size_t len) { return len + 64; }

/* One opening with one key directory, on a fresh copy of the token in work
 * (len + 1 bytes).  *out (*capacity bytes, taken from space) may be
 * replaced by a larger buffer. */
static inline int drelo_decode_once(struct drelo_space *space, char *work, const char *token,
                                    size_t len, const char *key_dir, char **out, size_t *capacity,
                                    int *out_len, int *mode) {
    for (;;) {
        memcpy(work, token, len);
        work[len] = '\0';
        *out_len = DRELO_CAST(int, *capacity);
        const int rc = zemDecodeUrl(work, DRELO_CAST(int, len), *out, out_len, mode, key_dir);
        /* Not expected (see drelo_decode_capacity); the call is repeated
         * once with twice the token's size before the code is reported. */
        size_t larger = 2 * len + 128;
        if (larger > DRELO_CAST(size_t, INT_MAX)) larger = DRELO_CAST(size_t, INT_MAX);
        if (rc != UER_BADSIZE || *capacity >= larger) return rc;
        char *grown = drelo_take(space, larger);
        if (grown == NULL) return UER_NOMEM;
        drelo_give_back(space, *out, *capacity);
        *out = grown;
        *capacity = larger;
    }
}

/*
 * drelo_decode - zemDecodeUrl over a list of key directories, with the
 * accepted modes and the lifetime checked.
 *
 *   space        where the texts go (see struct drelo_space), or NULL.
 *   token, len   the token; it is copied afresh for every attempt, since the
 *                library unescapes it in place.  A NUL inside makes it an
 *                invalid token (UER_BADURL).
 *   dirs, count  key directories tried in order.  The next one is tried
 *                only after a code of drelo_code_tries_next_dir; the first
 *                success wins.  When every one fails that way, the result
 *                is the first directory's code; any other failure ends the
 *                search with its own code.  A NULL entry, or count 0, is
 *                no key directory (DRELO_NO_KEY_DIR): tokens that need no
 *                key open, and when the first entry is NULL a token that
 *                needs one fails with UER_BADPARM, reason NO_KEY_DIR.
 *   modes        bit m set: a token in crypto mode m is accepted.  A token
 *                that opens in any other mode gives UER_BADURL, like any
 *                other token the caller must not trust.
 *   expiry       the lifetime rule; NULL: drelo_expiry_default().
 *   query, query_len, mode   on UER_OK: the query string (NUL-terminated,
 *                given back with drelo_give_back(space, *query,
 *                *query_capacity)), its
 *                length and the token's mode.  Every other code leaves
 *                *query NULL and the cause in st.
 */
static inline int drelo_decode(struct drelo_space *space, const char *token, size_t len,
                               const char *const *dirs, size_t count, unsigned modes,
                               const struct drelo_expiry_rule *expiry, char **query, int *query_len,
                               size_t *query_capacity, int *mode, struct drelo_status *st) {
    static const char *const no_key_dir[] = {NULL};
    *query = NULL;
    st->code = UER_OK;
    st->reason = DRELO_REASON_CODE;
    if (len > DRELO_CAST(size_t, INT_MAX) - 128)
        return drelo_fail(st, UER_BADPARM, DRELO_REASON_TOO_LONG);
    if (memchr(token, '\0', len) != NULL) return drelo_fail(st, UER_BADURL, DRELO_REASON_CODE);
    if (count == 0) {
        dirs = no_key_dir;
        count = 1;
    }
    size_t capacity = drelo_decode_capacity(len);
    char *work = drelo_take(space, len + 1);
    char *out = drelo_take(space, capacity);
    int rc = UER_NOMEM, first_rc = UER_OK, out_len = 0, token_mode = -1;
    for (size_t i = 0; work != NULL && out != NULL && i < count; i++) {
        const char *dir = dirs[i] != NULL ? dirs[i] : DRELO_NO_KEY_DIR;
        rc =
            drelo_decode_once(space, work, token, len, dir, &out, &capacity, &out_len, &token_mode);
        if (rc == UER_OK || !drelo_code_tries_next_dir(rc)) break;
        if (i == 0) first_rc = rc;
        rc = first_rc;
    }
    drelo_give_back(space, work, len + 1);
    if (rc == UER_OK &&
        (token_mode < 0 || token_mode > DRELO_MAX_MODE || !(modes & (1u << token_mode)))) {
        rc = UER_BADURL;
    }
    if (rc == UER_OK) {
        const struct drelo_expiry_rule rule = expiry ? *expiry : drelo_expiry_default();
        rc = drelo_check_expiry(out, &rule, st);
        if (rc == UER_OK) {
            *query = out;
            *query_len = out_len;
            *query_capacity = capacity;
            *mode = token_mode;
            return UER_OK;
        }
        drelo_give_back(space, out, capacity);
        return rc;
    }
    drelo_give_back(space, out, capacity);
    /* A missing key file is the first directory's code: where that entry
     * was no directory at all, the caller has to give one. */
    if (rc == UER_NOFILE && dirs[0] == NULL)
        return drelo_fail(st, UER_BADPARM, DRELO_REASON_NO_KEY_DIR);
    return drelo_fail(st, rc, DRELO_REASON_CODE);
}

/* ------------------------------------------------------------ parsed parameters */

/* One parameter as a web framework hands it over: name and value already
 * unescaped ("+" and %XX undone). */
struct drelo_param {
    const char *name;
    size_t name_len;
    const char *value;
    size_t value_len;
};

/* How a text goes back into a token. */
enum drelo_escape {
    DRELO_ESCAPE_HEADER, /* the header's PID: "%" and "+" as %25 and %2B, the rest as is */
    DRELO_ESCAPE_NAME,   /* a name: as the header, and CR LF as %0D%0A */
    DRELO_ESCAPE_VALUE   /* a value: the encoder's escaping, and CR LF as %0D%0A */
};

/* Writes the escaped form of the len bytes at src to dst (room for 3 bytes
 * per byte) and returns its length.  A framework unescapes the encoder's
 * %0D%0A (a line feed) to CR LF; the pair goes back as %0D%0A, so that the
 * library reads the line feed again. */
static inline size_t drelo_escape_to(char *dst, const char *src, size_t len,
                                     enum drelo_escape how) {
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = DRELO_CAST(unsigned char, src[i]);
        if (how != DRELO_ESCAPE_HEADER && c == '\r' && i + 1 < len && src[i + 1] == '\n') {
            memcpy(dst + n, "%0D%0A", 6);
            n += 6;
            i++;
            continue;
        }
        int plain;
        if (how == DRELO_ESCAPE_VALUE)
            plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        else
            plain = c != '%' && c != '+';
        if (plain) {
            dst[n++] = DRELO_CAST(char, c);
        } else if (how == DRELO_ESCAPE_VALUE && c == ' ') {
            dst[n++] = '+';
        } else {
            dst[n++] = '%';
            dst[n++] = hex[c >> 4];
            dst[n++] = hex[c & 15];
        }
    }
    return n;
}

static inline int drelo_param_is(const struct drelo_param *p, const char *name) {
    const size_t len = strlen(name);
    return p->name_len == len && memcmp(p->name, name, len) == 0;
}

/*
 * drelo_token_from_params - the token a framework's parsed parameters came
 * from, written as the encoder writes it.
 *
 * The first CRYPTO parameter tells the token's kind.  A crypto mode 3
 * token is its parameters themselves: every one, in the given order, names
 * and values escaped back.  Any other token is read from PID, CRYPTO and
 * DATA alone (the first of each, in the given order), so parameters a
 * framework or a proxy added do not change it: PID and CRYPTO as the
 * header writes them, DATA escaped as the encoder escapes its Base64 text.
 * A NUL byte, which no token carries, gives UER_BADURL.
 *
 * On UER_OK *token (taken from space, *capacity bytes, NUL-terminated)
 * holds the token and *len its length.
 */
static inline int drelo_token_from_params(struct drelo_space *space,
                                          const struct drelo_param *params, size_t count,
                                          char **token, size_t *len, size_t *capacity) {
    *token = NULL;
    const struct drelo_param *crypto = NULL, *pid = NULL, *data = NULL;
    for (size_t i = 0; i < count; i++) {
        if (crypto == NULL && drelo_param_is(&params[i], "CRYPTO")) crypto = &params[i];
        if (pid == NULL && drelo_param_is(&params[i], "PID")) pid = &params[i];
        if (data == NULL && drelo_param_is(&params[i], "DATA")) data = &params[i];
    }
    const int plain = crypto != NULL && crypto->value_len > 0 && crypto->value[0] == '3';
    size_t need = 1;
    for (size_t i = 0; i < count; i++) {
        const struct drelo_param *p = &params[i];
        if (!plain && p != crypto && p != pid && p != data) continue;
        if (memchr(p->name, '\0', p->name_len) != NULL ||
            memchr(p->value, '\0', p->value_len) != NULL)
            return UER_BADURL;
        const size_t most = (DRELO_CAST(size_t, INT_MAX) - 128 - need) / 3;
        if (p->name_len + 2 > most || p->value_len > most - p->name_len - 2) return UER_BADPARM;
        need += 3 * (p->name_len + p->value_len) + 2;
    }
    char *out = drelo_take(space, need);
    if (out == NULL) return UER_NOMEM;
    size_t n = 0;
    for (size_t i = 0; i < count; i++) {
        const struct drelo_param *p = &params[i];
        if (!plain && p != crypto && p != pid && p != data) continue;
        if (n > 0) out[n++] = '&';
        n += drelo_escape_to(out + n, p->name, p->name_len, DRELO_ESCAPE_NAME);
        out[n++] = '=';
        const enum drelo_escape how = plain || p == data ? DRELO_ESCAPE_VALUE : DRELO_ESCAPE_HEADER;
        n += drelo_escape_to(out + n, p->value, p->value_len, how);
    }
    out[n] = '\0';
    *token = out;
    *len = n;
    *capacity = need;
    return UER_OK;
}

/*
 * drelo_decode_params - drelo_decode of the token rebuilt from parsed
 * parameters (drelo_token_from_params); the same results and errors.
 */
static inline int drelo_decode_params(struct drelo_space *space, const struct drelo_param *params,
                                      size_t count, const char *const *dirs, size_t dir_count,
                                      unsigned modes, const struct drelo_expiry_rule *expiry,
                                      char **query, int *query_len, size_t *query_capacity,
                                      int *mode, struct drelo_status *st) {
    char *token;
    size_t len, capacity;
    *query = NULL;
    const int rc = drelo_token_from_params(space, params, count, &token, &len, &capacity);
    if (rc != UER_OK)
        return drelo_fail(st, rc, rc == UER_BADPARM ? DRELO_REASON_TOO_LONG : DRELO_REASON_CODE);
    drelo_decode(space, token, len, dirs, dir_count, modes, expiry, query, query_len,
                 query_capacity, mode, st);
    drelo_give_back(space, token, capacity);
    return st->code;
}

/* ------------------------------------------------------------ key records, version */

/* zemGetKeyInfo, refusing a missing key directory itself (the library
 * would read the registry on Windows). */
static inline int drelo_key_info(zemKeyInfo *info, const char *key_dir, const char *key_id,
                                 struct drelo_status *st) {
    st->code = UER_OK;
    st->reason = DRELO_REASON_CODE;
    if (key_dir == NULL) return drelo_fail(st, UER_BADPARM, DRELO_REASON_NO_KEY_DIR);
    return drelo_fail(st, zemGetKeyInfo(info, key_dir, key_id), DRELO_REASON_CODE);
}

/* zemGetLibVersion into a buffer from malloc (released by the caller with
 * free()), sized again from the library's answer when the first is short. */
static inline int drelo_library_version(char **text) {
    int size = 16;
    *text = NULL;
    for (;;) {
        char *buf = DRELO_CAST(char *, malloc(DRELO_CAST(size_t, size)));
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
