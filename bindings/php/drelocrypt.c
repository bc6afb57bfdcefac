/*
 * drelocrypt - the dreloCrypt token calls for PHP.
 *
 * drelo_encode, drelo_decode, drelo_key_info and drelo_library_version over
 * the library's C interface (buffer sizes, input copies and the key
 * rotation loop come from drelo_calls.h, shared with the other bindings).
 * Failures are exceptions whose code is the library's UER_* value:
 * Drelo\InvalidTokenException for a token that must not be trusted,
 * Drelo\KeyException for key records, \ValueError for arguments the library
 * refuses, Drelo\Exception for the rest.  The declarations as PHP sees them
 * are in drelocrypt.stub.php.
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

static zend_class_entry *drelo_exception_ce;
static zend_class_entry *drelo_invalid_token_ce;
static zend_class_entry *drelo_key_exception_ce;

/* ------------------------------------------------------------ arginfo */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_encode, 0, 1, IS_STRING, 0)
ZEND_ARG_TYPE_INFO(0, query, IS_STRING, 0)
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, mode, IS_LONG, 0, "1")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyDir, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_decode, 0, 1, IS_ARRAY, 0)
ZEND_ARG_TYPE_INFO(0, token, IS_STRING, 0)
ZEND_ARG_TYPE_MASK(0, keyDir, MAY_BE_STRING | MAY_BE_ARRAY | MAY_BE_NULL, "null")
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, modes, IS_ARRAY, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_key_info, 0, 1, IS_ARRAY, 0)
ZEND_ARG_TYPE_INFO(0, keyId, IS_STRING, 0)
ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyDir, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_library_version, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Drelo_Exception_getName, 0, 0, IS_STRING, 1)
ZEND_END_ARG_INFO()

/* ------------------------------------------------------------ errors */

/* Throws the exception for a failed call and returns it.  decoding and
 * key_dir_given as drelo_error_kind takes them. */
static zend_object *throw_status(const struct drelo_status *st, int decoding) {
    const enum drelo_error_kind kind = drelo_error_kind_of(st, decoding);
    zend_class_entry *ce = drelo_exception_ce;
    switch (kind) {
    case DRELO_ERROR_INVALID_TOKEN:
    case DRELO_ERROR_EXPIRED: ce = drelo_invalid_token_ce; break;
    case DRELO_ERROR_KEY: ce = drelo_key_exception_ce; break;
    case DRELO_ERROR_ARGUMENT: ce = zend_ce_value_error; break;
    case DRELO_ERROR_OTHER: break;
    }
    return zend_throw_exception(ce, drelo_error_message(st, decoding), st->code);
}

static zend_object *throw_result(int code, int decoding, int key_dir_given) {
    (void)key_dir_given;
    const struct drelo_status st = {code, DRELO_REASON_CODE, 0};
    return throw_status(&st, decoding);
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
    const char *name = value >= DRELO_LAST_CODE && value <= 0 ? zemResultName((int)value) : NULL;
    if (name == NULL) RETURN_NULL();
    RETURN_STRING(name);
}

/* ------------------------------------------------------------ functions */

PHP_FUNCTION(drelo_encode) {
    zend_string *query;
    zend_long mode = 1;
    zend_string *key_dir = NULL;
    ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(query)
    Z_PARAM_OPTIONAL
    Z_PARAM_LONG(mode)
    Z_PARAM_PATH_STR_OR_NULL(key_dir)
    ZEND_PARSE_PARAMETERS_END();
    if (refuse_nul(1, query) < 0) RETURN_THROWS();
    if (mode < INT_MIN || mode > INT_MAX) {
        throw_result(UER_BADPARM, 0, 0);
        RETURN_THROWS();
    }

    char *token;
    int token_len = 0;
    size_t capacity = 0;
    struct drelo_status st;
    const int rc = drelo_encode(ZSTR_VAL(query), ZSTR_LEN(query), (int)mode,
                                key_dir ? ZSTR_VAL(key_dir) : NULL, NULL, &token, &token_len,
                                &capacity, &st);
    if (rc != UER_OK) {
        throw_status(&st, 0);
        RETURN_THROWS();
    }
    RETVAL_STRINGL(token, (size_t)token_len);
    drelo_release(token, capacity);
}

