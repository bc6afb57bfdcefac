/*
 * token_calls.c - the native methods of org.drelocrypt.NativeCalls, over
 * libdrelotoken (dreloToken.h).
 *
 * Each call converts its arguments, calls the library once and hands back
 * the result text as bytes (Java decodes them as UTF-8), or, after a
 * failure, the library's message (a String for the String calls); the
 * outcome goes into the caller's long[] status (slot numbers below, the
 * same as NativeCalls').  encode and decode of a String work in their
 * thread's call space instead (CallSpace.java: native memory holding the
 * status slots, the text Java put in and the result), with no JNI call for
 * a text that fits.  No call throws: the only exception one may leave is
 * the OutOfMemoryError of a JNI function that ran out of memory, after
 * which it returns at once.  Texts are copied out of the JVM
 * (GetStringRegion, GetByteArrayRegion: nothing stays pinned), and every
 * copy of a query string, token or opened text is wiped before its memory
 * is given up (text_space), or, in a call space, before the call returns
 * (what Java still has to read: once it has).
 */
#include <jni.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dreloToken.h"
#include "text_space.h"
#include "utf_convert.h"

/* The slots of the status array. */
enum {
    SLOT_KIND,
    SLOT_CODE,
    SLOT_REASON,
    SLOT_KEY_DIR,
    SLOT_EXPIRED_AT,
    SLOT_EXPIRES_AT,
    SLOT_INTEGRITY,
    SLOT_KEY_STAGE,
    SLOT_MODE,
    SLOT_OUT_AT,  /* where in the call space the result is (0: not there) */
    SLOT_OUT_LEN, /* and its length */
    SLOT_COUNT
};

/* Where the text Java put in a call space starts: after the slots. */
#define SPACE_TEXT_AT (SLOT_COUNT * sizeof(jlong))

/* A String call's space (CallSpace.java): size bytes at at. */
typedef struct call_space {
    unsigned char *at;
    size_t size;
    size_t in_len; /* the bytes of the text put in (and its terminator); 0 for none */
} call_space;

/* A call's outcome: the library's, or the binding's own for an argument
 * the library never sees (a query string that is not UTF-16). */
typedef struct outcome {
    drelo_error err;
    int mode;
    size_t out_at; /* the result's place in the call space, 0 when not there */
    size_t out_len;
    char message[96]; /* the binding's own message, when not empty */
} outcome;

static void outcome_init(outcome *o) {
    /* Field by field: a memset of the message's 160 bytes costs more than
     * the rest of this (every call makes one). */
    o->err.kind = DRELO_OK;
    o->err.code = 0;
    o->err.reason = DRELO_REASON_NONE;
    o->err.key_dir = -1;
    o->err.expired_at = 0;
    o->err.message[0] = '\0';
    o->err.expires_at = 0;
    o->err.integrity = 0;
    o->err.key_stage = 0;
    o->mode = -1;
    o->out_at = 0;
    o->out_len = 0;
    o->message[0] = '\0';
}

static void fail_own(outcome *o, int kind, const char *message) {
    o->err.kind = kind;
    o->err.reason = kind == DRELO_NOMEM ? DRELO_REASON_NOMEM : DRELO_REASON_NONE;
    snprintf(o->message, sizeof o->message, "%s", message);
}

/* The outcome into the caller's status array, or, for a call space (status
 * null), into its slots. */
static void write_status(JNIEnv *env, jlongArray status, call_space *sp, const outcome *o) {
    const jlong values[SLOT_COUNT] = {o->err.kind,      o->err.code,       o->err.reason,
                                      o->err.key_dir,   o->err.expired_at, o->err.expires_at,
                                      o->err.integrity, o->err.key_stage,  o->mode,
                                      (jlong)o->out_at, (jlong)o->out_len};
    if (status != NULL)
        (*env)->SetLongArrayRegion(env, status, 0, SLOT_COUNT, values);
    else
        memcpy(sp->at, values, sizeof values);
}

static const char *failure_message(const outcome *o) {
    return o->message[0] != '\0' ? o->message : o->err.message;
}

/* ------------------------------------------------------------ inputs */

