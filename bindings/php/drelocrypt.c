/*
 * drelocrypt - the dreloCrypt token calls for PHP.
 *
 * drelo_encode, drelo_decode, drelo_decode_params, drelo_key_info and
 * drelo_library_version over the library's C interface (buffer sizes,
 * input copies, the key rotation loop, the token lifetime and the rebuilding
 * of a token from parsed parameters come from drelo_calls.h, shared with
 * the other bindings).  Failures are exceptions whose code is the library's
 * UER_* value: Drelo\InvalidTokenException for a token that must not be
 * trusted (Drelo\ExpiredTokenException for one past its lifetime),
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

#include "drelo_calls.h"
#include "php_drelocrypt.h"
#include "generated/drelocrypt_arginfo.h"

static zend_class_entry *drelo_exception_ce;
static zend_class_entry *drelo_invalid_token_ce;
static zend_class_entry *drelo_expired_token_ce;
static zend_class_entry *drelo_key_exception_ce;

/* ------------------------------------------------------------ errors */

/* Throws the exception for a failed call and returns it. */
static zend_object *throw_status(const struct drelo_status *st, int decoding) {
    zend_class_entry *ce = drelo_exception_ce;
    switch (drelo_error_kind_of(st, decoding)) {
    case DRELO_ERROR_INVALID_TOKEN: ce = drelo_invalid_token_ce; break;
    case DRELO_ERROR_EXPIRED: ce = drelo_expired_token_ce; break;
    case DRELO_ERROR_KEY: ce = drelo_key_exception_ce; break;
    case DRELO_ERROR_ARGUMENT: ce = zend_ce_value_error; break;
    case DRELO_ERROR_OTHER: break;
    }
    zend_object *exception = zend_throw_exception(ce, drelo_error_message(st, decoding), st->code);
    if (ce == drelo_expired_token_ce)
        zend_update_property_long(ce, exception, "expiredAt", sizeof "expiredAt" - 1,
                                  (zend_long)st->expired_at);
    return exception;
}

/* The library reads texts up to their terminator: a NUL inside would cut
 * them silently.  Returns 0, or -1 with a ValueError thrown. */
static int refuse_nul(uint32_t arg_num, const zend_string *text) {
    if (memchr(ZSTR_VAL(text), '\0', ZSTR_LEN(text)) == NULL) return 0;
    zend_argument_value_error(arg_num, "must not contain any null bytes");
    return -1;
}

/* Drelo\Exception::getName(): the name of the exception's code. */
ZEND_METHOD(Drelo_Exception, getName) {
    zval rv;
    ZEND_PARSE_PARAMETERS_NONE();
    zval *code = zend_read_property(zend_ce_exception, Z_OBJ_P(ZEND_THIS), "code",
                                    sizeof "code" - 1, 1, &rv);
    const zend_long value = zval_get_long(code);
    if (value < DRELO_LAST_CODE || value > UER_OK) RETURN_NULL();
    RETURN_STRING(zemResultName((int)value));
}

/* Drelo\ExpiredTokenException::getExpiredAt(): the token's EXP. */
ZEND_METHOD(Drelo_ExpiredTokenException, getExpiredAt) {
    zval rv;
    ZEND_PARSE_PARAMETERS_NONE();
    RETURN_LONG(zval_get_long(zend_read_property(drelo_expired_token_ce, Z_OBJ_P(ZEND_THIS),
                                                 "expiredAt", sizeof "expiredAt" - 1, 1, &rv)));
}

/* ------------------------------------------------------------ arguments */

/* The key directories of a call: null (no key directory), one string, or
 * a non-empty list of strings and nulls.  Every entry is checked before any token is
 * opened.  Fills *dirs (emalloc, NULL for none) and *count; returns 0, or
 * -1 with an exception thrown. */
static int key_dir_list(uint32_t arg_num, zend_string *one, HashTable *list, const char ***dirs,
                        size_t *count) {
    *dirs = NULL;
    *count = 0;
    if (list == NULL) {
        if (one == NULL) return 0;
        if (refuse_nul(arg_num, one) < 0) return -1;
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
            /* No key directory for this entry (see drelo_decode). */
            (*dirs)[(*count)++] = NULL;
            continue;
        }
        if (Z_TYPE_P(entry) != IS_STRING) {
            zend_argument_type_error(arg_num, "must contain only strings or null, %s given",
                                     zend_zval_type_name(entry));
            efree(*dirs);
            return -1;
        }
        if (refuse_nul(arg_num, Z_STR_P(entry)) < 0) {
            efree(*dirs);
            return -1;
        }
        (*dirs)[(*count)++] = Z_STRVAL_P(entry);
        ZEND_HASH_FOREACH_END()
            ;
            return 0;
}

/* The mask of accepted crypto modes: every mode for null, else the modes
 * listed (integers 0 to 3, at least one).  Returns 0, or -1 with an
 * exception thrown. */
