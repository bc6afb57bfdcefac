/*
 * drelocrypt - the libdrelotoken calls for PHP.
 *
 * drelo_encode, drelo_decode, drelo_decode_params and drelo_key_info over
 * the library's C interface (dreloToken.h), which does all the work: key
 * rotation, key rings, accepted modes, lifetimes, the integrity tag, the
 * rebuild of a token from parsed parameters, the grouping of failures and
 * their messages.  This file converts the arguments, sizes the output with
 * the library's bound functions and turns its drelo_error into exceptions
 * whose code is the UER_* value behind the failure:
 * Drelo\InvalidTokenException for a token that must not be trusted
 * (Drelo\ExpiredTokenException for one past its lifetime),
 * Drelo\KeyException for key records, \ValueError for arguments the library
 * refuses, Drelo\Exception for the rest.  The declarations as PHP sees them
 * are in drelocrypt.stub.php, and generated/drelocrypt_arginfo.h is made
 * from it.
 */
#ifdef HAVE_CONFIG_H
#  include "config.h"
#endif

#include <limits.h>

#include "php.h"
#include "ext/standard/info.h"
#include "zend_exceptions.h"

#include "dreloToken.h"
#include "php_drelocrypt.h"
#include "generated/drelocrypt_arginfo.h"

static zend_class_entry *drelo_exception_ce;
static zend_class_entry *drelo_invalid_token_ce;
static zend_class_entry *drelo_expired_token_ce;
static zend_class_entry *drelo_key_exception_ce;

/* ------------------------------------------------------------ errors */

/* Throws the exception for a failed call and returns it. */
static zend_object *throw_error(const drelo_error *e) {
    zend_class_entry *ce = drelo_exception_ce;
    switch (e->kind) {
    case DRELO_INVALID_TOKEN: ce = drelo_invalid_token_ce; break;
    case DRELO_EXPIRED: ce = drelo_expired_token_ce; break;
    case DRELO_KEY: ce = drelo_key_exception_ce; break;
    case DRELO_ARGUMENT: ce = zend_ce_value_error; break;
    default: break;
    }
    zend_object *exception = zend_throw_exception(ce, e->message, e->code);
    if (ce != zend_ce_value_error)
        zend_update_property_string(drelo_exception_ce, exception, "reason", sizeof "reason" - 1,
                                    drelo_reason_name(e->reason));
    if (ce == drelo_expired_token_ce)
        zend_update_property_long(ce, exception, "expiredAt", sizeof "expiredAt" - 1,
                                  (zend_long)e->expired_at);
    return exception;
}

/* Drelo\Exception::getName(): the name of the exception's code. */
ZEND_METHOD(Drelo_Exception, getName) {
    zval rv;
    ZEND_PARSE_PARAMETERS_NONE();
    zval *code = zend_read_property(zend_ce_exception, Z_OBJ_P(ZEND_THIS), "code",
                                    sizeof "code" - 1, 1, &rv);
    const zend_long value = zval_get_long(code);
    if (value < UER_BADKEY || value >= UER_OK) RETURN_NULL();
    RETURN_STRING(zemResultName((int)value));
}

/* Drelo\Exception::getReason(): the one cause. */
ZEND_METHOD(Drelo_Exception, getReason) {
    zval rv;
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_COPY(zend_read_property(drelo_exception_ce, Z_OBJ_P(ZEND_THIS), "reason",
                                   sizeof "reason" - 1, 1, &rv));
}

/* Drelo\ExpiredTokenException::getExpiredAt(): the token's EXP. */
ZEND_METHOD(Drelo_ExpiredTokenException, getExpiredAt) {
    zval rv;
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_LONG(zval_get_long(zend_read_property(drelo_expired_token_ce, Z_OBJ_P(ZEND_THIS),
                                                 "expiredAt", sizeof "expiredAt" - 1, 1, &rv)));
}

/* ------------------------------------------------------------ output */