/* The UTF-8 form of a String, in the space; null after a failure (set in
 * *o).  what names the argument in the message for a lone surrogate. */
static char *string_text(JNIEnv *env, jstring s, text_space *space, enum lone_surrogate policy,
                         const char *what, size_t *len, outcome *o) {
    const jsize n = (*env)->GetStringLength(env, s);
    uint16_t *units = text_space_take(space, (size_t)n * sizeof(uint16_t));
    char *text = text_space_take(space, (size_t)n * 3 + 1);
    if (units == NULL || text == NULL) {
        fail_own(o, DRELO_NOMEM, "out of memory");
        return NULL;
    }
    (*env)->GetStringRegion(env, s, 0, n, (jchar *)units);
    size_t bad = 0;
    *len = utf16_to_utf8(units, (size_t)n, text, policy, &bad);
    if (*len == (size_t)-1) {
        o->err.kind = DRELO_ARGUMENT;
        o->err.reason = DRELO_REASON_NONE;
        snprintf(o->message, sizeof o->message,
                 "%s is not a UTF-16 text: a lone surrogate at index %zu", what, bad);
        return NULL;
    }
    text[*len] = '\0';
    return text;
}

/* The n bytes of a byte[] (Java passes its length), in the space
 * (NUL-terminated). */
static char *array_text(JNIEnv *env, jbyteArray a, jsize n, text_space *space, size_t *len,
                        outcome *o) {
    char *text = text_space_take(space, (size_t)n + 1);
    if (text == NULL) {
        fail_own(o, DRELO_NOMEM, "out of memory");
        return NULL;
    }
    (*env)->GetByteArrayRegion(env, a, 0, n, (jbyte *)text);
    text[n] = '\0';
    *len = (size_t)n;
    return text;
}

/* The UTF-8 form of a String, read from the n Latin-1 bytes Java made of
 * it: in the call space (latin1 null) or in latin1 (too long for the
 * space).  Java's Latin-1 encoder writes '?' for a character it cannot
 * write, so the bytes are the String's UTF-8 form unless they hold a byte
 * from 0x80 or a '?': the String itself is read then. */
static char *query_text(JNIEnv *env, jstring s, jbyteArray latin1, jsize n, call_space *sp,
                        text_space *space, enum lone_surrogate policy, const char *what,
                        size_t *len, outcome *o) {
    char *text = NULL;
    if (latin1 != NULL) {
        text = array_text(env, latin1, n, space, len, o);
        if (text == NULL) return NULL;
    } else {
        /* Java puts in fewer bytes than the space holds after its slots. */
        if (n < 0 || (size_t)n >= sp->size - SPACE_TEXT_AT) {
            fail_own(o, DRELO_ARGUMENT, "the text is longer than the call space");
            return NULL;
        }
        sp->in_len = (size_t)n + 1;
        text = (char *)sp->at + SPACE_TEXT_AT;
        text[n] = '\0';
        *len = (size_t)n;
    }
    if (is_ascii_without_question_mark(text, *len)) return text;
    return string_text(env, s, space, policy, what, len, o);
}

/* A NUL-terminated byte[] (a key directory or ring), or null for null. */
static const char *c_string(JNIEnv *env, jbyteArray a, text_space *space, outcome *o) {
    if (a == NULL) return NULL;
    size_t len = 0;
    return array_text(env, a, (*env)->GetArrayLength(env, a), space, &len, o);
}

/* The key directories (or a key ring, or a key directory: count 1) of a
 * call, made once per list by names() and kept by Java's options:
 * count pointers, then the NUL-terminated names they point to, in one
 * malloc'd block.  Passed as the block's address; 0 for none. */
static const char *const *name_list(jlong names) { return (const char *const *)(intptr_t)names; }

static const char *first_name(jlong names) { return names == 0 ? NULL : name_list(names)[0]; }

/* ------------------------------------------------------------ results */

/* Room for a result of *capacity bytes: in the call space after the text
 * put in when it fits there (o->out_at says where), or, when at_least is
 * less, at least that many there (*capacity becomes what there is); else
 * from the space.  Null when memory ran out (set in *o). */