static int accepted_modes(uint32_t arg_num, HashTable *modes, unsigned *mask) {
    if (modes == NULL) {
        *mask = DRELO_ALL_MODES;
        return 0;
    }
    *mask = 0;
    zval *entry;
    ZEND_HASH_FOREACH_VAL(modes, entry)
        ZVAL_DEREF(entry);
        if (Z_TYPE_P(entry) != IS_LONG) {
            zend_argument_type_error(arg_num, "must contain only int, %s given",
                                     zend_zval_type_name(entry));
            return -1;
        }
        if (Z_LVAL_P(entry) < 0 || Z_LVAL_P(entry) > DRELO_MAX_MODE) {
            zend_argument_value_error(
                arg_num, "must contain only crypto modes 0 to 3, " ZEND_LONG_FMT " given",
                Z_LVAL_P(entry));
            return -1;
        }
        *mask |= 1u << Z_LVAL_P(entry);
        ZEND_HASH_FOREACH_END()
            ;
            if (*mask == 0) {
                zend_argument_value_error(arg_num, "must not be an empty array");
                return -1;
            }
            return 0;
}

/* The lifetime rule of drelo_decode and drelo_decode_params. */
static int expiry_rule(uint32_t arg_num, bool required, zend_long leeway, zend_long now,
                       bool now_is_null, struct drelo_expiry_rule *rule) {
    if (leeway < 0) {
        zend_argument_value_error(arg_num, "must not be negative");
        return -1;
    }
    *rule = drelo_expiry_default();
    if (!now_is_null) rule->now = (long long)now;
    rule->leeway = (long long)leeway;
    rule->required = required;
    return 0;
}

/* The result of an opened token, ['query' => ..., 'mode' => ...]; the
 * core's copy of the query string is wiped once converted. */
static void decoded_array(zval *return_value, struct drelo_space *space, char *query, int len,
                          size_t capacity, int mode) {
    array_init_size(return_value, 2);
    add_assoc_stringl(return_value, "query", query, (size_t)len);
    add_assoc_long(return_value, "mode", mode);
    drelo_give_back(space, query, capacity);
}

/* ------------------------------------------------------------ functions */

PHP_FUNCTION(drelo_encode) {
    zend_string *query;
    zend_long mode = 1;
    zend_string *key_dir = NULL;
    zend_long expires_in = 0, now = 0;
    bool expires_is_null = 1, now_is_null = 1;
    ZEND_PARSE_PARAMETERS_START(1, 5)
        Z_PARAM_STR(query)
        Z_PARAM_OPTIONAL
        Z_PARAM_LONG(mode)
        Z_PARAM_PATH_STR_OR_NULL(key_dir)
        Z_PARAM_LONG_OR_NULL(expires_in, expires_is_null)
        Z_PARAM_LONG_OR_NULL(now, now_is_null)
    ZEND_PARSE_PARAMETERS_END();
    if (refuse_nul(1, query) < 0) RETURN_THROWS();

    struct drelo_lifetime life;
    life.now = now_is_null ? (long long)time(NULL) : (long long)now;
    life.seconds = (long long)expires_in;
    char *token;
    int token_len = 0;
    size_t capacity = 0;
    struct drelo_status st;
    struct drelo_space space;
    drelo_space_open(&space);
    const int mode_int = mode < INT_MIN || mode > INT_MAX ? -1 : (int)mode;
    drelo_encode(&space, ZSTR_VAL(query), ZSTR_LEN(query), mode_int,
                 key_dir ? ZSTR_VAL(key_dir) : NULL, expires_is_null ? NULL : &life, &token,
                 &token_len, &capacity, &st);
    if (token == NULL) {
        throw_status(&st, 0);
        RETURN_THROWS();
    }
    RETVAL_STRINGL(token, (size_t)token_len);
    drelo_give_back(&space, token, capacity);
}

/* The arguments drelo_decode and drelo_decode_params share, after the
 * token or the parameters: $keyDir, $modes, $requireExpiry, $leeway, $now. */
struct decode_options {
    zend_string *key_dir;
    HashTable *key_dirs, *modes;
    bool require_expiry, now_is_null;
    zend_long leeway, now;
};

#define DECODE_OPTIONS_INIT \
  { NULL, NULL, NULL, 0, 1, 0, 0 }

/* Their part of ZEND_PARSE_PARAMETERS (arguments 2 to 6). */
#define Z_PARAM_DECODE_OPTIONS(o)                            \
  Z_PARAM_ARRAY_HT_OR_STR_OR_NULL((o).key_dirs, (o).key_dir) \
  Z_PARAM_ARRAY_HT_OR_NULL((o).modes)                        \
  Z_PARAM_BOOL((o).require_expiry)                           \
  Z_PARAM_LONG((o).leeway)                                   \
  Z_PARAM_LONG_OR_NULL((o).now, (o).now_is_null)

/* The accepted modes, the lifetime rule and the key directories (*dirs
 * from emalloc, or NULL) of the options.  Returns 0, or -1 with an
 * exception thrown. */