/* The output buffer of a call: on the stack when the library's bound fits
 * in it (a usual query string and its token do), else from emalloc.
 * Wiped before it is released. */
#define LOCAL_OUTPUT 8192

struct output {
    char *bytes;
    size_t capacity;
    char local[LOCAL_OUTPUT];
};

static void output_open(struct output *out, size_t bound) {
    out->capacity = bound;
    /* A bound of 0 (a text too long for the library) gets no buffer: the
     * library says why. */
    out->bytes = bound <= LOCAL_OUTPUT ? out->local : emalloc(bound);
}

/* Wipes the first used bytes (the whole buffer when used is larger) and
 * releases it. */
static void output_close(struct output *out, size_t used) {
    ZEND_SECURE_ZERO(out->bytes, used < out->capacity ? used : out->capacity);
    if (out->bytes != out->local) efree(out->bytes);
    out->bytes = NULL;
}

/* ------------------------------------------------------------ arguments */

/* The key directories of a call: null (none), one string, or a non-empty
 * list of strings.  A null entry is handed to the library as a null entry,
 * which it refuses (\ValueError).  Fills *dirs (emalloc, NULL for none)
 * and *count; returns 0, or -1 with an exception thrown. */
static int key_dir_list(uint32_t arg_num, zend_string *one, HashTable *list, const char ***dirs,
                        size_t *count) {
    *dirs = NULL;
    *count = 0;
    if (list == NULL) {
        if (one == NULL) return 0;
        if (memchr(ZSTR_VAL(one), '\0', ZSTR_LEN(one)) != NULL) {
            zend_argument_value_error(arg_num, "must not contain any null bytes");
            return -1;
        }
        *dirs = emalloc(sizeof **dirs);
        (*dirs)[0] = ZSTR_VAL(one);
        *count = 1;
        return 0;
    }
    const uint32_t n = zend_hash_num_elements(list);
    if (n == 0) {
        zend_argument_value_error(arg_num, "must not be an empty array");
        return -1;
    }
    *dirs = safe_emalloc(n, sizeof **dirs, 0);
    zval *entry;
    ZEND_HASH_FOREACH_VAL(list, entry)
        ZVAL_DEREF(entry);
        if (Z_TYPE_P(entry) == IS_NULL) {
            (*dirs)[(*count)++] = NULL;
            continue;
        }
        if (Z_TYPE_P(entry) != IS_STRING) {
            zend_argument_type_error(arg_num, "must contain only strings or null, %s given",
                                     zend_zval_type_name(entry));
            efree(*dirs);
            return -1;
        }
        if (memchr(Z_STRVAL_P(entry), '\0', Z_STRLEN_P(entry)) != NULL) {
            zend_argument_value_error(arg_num, "must not contain any null bytes");
            efree(*dirs);
            return -1;
        }
        (*dirs)[(*count)++] = Z_STRVAL_P(entry);
        ZEND_HASH_FOREACH_END()
            ;
            return 0;
}

/* The mask of accepted crypto modes: 0 for null (the library's default,
 * mode 1 alone), else the modes listed (integers 0 to 3, at least one).
 * Returns 0, or -1 with an exception thrown. */
static int accepted_modes(uint32_t arg_num, HashTable *modes, unsigned *mask) {
    *mask = 0;
    if (modes == NULL) return 0;
    zval *entry;
    ZEND_HASH_FOREACH_VAL(modes, entry)
        ZVAL_DEREF(entry);
        if (Z_TYPE_P(entry) != IS_LONG) {
            zend_argument_type_error(arg_num, "must contain only int, %s given",
                                     zend_zval_type_name(entry));
            return -1;
        }
        if (Z_LVAL_P(entry) < 0 || Z_LVAL_P(entry) > 3) {
            zend_argument_value_error(
                arg_num, "must contain only crypto modes 0 to 3, " ZEND_LONG_FMT " given",
                Z_LVAL_P(entry));
            return -1;
        }
        *mask |= DRELO_MODE(Z_LVAL_P(entry));
        ZEND_HASH_FOREACH_END()
            ;
            if (*mask == 0) {
                zend_argument_value_error(arg_num, "must not be an empty array");
                return -1;
            }
            return 0;
}