static char *result_room(call_space *sp, text_space *space, size_t *capacity, size_t at_least,
                         outcome *o) {
    if (sp != NULL) {
        const size_t start = (SPACE_TEXT_AT + sp->in_len + 63) & ~(size_t)63;
        const size_t room = start < sp->size ? sp->size - start : 0;
        if (room >= *capacity || (room >= at_least && at_least > 0)) {
            if (room < *capacity) *capacity = room;
            o->out_at = start;
            return (char *)sp->at + start;
        }
    }
    char *out = text_space_take(space, *capacity);
    if (out == NULL) fail_own(o, DRELO_NOMEM, "out of memory");
    return out;
}

/* After the library's call that wrote into out (capacity bytes given): a
 * result keeps its text and terminator, and with tail what the library
 * wrote past them on the way (a decoded token's checksum and tag) is
 * wiped; a failure keeps nothing, and in the call space its bytes are
 * wiped at once. */
static void result_written(call_space *sp, text_space *space, outcome *o, char *out,
                           size_t capacity, int ok, size_t len, int tail) {
    if (ok) {
        if (tail) wipe_bytes(out + len + 1, capacity - len - 1);
        if (o->out_at == 0)
            text_space_written(space, out, len + 1);
        else
            o->out_len = len;
    } else if (o->out_at != 0) {
        wipe_bytes(sp->at + o->out_at, capacity);
        o->out_at = 0;
    }
}

static jbyteArray new_bytes(JNIEnv *env, const char *text, size_t len) {
    jbyteArray a = (*env)->NewByteArray(env, (jsize)len);
    if (a != NULL) (*env)->SetByteArrayRegion(env, a, 0, (jsize)len, (const jbyte *)text);
    return a;
}

/* The call's answer: its text's bytes on success (none when the text is
 * in the call space), else the message (a String when as_string).  The
 * text put in the call space is wiped. */
static jobject answer(JNIEnv *env, jlongArray status, call_space *sp, outcome *o, const char *text,
                      size_t len, int as_string) {
    const int ok = o->err.kind == DRELO_OK && text != NULL;
    /* The text goes back as bytes, which Java decodes with its own decoder
     * (faster than NewStringUTF; an ASCII text it finds at once and only
     * copies). */
    if (sp != NULL) wipe_bytes(sp->at + SPACE_TEXT_AT, sp->in_len);
    /* status has SLOT_COUNT slots, a call space room for them (Java makes
     * them so): nothing to throw. */
    write_status(env, status, sp, o);
    if (ok) return o->out_at != 0 ? NULL : new_bytes(env, text, len);
    const char *message = failure_message(o);
    return as_string ? (jobject)(*env)->NewStringUTF(env, message)
                     : (jobject)new_bytes(env, message, strlen(message));
}

/* ------------------------------------------------------------ encode */

/* drelo_encode into room from result_room (capacity, at_least as there); 1
 * for a token, at *token. */
static int encode_into(const drelo_encode_opts *opts, const char *text, size_t len, call_space *sp,
                       text_space *space, size_t capacity, size_t at_least, outcome *o,
                       const char **token, size_t *token_len) {
    char *out = result_room(sp, space, &capacity, at_least, o);
    if (out == NULL) return 0;
    const size_t given = capacity;
    const int ok = drelo_encode(opts, text, len, out, &capacity, &o->err) == DRELO_OK;
    if (ok) {
        *token = out;
        *token_len = capacity;
    }
    /* A token is written alone, without bytes past it. */
    result_written(sp, space, o, out, given, ok, capacity, 0);
    return ok;
}

/* sp: the call space of a String call (as_string), whose outcome goes there
 * (status null). */