/* The key directories of drelo_decode: one string, null, or a non-empty
 * list of strings and nulls.  Fills *dirs (emalloc) and *count; returns 0,
 * or -1 with an exception thrown. */
static int key_dir_list(zend_string *one, HashTable *list, const char ***dirs, size_t *count,
                        int *all_given) {
    if (list == NULL) {
        *dirs = emalloc(sizeof **dirs);
        (*dirs)[0] = one ? ZSTR_VAL(one) : NULL;
        *count = 1;
        *all_given = one != NULL;
        if (one != NULL && memchr(ZSTR_VAL(one), '\0', ZSTR_LEN(one)) != NULL) {
            efree(*dirs);
            zend_argument_value_error(2, "must not contain any null bytes");
            return -1;
        }
        return 0;
    }
    const uint32_t n = zend_hash_num_elements(list);
    if (n == 0) {
        zend_argument_value_error(2, "must not be an empty array");
        return -1;
    }
    *dirs = safe_emalloc(n, sizeof **dirs, 0);
    *count = 0;
    *all_given = 1;
    zval *entry;
    ZEND_HASH_FOREACH_VAL(list, entry) {
        ZVAL_DEREF(entry);
        if (Z_TYPE_P(entry) == IS_NULL) {
            (*dirs)[(*count)++] = NULL;
            *all_given = 0;
        } else if (Z_TYPE_P(entry) != IS_STRING) {
            zend_argument_type_error(2, "must contain only strings or null, %s given",
                                     zend_zval_type_name(entry));
            efree(*dirs);
            return -1;
        } else if (memchr(Z_STRVAL_P(entry), '\0', Z_STRLEN_P(entry)) != NULL) {
            zend_argument_value_error(2, "must not contain any null bytes");
            efree(*dirs);
            return -1;
        } else {
            (*dirs)[(*count)++] = Z_STRVAL_P(entry);
        }
    }
    ZEND_HASH_FOREACH_END();
    return 0;
}

/* The mask of accepted crypto modes: every mode for null, else the modes
 * listed (integers 0 to 3, at least one).  Returns 0, or -1 with an
 * exception thrown. */
static int accepted_modes(HashTable *modes, unsigned *mask) {
    if (modes == NULL) {
        *mask = DRELO_ALL_MODES;
        return 0;
    }
    *mask = 0;
    zval *entry;
    ZEND_HASH_FOREACH_VAL(modes, entry) {
        ZVAL_DEREF(entry);
        if (Z_TYPE_P(entry) != IS_LONG) {
            zend_argument_type_error(3, "must contain only int, %s given",
                                     zend_zval_type_name(entry));
            return -1;
        }
        if (Z_LVAL_P(entry) < 0 || Z_LVAL_P(entry) > DRELO_MAX_MODE) {
            zend_argument_value_error(
                3, "must contain only crypto modes 0 to 3, " ZEND_LONG_FMT " given",
                Z_LVAL_P(entry));
            return -1;
        }
        *mask |= 1u << Z_LVAL_P(entry);
    }
    ZEND_HASH_FOREACH_END();
    if (*mask == 0) {
        zend_argument_value_error(3, "must not be an empty array");
        return -1;
    }
    return 0;
}