/* The arguments drelo_decode and drelo_decode_params share, after the
 * token or the parameters: $keyDir, $modes, $requireExpiry, $leeway, $now,
 * $requireIntegrity, $maxLifetime, $keyRing. */
struct decode_arguments {
    zend_string *key_dir, *key_ring;
    HashTable *key_dirs, *modes;
    bool require_expiry, now_is_null, require_integrity, max_lifetime_is_null;
    zend_long leeway, now, max_lifetime;
};

#define DECODE_ARGUMENTS_INIT \
  { NULL, NULL, NULL, NULL, 0, 1, 0, 1, 0, 0, 0 }

/* Their part of ZEND_PARSE_PARAMETERS (arguments 2 to 9). */
#define Z_PARAM_DECODE_ARGUMENTS(a)                                \
  Z_PARAM_ARRAY_HT_OR_STR_OR_NULL((a).key_dirs, (a).key_dir)       \
  Z_PARAM_ARRAY_HT_OR_NULL((a).modes)                              \
  Z_PARAM_BOOL((a).require_expiry)                                 \
  Z_PARAM_LONG((a).leeway)                                         \
  Z_PARAM_LONG_OR_NULL((a).now, (a).now_is_null)                   \
  Z_PARAM_BOOL((a).require_integrity)                              \
  Z_PARAM_LONG_OR_NULL((a).max_lifetime, (a).max_lifetime_is_null) \
  Z_PARAM_PATH_STR_OR_NULL((a).key_ring)

/* The library's options of the arguments; *dirs (emalloc, or NULL) holds
 * the key directory list they point to.  Returns 0, or -1 with an
 * exception thrown. */
static int decode_options(const struct decode_arguments *a, drelo_decode_opts *o,
                          const char ***dirs) {
    const drelo_decode_opts init = DRELO_DECODE_OPTS_INIT;
    size_t count;
    *o = init;
    *dirs = NULL;
    if (accepted_modes(3, a->modes, &o->modes) < 0 ||
        key_dir_list(2, a->key_dir, a->key_dirs, dirs, &count) < 0)
        return -1;
    o->key_dirs = *dirs;
    o->key_dir_count = count;
    o->key_ring = a->key_ring ? ZSTR_VAL(a->key_ring) : NULL;
    o->require_expiry = a->require_expiry;
    o->require_integrity = a->require_integrity;
    o->leeway = (long long)a->leeway;
    o->now = a->now_is_null ? 0 : (long long)a->now;
    o->has_max_lifetime = !a->max_lifetime_is_null;
    o->max_lifetime = (long long)a->max_lifetime;
    return 0;
}

/* The result of an opened token. */
static void decoded_array(zval *return_value, const char *query, size_t len, int mode,
                          const drelo_error *e) {
    array_init_size(return_value, 6);
    add_assoc_stringl(return_value, "query", query, len);
    add_assoc_long(return_value, "mode", mode);
    if (e->expires_at != 0)
        add_assoc_long(return_value, "expires_at", (zend_long)e->expires_at);
    else
        add_assoc_null(return_value, "expires_at");
    add_assoc_string(return_value, "integrity", e->integrity ? "verified" : "none");
    if (e->key_dir >= 0)
        add_assoc_long(return_value, "key_index", e->key_dir);
    else
        add_assoc_null(return_value, "key_index");
    if (e->key_stage != DRELO_STAGE_NONE)
        add_assoc_string(return_value, "key_stage", drelo_key_stage_name(e->key_stage));
    else
        add_assoc_null(return_value, "key_stage");
}

/* The end of a decoding: the result array, or the exception; the output
 * is wiped either way. */
static void decode_finish(zval *return_value, int kind, struct output *out, size_t query_len,
                          int mode, const drelo_error *e) {
    if (kind != DRELO_OK) {
        output_close(out, out->capacity);
        throw_error(e);
        return;
    }
    decoded_array(return_value, out->bytes, query_len, mode, e);
    output_close(out, query_len + 1);
}

