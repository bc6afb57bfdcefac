/* One decode of a request's token for the web server modules. */
#ifndef _DEFAULT_SOURCE
#  define _DEFAULT_SOURCE 1 /* explicit_bzero */
#endif
#include "drelo_edge.h"

#include <string.h>

/* A byte that would end a header or log line, or is invisible there. */
static int is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

/* Each control byte grows from one byte to three, hence the 2 added: "a", newline, "b" is 3 bytes
   long and comes out as the 5 bytes "a%0Ab". The terminator is not counted. */
static size_t escaped_len(const char *s, size_t len) {
    size_t n = len;
    for (size_t i = 0; i < len; ++i) {
        if (is_control((unsigned char)s[i])) n += 2;
    }
    return n;
}

/* The caller must provide escaped_len() + 1 bytes at out, as nothing here checks the room left.
   The two loops must agree on is_control(), or the copy overruns. */
static void escape_controls(const char *s, size_t len, char *out) {
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (is_control(c)) {
            *out++ = '%';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 0x0f];
        } else {
            *out++ = (char)c;
        }
    }
    *out = '\0';
}

static void refuse(drelo_edge_result *result, int kind, int reason) {
    result->kind = kind;
    result->reason = reason;
}

/* Fills the result on every path. The query stays NULL unless kind is DRELO_OK, and then the
   caller owns wiping it with drelo_edge_wipe(). Memory comes from the caller's pool and is not
   freed here, so buffers given up are wiped instead. */
void drelo_edge_check(const drelo_decode_opts *o, const char *token, size_t len,
                      drelo_edge_alloc alloc, void *pool, drelo_edge_result *result) {
    memset(result, 0, sizeof *result);
    /* Zero would name the first key directory, so "none" has to be -1. */
    result->key_index = -1;
    if (token == NULL) {
        token = "";
        len = 0;
    }
    const size_t cap = drelo_decode_bound(len);
    if (cap == 0) {
        refuse(result, DRELO_INVALID_TOKEN, DRELO_REASON_TOKEN_TOO_LONG);
        return;
    }
    char *raw = alloc(pool, cap);
    if (raw == NULL) {
        refuse(result, DRELO_NOMEM, DRELO_REASON_NOMEM);
        return;
    }

    /* Goes in as the room in raw and comes back as the length of the decoded text. */
    size_t raw_len = cap;
    int mode = -1;
    drelo_error err;
    const int kind = drelo_decode(o, token, len, raw, &raw_len, &mode, &err);
    memcpy(result->message, err.message, sizeof result->message);
    result->message[sizeof result->message - 1] = '\0';
    result->key_index = err.key_dir;
    if (kind != DRELO_OK) {
        /* The whole buffer is wiped, not raw_len bytes, because a failed decode may leave part of
           the text anywhere in it. */
        explicit_bzero(raw, cap);
        refuse(result, kind, err.reason);
        if (kind == DRELO_EXPIRED) result->expires = err.expired_at;
        return;
    }

    const size_t safe_len = escaped_len(raw, raw_len);
    char *query = raw;
    size_t query_cap = cap;
    /* Every escape adds length, so equal lengths mean there is nothing to escape and raw itself
       can be handed out. */
    if (safe_len != raw_len) {
        query_cap = safe_len + 1;
        query = alloc(pool, query_cap);
        if (query != NULL) escape_controls(raw, raw_len, query);
        /* Wiped before the NULL test, so the unescaped text is gone whether or not the second
           allocation worked. */
        explicit_bzero(raw, cap);
        if (query == NULL) {
            refuse(result, DRELO_NOMEM, DRELO_REASON_NOMEM);
            result->key_index = -1;
            return;
        }
    }
    result->kind = DRELO_OK;
    result->reason = err.reason;
    result->mode = mode;
    result->key_stage = err.key_stage;
    result->integrity = err.integrity;
    result->expires = err.expires_at;
    result->query = query;
    result->query_len = safe_len;
    result->query_cap = query_cap;
}

/* Wipes by capacity, not by length. Clearing the fields makes a second call do nothing. */
void drelo_edge_wipe(drelo_edge_result *result) {
    if (result->query != NULL) explicit_bzero(result->query, result->query_cap);
    result->query = NULL;
    result->query_len = 0;
    result->query_cap = 0;
}

