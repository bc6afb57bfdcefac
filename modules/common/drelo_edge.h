/*
 * drelo_edge - what the nginx and Apache httpd modules share: one decode of
 * a request's token into a result both servers publish the same way.
 *
 * The server hands over the token text, the decode options it built from its
 * configuration and an allocator of its request's pool; it gets back the
 * outcome, the decoded query string (with control bytes written as %XX, so
 * that no value can end a header line or a log line) and the token's
 * details.  The server owns the storage: it wipes result.query (query_cap
 * bytes) when its pool is released, through drelo_edge_wipe.
 */
#ifndef DRELO_EDGE_H
#define DRELO_EDGE_H

#include <stddef.h>

#include <dreloToken.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Memory from the server's request pool; null when it has none left. */
typedef void *(*drelo_edge_alloc)(void *pool, size_t size);

typedef struct drelo_edge_result {
    int kind;          /* DRELO_OK or the kind of the refusal */
    int reason;        /* DRELO_REASON_* */
    int mode;          /* the token's crypto mode (DRELO_OK) */
    int key_index;     /* the key directory that opened it, -1 when none */
    int key_stage;     /* DRELO_STAGE_* when the keys are a ring */
    int integrity;     /* 1: tag verified */
    long long expires; /* EXP (DRELO_OK, 0 when none), or when it expired (DRELO_EXPIRED) */
    char *query;       /* DRELO_OK: the query string, terminated; else null */
    size_t query_len;  /* its length */
    size_t query_cap;  /* the bytes to wipe at query */
    char message[160]; /* drelo_error.message, for the error log */
} drelo_edge_result;

/* Decodes token (len bytes; a null token is the empty one) under o into
 * *result.  Never fails on the token itself: every token that does not open
 * is a refusal in result->kind.  Partial output of a failed decode is wiped
 * before this returns. */
void drelo_edge_check(const drelo_decode_opts *o, const char *token, size_t len,
                      drelo_edge_alloc alloc, void *pool, drelo_edge_result *result);

/* Wipes the decoded query string of a result (safe on any result). */
void drelo_edge_wipe(drelo_edge_result *result);

/* The word the modules publish for a kind: "ok", "invalid", "expired",
 * "key"; "error" for memory that ran out.  Static storage. */
const char *drelo_edge_status(int kind);

/* The HTTP status that refuses a kind: 0 for DRELO_OK, 410 for an expired
 * token, 500 when memory ran out, 403 for every other refusal. */
int drelo_edge_refusal(int kind);

/* How loudly a module logs a result: not at all for an accepted token; as
 * information for what any visitor can cause (a bad or expired token, a
 * PID without a key file); as an error for the operator's matters (a key
 * file there but unusable, a bad argument, memory that ran out). */
enum drelo_edge_severity { DRELO_EDGE_QUIET, DRELO_EDGE_INFO, DRELO_EDGE_ERROR };
enum drelo_edge_severity drelo_edge_log_severity(const drelo_edge_result *result);

/* Walks the parameters of a query string: *cursor starts at the text and
 * moves past each parameter returned and the "&" after it.  A parameter without "=" has an empty
 * value; empty parts ("a=1&&b=2") are skipped.  Returns 0 at the end. */
typedef struct drelo_edge_param {
    const char *name;
    size_t name_len;
    const char *value;
    size_t value_len;
} drelo_edge_param;
int drelo_edge_next_param(const char **cursor, const char *end, drelo_edge_param *param);

/* The value of the first parameter called name (ASCII case ignored when
 * ignore_case is nonzero); 0 when there is none. */
int drelo_edge_find_param(const char *query, size_t len, const char *name, size_t name_len,
                          int ignore_case, drelo_edge_param *found);

/* Seconds written as a number with an optional unit s, m, h or d ("30",
 * "30s", "5m", "1d"); 0 on success, -1 for anything else or a value past
 * ten years. */
int drelo_edge_parse_seconds(const char *text, long long *seconds);

#ifdef __cplusplus
}
#endif

#endif /* DRELO_EDGE_H */