/* ------------------------------------------------------------ functions */

PHP_FUNCTION(drelo_encode) {
    zend_string *query, *key_dir = NULL, *key_ring = NULL;
    zend_long mode = 1, expires_in = 0, now = 0;
    bool expires_is_null = 1, now_is_null = 1, integrity = 0;
    ZEND_PARSE_PARAMETERS_START(1, 7)
        Z_PARAM_STR(query)
        Z_PARAM_OPTIONAL
        Z_PARAM_LONG(mode)
        Z_PARAM_PATH_STR_OR_NULL(key_dir)
        Z_PARAM_LONG_OR_NULL(expires_in, expires_is_null)
        Z_PARAM_LONG_OR_NULL(now, now_is_null)
        Z_PARAM_BOOL(integrity)
        Z_PARAM_PATH_STR_OR_NULL(key_ring)
    ZEND_PARSE_PARAMETERS_END();

    drelo_encode_opts o = DRELO_ENCODE_OPTS_INIT;
    o.mode = mode < INT_MIN || mode > INT_MAX ? -1 : (int)mode;
    o.key_dir = key_dir ? ZSTR_VAL(key_dir) : NULL;
    o.key_ring = key_ring ? ZSTR_VAL(key_ring) : NULL;
    o.has_lifetime = !expires_is_null;
    o.lifetime = (long long)expires_in;
    /* Used only with a lifetime. */
    o.now = now_is_null ? 0 : (long long)now;
    o.integrity = integrity;

    struct output out;
    drelo_error e;
    output_open(&out, drelo_encode_bound(&o, ZSTR_VAL(query), ZSTR_LEN(query)));
    size_t token_len = out.capacity;
    if (drelo_encode(&o, ZSTR_VAL(query), ZSTR_LEN(query), out.bytes, &token_len, &e) != DRELO_OK) {
        output_close(&out, out.capacity);
        throw_error(&e);
        RETURN_THROWS();
    }
    RETVAL_STRINGL(out.bytes, token_len);
    output_close(&out, token_len + 1);
}

PHP_FUNCTION(drelo_decode) {
    zend_string *token;
    struct decode_arguments a = DECODE_ARGUMENTS_INIT;
    ZEND_PARSE_PARAMETERS_START(1, 9)
        Z_PARAM_STR(token)
        Z_PARAM_OPTIONAL
        Z_PARAM_DECODE_ARGUMENTS(a)
    ZEND_PARSE_PARAMETERS_END();

    drelo_decode_opts o;
    const char **dirs;
    if (decode_options(&a, &o, &dirs) < 0) RETURN_THROWS();
    struct output out;
    drelo_error e;
    int mode = -1;
    output_open(&out, drelo_decode_bound(ZSTR_LEN(token)));
    size_t query_len = out.capacity;
    const int kind =
        drelo_decode(&o, ZSTR_VAL(token), ZSTR_LEN(token), out.bytes, &query_len, &mode, &e);
    if (dirs != NULL) efree(dirs);
    decode_finish(return_value, kind, &out, query_len, mode, &e);
}

/* The parameters of drelo_decode_params as the library takes them, and the
 * names made here (from integer keys and nested arrays), which the items
 * point into until the call ends. */
struct param_list {
    drelo_param *items;
    size_t count, size;
    zend_string **names;
    size_t name_count, name_size;
};

static void param_list_add(struct param_list *list, const zend_string *name, const char *value,
                           size_t value_len) {
    if (list->count == list->size) {
        list->size = list->size ? 2 * list->size : 16;
        list->items = safe_erealloc(list->items, list->size, sizeof *list->items, 0);
    }
    drelo_param *p = &list->items[list->count++];
    p->name = ZSTR_VAL(name);
    p->name_len = ZSTR_LEN(name);
    p->value = value;
    p->value_len = value_len;
}