const char *drelo_edge_status(int kind) {
    switch (kind) {
    case DRELO_OK: return "ok";
    case DRELO_EXPIRED: return "expired";
    case DRELO_KEY: return "key";
    case DRELO_NOMEM: return "error";
    default: return "invalid";
    }
}

/* 0 lets the request pass; other values are HTTP statuses. Key failures and refused options share
   the default 403. */
int drelo_edge_refusal(int kind) {
    switch (kind) {
    case DRELO_OK: return 0;
    case DRELO_EXPIRED: return 410;
    case DRELO_NOMEM: return 500;
    default: return 403;
    }
}

enum drelo_edge_severity drelo_edge_log_severity(const drelo_edge_result *result) {
    switch (result->kind) {
    case DRELO_OK: return DRELO_EDGE_QUIET;
    case DRELO_KEY:
        /* A missing key is any caller's choice of PID; a key file that is
         * there but unusable is the operator's matter. */
        return result->reason == DRELO_REASON_KEY_MISSING ? DRELO_EDGE_INFO : DRELO_EDGE_ERROR;
    case DRELO_ARGUMENT:
    case DRELO_NOMEM: return DRELO_EDGE_ERROR;
    default: return DRELO_EDGE_INFO;
    }
}

/* Yields spans into the query, neither copied nor percent-decoded. "a=1&&b" gives a with "1", then
   b with an empty value. The cursor moves past the "&" first, so a caller may overwrite that byte
   with a terminator and go on. */
int drelo_edge_next_param(const char **cursor, const char *end, drelo_edge_param *param) {
    const char *p = *cursor;
    while (p < end && *p == '&') ++p;
    if (p >= end) {
        *cursor = end;
        return 0;
    }
    const char *stop = memchr(p, '&', (size_t)(end - p));
    if (stop == NULL) stop = end;
    const char *eq = memchr(p, '=', (size_t)(stop - p));
    param->name = p;
    if (eq == NULL) {
        param->name_len = (size_t)(stop - p);
        /* Points at the "&" or the end, never NULL, so value[value_len] is the byte that ends the
           parameter here too. */
        param->value = stop;
        param->value_len = 0;
    } else {
        param->name_len = (size_t)(eq - p);
        param->value = eq + 1;
        param->value_len = (size_t)(stop - eq - 1);
    }
    *cursor = stop < end ? stop + 1 : end;
    return 1;
}

static int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

static int same_name(const char *a, const char *b, size_t n, int ignore_case) {
    if (!ignore_case) return memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (ascii_lower((unsigned char)a[i]) != ascii_lower((unsigned char)b[i])) return 0;
    }
    return 1;
}

/* The first match wins; found is left untouched when there is none. */
int drelo_edge_find_param(const char *query, size_t len, const char *name, size_t name_len,
                          int ignore_case, drelo_edge_param *found) {
    if (query == NULL) return 0;
    const char *cursor = query;
    const char *end = query + len;
    drelo_edge_param p;
    while (drelo_edge_next_param(&cursor, end, &p)) {
        if (p.name_len == name_len && same_name(p.name, name, name_len, ignore_case)) {
            *found = p;
            return 1;
        }
    }
    return 0;
}

/* Accepts digits with at most one unit letter: "90m" gives 5400. On -1 the output is not written. */
int drelo_edge_parse_seconds(const char *text, long long *seconds) {
    static const long long kLimit = 10LL * 366 * 24 * 3600;
    long long value = 0;
    const char *p = text;
    if (*p < '0' || *p > '9') return -1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        /* Checked at each digit, so a long run of digits cannot overflow value. */
        if (value > kLimit) return -1;
    }
    long long unit = 1;
    switch (*p) {
    case '\0': break;
    case 's':
        unit = 1;
        ++p;
        break;
    case 'm':
        unit = 60;
        ++p;
        break;
    case 'h':
        unit = 3600;
        ++p;
        break;
    case 'd':
        unit = 86400;
        ++p;
        break;
    default: return -1;
    }
    /* Applies the limit to the product: 3660d is just accepted, 3661d is not. Text after the unit,
       as in "5mm", is refused. */
    if (*p != '\0' || value > kLimit / unit) return -1;
    *seconds = value * unit;
    return 0;
}