static jobject encode_call(JNIEnv *env, jobject query, jbyteArray ascii, jint n, int as_string,
                           call_space *sp, jint mode, jlong keyDir, jlong keyRing,
                           jboolean hasLifetime, jlong lifetime, jlong now, jboolean integrity,
                           jlongArray status) {
    text_space space;
    text_space_init(&space);
    outcome o;
    outcome_init(&o);
    const char *token = NULL;
    size_t tokenLen = 0;
    drelo_encode_opts opts = DRELO_ENCODE_OPTS_INIT;
    opts.mode = mode;
    opts.has_lifetime = hasLifetime;
    opts.lifetime = lifetime;
    opts.now = now;
    opts.integrity = integrity;
    size_t len = 0;
    const char *text = as_string ? query_text(env, query, ascii, n, sp, &space,
                                              LONE_SURROGATE_REFUSED, "the query string", &len, &o)
                                 : array_text(env, query, n, &space, &len, &o);
    opts.key_dir = first_name(keyDir);
    opts.key_ring = first_name(keyRing);
    if (text != NULL && o.err.kind == DRELO_OK) {
        size_t bound = drelo_encode_bound(&opts, text, len);
        if (bound == 0) bound = 1; /* too long: the library says so */
        /* The bound is for any text of this length, some 24 bytes a byte;
         * a token is usually under twice its text.  In the call space the
         * library may get less (it works in its own buffer then and copies
         * the token over), and a token that needs more is made again
         * outside. */
        if (!encode_into(&opts, text, len, sp, &space, bound, 2 * len + 1, &o, &token, &tokenLen) &&
            o.err.reason == DRELO_REASON_BUFFER_TOO_SMALL) {
            outcome_init(&o);
            encode_into(&opts, text, len, NULL, &space, bound, 0, &o, &token, &tokenLen);
        }
    }
    jobject result = answer(env, status, sp, &o, token, tokenLen, as_string);
    text_space_release(&space);
    return result;
}

static jobject JNICALL encode_string(JNIEnv *env, jclass cls, jstring query, jbyteArray latin1,
                                     jint n, jlong space, jint spaceSize, jint mode, jlong keyDir,
                                     jlong keyRing, jboolean hasLifetime, jlong lifetime, jlong now,
                                     jboolean integrity) {
    (void)cls;
    call_space sp = {(unsigned char *)(intptr_t)space, (size_t)spaceSize, 0};
    return encode_call(env, query, latin1, n, 1, &sp, mode, keyDir, keyRing, hasLifetime, lifetime,
                       now, integrity, NULL);
}

static jbyteArray JNICALL encode_bytes(JNIEnv *env, jclass cls, jbyteArray query, jint n, jint mode,
                                       jlong keyDir, jlong keyRing, jboolean hasLifetime,
                                       jlong lifetime, jlong now, jboolean integrity,
                                       jlongArray status) {
    (void)cls;
    return (jbyteArray)encode_call(env, query, NULL, n, 0, NULL, mode, keyDir, keyRing, hasLifetime,
                                   lifetime, now, integrity, status);
}

/* ------------------------------------------------------------ decode */

/* The decode options as Java passes them. */
typedef struct decode_args {
    jlong keyDirs;
    jint keyDirCount;
    jlong keyRing;
    jint modes;
    jboolean requireExpiry;
    jlong leeway;
    jboolean hasMaxLifetime;
    jlong maxLifetime;
    jboolean requireIntegrity;
    jlong now;
} decode_args;

static void decode_options(const decode_args *a, drelo_decode_opts *opts) {
    const drelo_decode_opts init = DRELO_DECODE_OPTS_INIT;
    *opts = init;
    opts->key_dirs = name_list(a->keyDirs);
    opts->key_dir_count = a->keyDirs != 0 && a->keyDirCount > 0 ? (size_t)a->keyDirCount : 0;
    opts->key_ring = first_name(a->keyRing);
    opts->modes = (unsigned)a->modes;
    opts->require_expiry = a->requireExpiry;
    opts->leeway = a->leeway;
    opts->has_max_lifetime = a->hasMaxLifetime;
    opts->max_lifetime = a->maxLifetime;
    opts->require_integrity = a->requireIntegrity;
    opts->now = a->now;
}