static void param_list_keep(struct param_list *list, zend_string *name) {
    if (list->name_count == list->name_size) {
        list->name_size = list->name_size ? 2 * list->name_size : 16;
        list->names = safe_erealloc(list->names, list->name_size, sizeof *list->names, 0);
    }
    list->names[list->name_count++] = name;
}

/* Adds the entries of an array of parameters as parse_str made it: string
 * values as they are, and an array value (from "a[]=1&a[]=2" or "a[x]=1")
 * entry by entry under "name[key]", or "name[]" for the entries of a list;
 * integer keys as their digits.  This is PHP's own form of a query string
 * turned back into the pairs it came from, not a rule of the token.
 * prefix is the enclosing name, or NULL at the top.  Returns 0, or -1 with
 * a TypeError thrown. */
static int add_params(struct param_list *list, HashTable *params, zend_string *prefix) {
    const bool is_list = prefix != NULL && zend_array_is_list(params);
    zend_string *key;
    zend_ulong index;
    zval *value;
    ZEND_HASH_FOREACH_KEY_VAL(params, index, key, value)
        ZVAL_DEREF(value);
        zend_string *name;
        if (prefix == NULL) {
            name = key ? zend_string_copy(key) : zend_long_to_str((zend_long)index);
        } else if (is_list) {
            name = zend_string_concat2(ZSTR_VAL(prefix), ZSTR_LEN(prefix), "[]", 2);
        } else {
            zend_string *inner = key ? zend_string_copy(key) : zend_long_to_str((zend_long)index);
            zend_string *open = zend_string_concat3(ZSTR_VAL(prefix), ZSTR_LEN(prefix), "[", 1,
                                                    ZSTR_VAL(inner), ZSTR_LEN(inner));
            name = zend_string_concat2(ZSTR_VAL(open), ZSTR_LEN(open), "]", 1);
            zend_string_release(open);
            zend_string_release(inner);
        }
        param_list_keep(list, name);
        if (Z_TYPE_P(value) == IS_ARRAY) {
            if (add_params(list, Z_ARRVAL_P(value), name) < 0) return -1;
        } else if (Z_TYPE_P(value) == IS_STRING) {
            param_list_add(list, name, Z_STRVAL_P(value), Z_STRLEN_P(value));
        } else {
            zend_argument_type_error(1, "must contain only strings and arrays, %s given",
                                     zend_zval_type_name(value));
            return -1;
        }
        ZEND_HASH_FOREACH_END()
            ;
            return 0;
}

static void param_list_release(struct param_list *list) {
    for (size_t i = 0; i < list->name_count; i++) zend_string_release(list->names[i]);
    if (list->items != NULL) efree(list->items);
    if (list->names != NULL) efree(list->names);
}

PHP_FUNCTION(drelo_decode_params) {
    HashTable *params;
    struct decode_arguments a = DECODE_ARGUMENTS_INIT;
    ZEND_PARSE_PARAMETERS_START(1, 9)
        Z_PARAM_ARRAY_HT(params)
        Z_PARAM_OPTIONAL
        Z_PARAM_DECODE_ARGUMENTS(a)
    ZEND_PARSE_PARAMETERS_END();

    drelo_decode_opts o;
    const char **dirs = NULL;
    struct param_list list = {NULL, 0, 0, NULL, 0, 0};
    if (add_params(&list, params, NULL) < 0 || decode_options(&a, &o, &dirs) < 0) {
        param_list_release(&list);
        RETURN_THROWS();
    }
    struct output out;
    drelo_error e;
    int mode = -1;
    output_open(&out, drelo_decode_params_bound(list.items, list.count));
    size_t query_len = out.capacity;
    const int kind =
        drelo_decode_params(&o, list.items, list.count, out.bytes, &query_len, &mode, &e);
    param_list_release(&list);
    if (dirs != NULL) efree(dirs);
    decode_finish(return_value, kind, &out, query_len, mode, &e);
}