static int decode_setup(const struct decode_options *o, unsigned *mask,
                        struct drelo_expiry_rule *rule, const char ***dirs, size_t *count) {
    if (accepted_modes(3, o->modes, mask) < 0 ||
        expiry_rule(5, o->require_expiry, o->leeway, o->now, o->now_is_null, rule) < 0)
        return -1;
    return key_dir_list(2, o->key_dir, o->key_dirs, dirs, count);
}

/* The end of a decoding: ['query' => ..., 'mode' => ...], or the
 * exception. */
static void decode_finish(zval *return_value, const char **dirs, struct drelo_space *space,
                          char *query, int query_len, size_t capacity, int mode,
                          const struct drelo_status *st) {
    if (dirs != NULL) efree(dirs);
    if (query == NULL) {
        throw_status(st, 1);
        return;
    }
    decoded_array(return_value, space, query, query_len, capacity, mode);
}

PHP_FUNCTION(drelo_decode) {
    zend_string *token;
    struct decode_options options = DECODE_OPTIONS_INIT;
    ZEND_PARSE_PARAMETERS_START(1, 6)
        Z_PARAM_STR(token)
        Z_PARAM_OPTIONAL
        Z_PARAM_DECODE_OPTIONS(options)
    ZEND_PARSE_PARAMETERS_END();

    unsigned mask;
    struct drelo_expiry_rule rule;
    const char **dirs;
    size_t count;
    if (decode_setup(&options, &mask, &rule, &dirs, &count) < 0) RETURN_THROWS();

    char *query;
    int query_len = 0, mode = -1;
    size_t capacity = 0;
    struct drelo_status st;
    struct drelo_space space;
    drelo_space_open(&space);
    drelo_decode(&space, ZSTR_VAL(token), ZSTR_LEN(token), dirs, count, mask, &rule, &query,
                 &query_len, &capacity, &mode, &st);
    decode_finish(return_value, dirs, &space, query, query_len, capacity, mode, &st);
}

/* The parameters of drelo_decode_params as the core takes them, and the
 * names made here (from integer keys and nested arrays), which the items
 * point into until the call ends. */
struct param_list {
    struct drelo_param *items;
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
    struct drelo_param *p = &list->items[list->count++];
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
 * values as they are, integers as their digits, and an array value (from
 * "a[]=1&a[]=2" or "a[x]=1") entry by entry under "name[key]", or
 * "name[]" for the entries of a list.  prefix is the enclosing name, or
 * NULL at the top.  Returns 0, or -1 with a TypeError thrown. */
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
    struct decode_options options = DECODE_OPTIONS_INIT;
    ZEND_PARSE_PARAMETERS_START(1, 6)
        Z_PARAM_ARRAY_HT(params)
        Z_PARAM_OPTIONAL
        Z_PARAM_DECODE_OPTIONS(options)
    ZEND_PARSE_PARAMETERS_END();

    unsigned mask;
    struct drelo_expiry_rule rule;
    const char **dirs = NULL;
    size_t count;
    struct param_list list = {NULL, 0, 0, NULL, 0, 0};
    if (add_params(&list, params, NULL) < 0 ||
        decode_setup(&options, &mask, &rule, &dirs, &count) < 0) {
        param_list_release(&list);
        RETURN_THROWS();
    }

    char *query;
    int query_len = 0, mode = -1;
    size_t capacity = 0;
    struct drelo_status st;
    struct drelo_space space;
    drelo_space_open(&space);
    drelo_decode_params(&space, list.items, list.count, dirs, count, mask, &rule, &query,
                        &query_len, &capacity, &mode, &st);
    param_list_release(&list);
    decode_finish(return_value, dirs, &space, query, query_len, capacity, mode, &st);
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
    struct drelo_status st;
    memset(&info, 0, sizeof info);
    drelo_key_info(&info, key_dir ? ZSTR_VAL(key_dir) : NULL, ZSTR_VAL(key_id), &st);
    if (st.code == UER_OK) {
        key_info_array(return_value, &info);
        return;
    }
    zend_object *exception = throw_status(&st, 0);
    if (st.code == UER_BADKEY) {
        /* The library fills the record before it applies the validity rule:
         * the fields go with the exception, to show what is wrong. */
        zval fields;
        key_info_array(&fields, &info);
        zend_update_property(drelo_key_exception_ce, exception, "info", sizeof "info" - 1, &fields);
        zval_ptr_dtor(&fields);
    }
    RETURN_THROWS();
}

PHP_FUNCTION(drelo_library_version) {
    ZEND_PARSE_PARAMETERS_NONE();
    char *text;
    const int rc = drelo_library_version(&text);
    if (rc != UER_OK) {
        const struct drelo_status st = {rc, DRELO_REASON_CODE, 0};
        throw_status(&st, 0);
        RETURN_THROWS();
    }
    RETVAL_STRING(text);
    free(text);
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
    char *version = NULL;
    (void)zend_module;
    php_info_print_table_start();
    php_info_print_table_row(2, "drelocrypt support", "enabled");
    php_info_print_table_row(2, "extension version", PHP_DRELOCRYPT_VERSION);
    php_info_print_table_row(2, "dreloCrypt library version",
                             drelo_library_version(&version) == UER_OK ? version : "unknown");
    free(version);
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