/* sp: as for encode_call. */
static jobject decode_call(JNIEnv *env, jobject token, jbyteArray ascii, jint n, int as_string,
                           call_space *sp, const decode_args *a, jlongArray status) {
    text_space space;
    text_space_init(&space);
    outcome o;
    outcome_init(&o);
    const char *query = NULL;
    size_t queryLen = 0;
    size_t len = 0;
    /* A lone surrogate cannot be part of a token: it goes to the library
     * as a NUL byte, which makes the token invalid. */
    const char *text = as_string ? query_text(env, token, ascii, n, sp, &space,
                                              LONE_SURROGATE_AS_NUL, "the token", &len, &o)
                                 : array_text(env, token, n, &space, &len, &o);
    drelo_decode_opts opts;
    if (text != NULL) {
        decode_options(a, &opts);
        size_t capacity = drelo_decode_bound(len);
        if (capacity == 0) capacity = 1; /* too long: the library says so */
        const size_t given = capacity;
        char *out = result_room(sp, &space, &capacity, 0, &o);
        if (out != NULL) {
            const int ok =
                drelo_decode(&opts, text, len, out, &capacity, &o.mode, &o.err) == DRELO_OK;
            if (ok) {
                query = out;
                queryLen = capacity;
            }
            result_written(sp, &space, &o, out, given, ok, queryLen, 1);
        }
    }
    jobject result = answer(env, status, sp, &o, query, queryLen, as_string);
    text_space_release(&space);
    return result;
}

static jobject JNICALL decode_string(JNIEnv *env, jclass cls, jstring token, jbyteArray latin1,
                                     jint n, jlong space, jint spaceSize, jlong keyDirs,
                                     jint keyDirCount, jlong keyRing, jint modes,
                                     jboolean requireExpiry, jlong leeway, jboolean hasMaxLifetime,
                                     jlong maxLifetime, jboolean requireIntegrity, jlong now) {
    (void)cls;
    const decode_args a = {keyDirs,          keyDirCount, keyRing,        modes,
                           requireExpiry,    leeway,      hasMaxLifetime, maxLifetime,
                           requireIntegrity, now};
    call_space sp = {(unsigned char *)(intptr_t)space, (size_t)spaceSize, 0};
    return decode_call(env, token, latin1, n, 1, &sp, &a, NULL);
}

static jbyteArray JNICALL decode_bytes(JNIEnv *env, jclass cls, jbyteArray token, jint n,
                                       jlong keyDirs, jint keyDirCount, jlong keyRing, jint modes,
                                       jboolean requireExpiry, jlong leeway,
                                       jboolean hasMaxLifetime, jlong maxLifetime,
                                       jboolean requireIntegrity, jlong now, jlongArray status) {
    (void)cls;
    const decode_args a = {keyDirs,          keyDirCount, keyRing,        modes,
                           requireExpiry,    leeway,      hasMaxLifetime, maxLifetime,
                           requireIntegrity, now};
    return (jbyteArray)decode_call(env, token, NULL, n, 0, NULL, &a, status);
}

/* ------------------------------------------------------------ decodeParams */

/* The parameters come as one String holding every name and value one after
 * the other, with their lengths in UTF-16 units: name, value, name, ... */