PHP_FUNCTION(drelo_decode) {
    zend_string *token;
    zend_string *key_dir = NULL;
    HashTable *key_dirs = NULL;
    HashTable *modes = NULL;
    ZEND_PARSE_PARAMETERS_START(1, 3)
    Z_PARAM_STR(token)
    Z_PARAM_OPTIONAL
    Z_PARAM_ARRAY_HT_OR_STR_OR_NULL(key_dirs, key_dir)
    Z_PARAM_ARRAY_HT_OR_NULL(modes)
    ZEND_PARSE_PARAMETERS_END();
    if (refuse_nul(1, token) < 0) RETURN_THROWS();

    unsigned mask;
    const char **dirs;
    size_t count;
    int all_given;
    if (accepted_modes(modes, &mask) < 0) RETURN_THROWS();
    if (key_dir_list(key_dir, key_dirs, &dirs, &count, &all_given) < 0) RETURN_THROWS();

    char *query;
    int query_len = 0, mode = -1;
    size_t capacity = 0;
    struct drelo_status st;
    (void)all_given;
    const int rc = drelo_decode(ZSTR_VAL(token), ZSTR_LEN(token), dirs, count, mask, NULL, &query,
                                &query_len, &capacity, &mode, &st);
    efree(dirs);
    if (rc != UER_OK) {
        throw_status(&st, 1);
        RETURN_THROWS();
    }
    array_init_size(return_value, 2);
    add_assoc_stringl(return_value, "query", query, (size_t)query_len);
    add_assoc_long(return_value, "mode", mode);
    drelo_release(query, capacity);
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
    memset(&info, 0, sizeof info);
    const int rc = zemGetKeyInfo(&info, key_dir ? ZSTR_VAL(key_dir) : NULL, ZSTR_VAL(key_id));
    if (rc == UER_OK) {
        key_info_array(return_value, &info);
        return;
    }
    zend_object *exception = throw_result(rc, 0, 0);
    if (rc == UER_BADKEY) {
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
        throw_result(rc, 0, 0);
        RETURN_THROWS();
    }
    RETVAL_STRING(text);
    free(text);
}

/* ------------------------------------------------------------ module */

static const zend_function_entry drelocrypt_functions[] = {
    ZEND_FE(drelo_encode, arginfo_drelo_encode) ZEND_FE(drelo_decode, arginfo_drelo_decode)
        ZEND_FE(drelo_key_info, arginfo_drelo_key_info)
            ZEND_FE(drelo_library_version, arginfo_drelo_library_version) ZEND_FE_END};

static const zend_function_entry drelo_exception_methods[] = {ZEND_ME(
    Drelo_Exception, getName, arginfo_class_Drelo_Exception_getName, ZEND_ACC_PUBLIC) ZEND_FE_END};

/* Registers the exception class name (with its namespace). */
static zend_class_entry *register_exception(const char *name, zend_class_entry *parent,
                                            const zend_function_entry *methods) {
    zend_class_entry ce;
    INIT_CLASS_ENTRY_EX(ce, name, strlen(name), methods);
    return zend_register_internal_class_ex(&ce, parent);
}

PHP_MINIT_FUNCTION(drelocrypt) {
    (void)type;
    drelo_exception_ce =
        register_exception("Drelo\\Exception", zend_ce_exception, drelo_exception_methods);
    drelo_invalid_token_ce =
        register_exception("Drelo\\InvalidTokenException", drelo_exception_ce, NULL);
    drelo_key_exception_ce = register_exception("Drelo\\KeyException", drelo_exception_ce, NULL);
    /* KeyException::$info: the fields of a key record that fails the
     * validity rule, from drelo_key_info; else null. */
    zval no_info;
    ZVAL_NULL(&no_info);
    zend_string *info_name = zend_string_init_interned("info", sizeof "info" - 1, 1);
    zend_declare_typed_property(drelo_key_exception_ce, info_name, &no_info, ZEND_ACC_PUBLIC, NULL,
                                (zend_type)ZEND_TYPE_INIT_MASK(MAY_BE_ARRAY | MAY_BE_NULL));
    zend_string_release(info_name);
    /* The result codes as Drelo\UER_OK to Drelo\UER_BADKEY. */
    for (int code = UER_OK; code >= DRELO_LAST_CODE; code--) {
        char name[32];
        const int len = snprintf(name, sizeof name, "Drelo\\%s", zemResultName(code));
        zend_register_long_constant(name, (size_t)len, code, CONST_PERSISTENT, module_number);
    }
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
    drelocrypt_functions,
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