/* A text field of zemKeyInfo: terminated within its field, or cut at it. */
static void add_info_text(zval *array, const char *key, const char *field, size_t size) {
    const char *end = memchr(field, '\0', size);
    add_assoc_stringl(array, key, field, end ? (size_t)(end - field) : size);
}

/* The fields of a key information record as an array. */
static void key_info_array(zval *array, const zemKeyInfo *info) {
    array_init_size(array, 6);
    add_info_text(array, "key_id", info->keyId, sizeof info->keyId);
    add_assoc_long(array, "key_size", info->keySize);
    add_info_text(array, "id", info->id, sizeof info->id);
    add_assoc_long(array, "version", info->version);
    add_info_text(array, "market_id", info->marketId, sizeof info->marketId);
    add_assoc_long(array, "creation_time", (zend_long)info->creationTime);
}

PHP_FUNCTION(drelo_key_info) {
    zend_string *key_id;
    zend_string *key_dir = NULL;
    ZEND_PARSE_PARAMETERS_START(1, 2)
        Z_PARAM_PATH_STR(key_id)
        Z_PARAM_OPTIONAL
        Z_PARAM_PATH_STR_OR_NULL(key_dir)
    ZEND_PARSE_PARAMETERS_END();

    zemKeyInfo info;
    drelo_error e;
    memset(&info, 0, sizeof info);
    if (drelo_key_info(key_dir ? ZSTR_VAL(key_dir) : NULL, ZSTR_VAL(key_id), &info, &e) ==
        DRELO_OK) {
        key_info_array(return_value, &info);
        return;
    }
    zend_object *exception = throw_error(&e);
    if (e.reason == DRELO_REASON_KEY_INVALID) {
        /* The library fills the record before it applies the validity rule:
         * the fields go with the exception, to show what is wrong. */
        zval fields;
        key_info_array(&fields, &info);
        zend_update_property(drelo_key_exception_ce, exception, "info", sizeof "info" - 1, &fields);
        zval_ptr_dtor(&fields);
    }
    RETURN_THROWS();
}

/* The seed library's version text into text (size bytes); "unknown" when
 * it does not fit. */
static const char *library_version(char *text, int size) {
    return zemGetLibVersion(text, &size) == UER_OK ? text : "unknown";
}

PHP_FUNCTION(drelo_library_version) {
    char text[64];
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_STRING(library_version(text, (int)sizeof text));
}

/* ------------------------------------------------------------ module */

PHP_MINIT_FUNCTION(drelocrypt) {
    (void)type;
    drelo_exception_ce = register_class_Drelo_Exception(zend_ce_exception);
    drelo_invalid_token_ce = register_class_Drelo_InvalidTokenException(drelo_exception_ce);
    drelo_expired_token_ce = register_class_Drelo_ExpiredTokenException(drelo_invalid_token_ce);
    drelo_key_exception_ce = register_class_Drelo_KeyException(drelo_exception_ce);
    register_drelocrypt_symbols(module_number);
    return SUCCESS;
}

PHP_MINFO_FUNCTION(drelocrypt) {
    char text[64];
    (void)zend_module;
    php_info_print_table_start();
    php_info_print_table_row(2, "drelocrypt support", "enabled");
    php_info_print_table_row(2, "extension version", PHP_DRELOCRYPT_VERSION);
    php_info_print_table_row(2, "libdrelotoken project version", drelo_version());
    php_info_print_table_row(2, "dreloCrypt library version",
                             library_version(text, (int)sizeof text));
    php_info_print_table_end();
}

zend_module_entry drelocrypt_module_entry = {
    STANDARD_MODULE_HEADER,
    "drelocrypt",
    ext_functions,
    PHP_MINIT(drelocrypt),
    NULL,
    NULL,
    NULL,
    PHP_MINFO(drelocrypt),
    PHP_DRELOCRYPT_VERSION,
    STANDARD_MODULE_PROPERTIES,
};

#ifdef COMPILE_DL_DRELOCRYPT
ZEND_GET_MODULE(drelocrypt)
#endif