static jobject JNICALL decode_params(JNIEnv *env, jclass cls, jstring joined, jintArray lengths,
                                     jlong keyDirs, jint keyDirCount, jlong keyRing, jint modes,
                                     jboolean requireExpiry, jlong leeway, jboolean hasMaxLifetime,
                                     jlong maxLifetime, jboolean requireIntegrity, jlong now,
                                     jlongArray status) {
    (void)cls;
    const decode_args a = {keyDirs,          keyDirCount, keyRing,        modes,
                           requireExpiry,    leeway,      hasMaxLifetime, maxLifetime,
                           requireIntegrity, now};
    text_space space;
    text_space_init(&space);
    outcome o;
    outcome_init(&o);
    const char *query = NULL;
    size_t queryLen = 0;
    const jsize pieces = (*env)->GetArrayLength(env, lengths);
    const size_t count = (size_t)pieces / 2;
    const jsize n = (*env)->GetStringLength(env, joined);
    jint *sizes = text_space_take(&space, (size_t)pieces * sizeof(jint) + 1);
    uint16_t *units = text_space_take(&space, (size_t)n * sizeof(uint16_t));
    char *texts = text_space_take(&space, (size_t)n * 3 + 1);
    drelo_param *params = text_space_take(&space, count * sizeof(drelo_param) + 1);
    drelo_decode_opts opts;
    if (sizes == NULL || units == NULL || texts == NULL || params == NULL) {
        fail_own(&o, DRELO_NOMEM, "out of memory");
    } else {
        decode_options(&a, &opts);
        (*env)->GetIntArrayRegion(env, lengths, 0, pieces, sizes);
        (*env)->GetStringRegion(env, joined, 0, n, (jchar *)units);
        size_t at = 0, unit = 0, unused = 0;
        for (size_t i = 0; i < count * 2; i++) {
            const size_t pieceUnits = (size_t)sizes[i];
            if (pieceUnits > (size_t)n - unit) {
                fail_own(&o, DRELO_ARGUMENT, "parameter lengths malformed");
                break;
            }
            /* Each piece on its own: a surrogate pair split between a name
             * and its value is two lone surrogates. */
            const size_t bytes =
                utf16_to_utf8(units + unit, pieceUnits, texts + at, LONE_SURROGATE_AS_NUL, &unused);
            if (i % 2 == 0) {
                params[i / 2].name = texts + at;
                params[i / 2].name_len = bytes;
            } else {
                params[i / 2].value = texts + at;
                params[i / 2].value_len = bytes;
            }
            at += bytes;
            unit += pieceUnits;
        }
        if (o.err.kind == DRELO_OK) {
            size_t capacity = drelo_decode_params_bound(params, count);
            if (capacity == 0) capacity = 1; /* too long: the library says so */
            char *out = text_space_take(&space, capacity);
            if (out == NULL) {
                fail_own(&o, DRELO_NOMEM, "out of memory");
            } else if (drelo_decode_params(&opts, params, count, out, &capacity, &o.mode, &o.err) ==
                       DRELO_OK) {
                query = out;
                queryLen = capacity;
            }
        }
    }
    jobject result = answer(env, status, NULL, &o, query, queryLen, 1);
    text_space_release(&space);
    return result;
}

/* ------------------------------------------------------------ keyInfo */

/* The record's texts joined by NUL characters (keyId, id, marketId), then
 * the message, as bytes; numbers gets keySize, version and creationTime.  The texts
 * are there when the record was read (DRELO_OK, or a record failing the
 * validity rule). */
static jbyteArray JNICALL key_info(JNIEnv *env, jclass cls, jbyteArray keyDir, jbyteArray keyId,
                                   jlongArray numbers, jlongArray status) {
    (void)cls;
    text_space space;
    text_space_init(&space);
    outcome o;
    outcome_init(&o);
    zemKeyInfo info;
    memset(&info, 0, sizeof info);
    const char *dir = c_string(env, keyDir, &space, &o);
    const char *id = c_string(env, keyId, &space, &o);
    int filled = 0;
    if (o.err.kind == DRELO_OK) {
        const int kind = drelo_key_info(dir, id, &info, &o.err);
        filled = kind == DRELO_OK || o.err.reason == DRELO_REASON_KEY_INVALID;
    }
    char joined[sizeof info.keyId + sizeof info.id + sizeof info.marketId + sizeof o.err.message +
                sizeof o.message + 4];
    int n = 0;
    if (filled) {
        /* The fields are terminated within their size (dreloCrypt.h). */
        n = snprintf(joined, sizeof joined, "%.*s%c%.*s%c%.*s%c%s", (int)sizeof info.keyId,
                     info.keyId, 0, (int)sizeof info.id, info.id, 0, (int)sizeof info.marketId,
                     info.marketId, 0, failure_message(&o));
        const jlong values[3] = {info.keySize, info.version, (jlong)info.creationTime};
        (*env)->SetLongArrayRegion(env, numbers, 0, 3, values);
    } else {
        n = snprintf(joined, sizeof joined, "%s", failure_message(&o));
    }
    write_status(env, status, NULL, &o);
    text_space_release(&space);
    if ((*env)->ExceptionCheck(env)) return NULL;
    /* The record's texts may hold any byte: Java decodes them. */
    return new_bytes(env, joined, (size_t)n);
}

/* ------------------------------------------------------------ name lists */

/* The block of name_list for count NUL-terminated names packed one after
 * the other in a byte[]; 0 when memory runs out or the packing is short. */
static jlong JNICALL names(JNIEnv *env, jclass cls, jbyteArray packed, jint count) {
    (void)cls;
    const jsize len = (*env)->GetArrayLength(env, packed);
    if (count <= 0) return 0;
    const size_t table = (size_t)count * sizeof(char *);
    char **block = malloc(table + (size_t)len + 1);
    if (block == NULL) return 0;
    char *text = (char *)block + table;
    (*env)->GetByteArrayRegion(env, packed, 0, len, (jbyte *)text);
    text[len] = '\0';
    size_t at = 0;
    for (jint i = 0; i < count; i++) {
        if (at >= (size_t)len) {
            free(block);
            return 0;
        }
        block[i] = text + at;
        at += strlen(text + at) + 1;
    }
    return (jlong)(intptr_t)block;
}

static void JNICALL free_names(JNIEnv *env, jclass cls, jlong block) {
    (void)env;
    (void)cls;
    free((void *)(intptr_t)block);
}

/* ------------------------------------------------------------ call spaces */

static jlong JNICALL space_address(JNIEnv *env, jclass cls, jobject buffer) {
    (void)cls;
    return (jlong)(intptr_t)(*env)->GetDirectBufferAddress(env, buffer);
}

/* ------------------------------------------------------------ names */

static jstring JNICALL version(JNIEnv *env, jclass cls) {
    (void)cls;
    return (*env)->NewStringUTF(env, drelo_version());
}

static jstring JNICALL reason_name(JNIEnv *env, jclass cls, jint reason) {
    (void)cls;
    return (*env)->NewStringUTF(env, drelo_reason_name(reason));
}

static jstring JNICALL kind_name(JNIEnv *env, jclass cls, jint kind) {
    (void)cls;
    return (*env)->NewStringUTF(env, drelo_error_kind_name(kind));
}

static jstring JNICALL stage_name(JNIEnv *env, jclass cls, jint stage) {
    (void)cls;
    return (*env)->NewStringUTF(env, drelo_key_stage_name(stage));
}

/* ------------------------------------------------------------ loading */

#define DECODE_OPTIONS "JIJIZJZJZJ"

static const JNINativeMethod kMethods[] = {
    {"encode", "(Ljava/lang/String;[BIJIIJJZJJZ)Ljava/lang/Object;", (void *)encode_string},
    {"encodeBytes", "([BIIJJZJJZ[J)[B", (void *)encode_bytes},
    {"decode", "(Ljava/lang/String;[BIJI" DECODE_OPTIONS ")Ljava/lang/Object;",
     (void *)decode_string},
    {"decodeBytes", "([BI" DECODE_OPTIONS "[J)[B", (void *)decode_bytes},
    {"decodeParams", "(Ljava/lang/String;[I" DECODE_OPTIONS "[J)Ljava/lang/Object;",
     (void *)decode_params},
    {"keyInfo", "([B[B[J[J)[B", (void *)key_info},
    {"names", "([BI)J", (void *)names},
    {"freeNames", "(J)V", (void *)free_names},
    {"address", "(Ljava/nio/ByteBuffer;)J", (void *)space_address},
    {"version", "()Ljava/lang/String;", (void *)version},
    {"reasonName", "(I)Ljava/lang/String;", (void *)reason_name},
    {"kindName", "(I)Ljava/lang/String;", (void *)kind_name},
    {"stageName", "(I)Ljava/lang/String;", (void *)stage_name},
};

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *reserved) {
    (void)reserved;
    JNIEnv *env = NULL;
    if ((*vm)->GetEnv(vm, (void **)&env, JNI_VERSION_10) != JNI_OK) return JNI_ERR;
    jclass cls = (*env)->FindClass(env, "org/drelocrypt/NativeCalls");
    if (cls == NULL) return JNI_ERR;
    const jint rc =
        (*env)->RegisterNatives(env, cls, kMethods, (jint)(sizeof kMethods / sizeof kMethods[0]));
    (*env)->DeleteLocalRef(env, cls);
    return rc == JNI_OK ? JNI_VERSION_10 : JNI_ERR;
}
