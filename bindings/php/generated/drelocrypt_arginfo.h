/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: d669308dbe79fec84a18247692ffd5b4b87b7e39 */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_encode, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, query, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, mode, IS_LONG, 0, "1")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyDir, IS_STRING, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, expiresIn, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, now, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, integrity, _IS_BOOL, 0, "false")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyRing, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_decode, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, token, IS_STRING, 0)
	ZEND_ARG_TYPE_MASK(0, keyDir, MAY_BE_STRING|MAY_BE_ARRAY|MAY_BE_NULL, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, modes, IS_ARRAY, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, requireExpiry, _IS_BOOL, 0, "false")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, leeway, IS_LONG, 0, "0")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, now, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, requireIntegrity, _IS_BOOL, 0, "false")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, maxLifetime, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyRing, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_decode_params, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, params, IS_ARRAY, 0)
	ZEND_ARG_TYPE_MASK(0, keyDir, MAY_BE_STRING|MAY_BE_ARRAY|MAY_BE_NULL, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, modes, IS_ARRAY, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, requireExpiry, _IS_BOOL, 0, "false")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, leeway, IS_LONG, 0, "0")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, now, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, requireIntegrity, _IS_BOOL, 0, "false")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, maxLifetime, IS_LONG, 1, "null")
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyRing, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_key_info, 0, 1, IS_ARRAY, 0)
	ZEND_ARG_TYPE_INFO(0, keyId, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO_WITH_DEFAULT_VALUE(0, keyDir, IS_STRING, 1, "null")
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_drelo_library_version, 0, 0, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Drelo_Exception_getName, 0, 0, IS_STRING, 1)
ZEND_END_ARG_INFO()

#define arginfo_class_Drelo_Exception_getReason arginfo_drelo_library_version

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_class_Drelo_ExpiredTokenException_getExpiredAt, 0, 0, IS_LONG, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(drelo_encode);
ZEND_FUNCTION(drelo_decode);
ZEND_FUNCTION(drelo_decode_params);
ZEND_FUNCTION(drelo_key_info);
ZEND_FUNCTION(drelo_library_version);
/* The first macro argument is the class part of the C symbol, with an underscore where the PHP
   name has its namespace separator. It must be spelled the same here, in the ZEND_ME row and at
   the method's definition, or the build fails. */
ZEND_METHOD(Drelo_Exception, getName);
ZEND_METHOD(Drelo_Exception, getReason);
ZEND_METHOD(Drelo_ExpiredTokenException, getExpiredAt);


/* Each row ties a PHP function name to its C handler and to the argument description used for
   reflection. The engine walks the table until the empty row from ZEND_FE_END, so new rows must go
   before it. These names are global, while the classes and constants below sit in the Drelo
   namespace. */
static const zend_function_entry ext_functions[] = {
	ZEND_FE(drelo_encode, arginfo_drelo_encode)
	ZEND_FE(drelo_decode, arginfo_drelo_decode)
	ZEND_FE(drelo_decode_params, arginfo_drelo_decode_params)
	ZEND_FE(drelo_key_info, arginfo_drelo_key_info)
	ZEND_FE(drelo_library_version, arginfo_drelo_library_version)
	ZEND_FE_END
};


/* getReason borrows the argument description of drelo_library_version, since both take nothing and
   return a non-null string. getName has its own because it may return null. */
static const zend_function_entry class_Drelo_Exception_methods[] = {
	ZEND_ME(Drelo_Exception, getName, arginfo_class_Drelo_Exception_getName, ZEND_ACC_PUBLIC)
	ZEND_ME(Drelo_Exception, getReason, arginfo_class_Drelo_Exception_getReason, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


/* Holds just the terminator: the class adds no methods and gets getName and getReason from the
   parent given at registration. */
static const zend_function_entry class_Drelo_InvalidTokenException_methods[] = {
	ZEND_FE_END
};


static const zend_function_entry class_Drelo_ExpiredTokenException_methods[] = {
	ZEND_ME(Drelo_ExpiredTokenException, getExpiredAt, arginfo_class_Drelo_ExpiredTokenException_getExpiredAt, ZEND_ACC_PUBLIC)
	ZEND_FE_END
};


static const zend_function_entry class_Drelo_KeyException_methods[] = {
	ZEND_FE_END
};

/* Must run at module startup, because CONST_PERSISTENT constants outlive a single request. The
   parameter has to keep the name module_number: REGISTER_LONG_CONSTANT picks it up from the
   surrounding scope without it being passed. */
static void register_drelocrypt_symbols(int module_number)
{
	/* The doubled backslash is C escaping, so PHP sees Drelo\UER_OK. The value is taken from the C
	   macro, which keeps PHP scripts in step with the library's header. */
	REGISTER_LONG_CONSTANT("Drelo\\UER_OK", UER_OK, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_NOKEY", UER_NOKEY, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_NOFILE", UER_NOFILE, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_BADPAD", UER_BADPAD, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_BADPARM", UER_BADPARM, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_NOMEM", UER_NOMEM, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_BADSIZE", UER_BADSIZE, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_BADURL", UER_BADURL, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_CRC", UER_CRC, CONST_PERSISTENT);
	REGISTER_LONG_CONSTANT("Drelo\\UER_BADKEY", UER_BADKEY, CONST_PERSISTENT);
}

/* Registers the root of the extension's exception tree and has to run first: its return value is
   the parent for InvalidTokenException and KeyException. */
static zend_class_entry *register_class_Drelo_Exception(zend_class_entry *class_entry_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Drelo", "Exception", class_Drelo_Exception_methods);
	/* ce is only a template on the stack. The engine copies it into a permanent class entry, and
	   that returned pointer is the one to use from here on. */
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Exception);

	zval property_reason_default_value;
	/* The last argument, 1, asks for persistent memory: the default belongs to the class and must
	   survive the end of a request. It is not released here, since the class keeps it. */
	zend_string *property_reason_default_value_str = zend_string_init("none", strlen("none"), 1);
	ZVAL_STR(&property_reason_default_value, property_reason_default_value_str);
	/* sizeof counts the closing NUL, hence the minus one: 7 - 1 gives the 6 characters of
	   "reason". */
	zend_string *property_reason_name = zend_string_init("reason", sizeof("reason") - 1, 1);
	/* The mask allows a string and nothing else, so null can't be assigned. The default above
	   means the property is never in PHP's uninitialized state on a new object. */
	zend_declare_typed_property(class_entry, property_reason_name, &property_reason_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_STRING));
	/* Drops only this function's reference to the name; the class holds its own. */
	zend_string_release(property_reason_name);

	return class_entry;
}

static zend_class_entry *register_class_Drelo_InvalidTokenException(zend_class_entry *class_entry_Drelo_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Drelo", "InvalidTokenException", class_Drelo_InvalidTokenException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Drelo_Exception);

	return class_entry;
}

/* The parent is InvalidTokenException, so that class must be registered before this one. A PHP
   catch for InvalidTokenException therefore also takes expired tokens, and code that treats expiry
   separately must list its catch first. */
static zend_class_entry *register_class_Drelo_ExpiredTokenException(zend_class_entry *class_entry_Drelo_InvalidTokenException)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Drelo", "ExpiredTokenException", class_Drelo_ExpiredTokenException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Drelo_InvalidTokenException);

	zval property_expiredAt_default_value;
	/* An integer is stored in the zval itself, so unlike the string default of reason it needs no
	   allocation. */
	ZVAL_LONG(&property_expiredAt_default_value, 0);
	zend_string *property_expiredAt_name = zend_string_init("expiredAt", sizeof("expiredAt") - 1, 1);
	zend_declare_typed_property(class_entry, property_expiredAt_name, &property_expiredAt_default_value, ZEND_ACC_PROTECTED, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_LONG));
	zend_string_release(property_expiredAt_name);

	return class_entry;
}

/* A sibling of InvalidTokenException, not a child: catching invalid tokens leaves key failures
   uncaught, while catching Drelo\Exception covers both. */
static zend_class_entry *register_class_Drelo_KeyException(zend_class_entry *class_entry_Drelo_Exception)
{
	zend_class_entry ce, *class_entry;

	INIT_NS_CLASS_ENTRY(ce, "Drelo", "KeyException", class_Drelo_KeyException_methods);
	class_entry = zend_register_internal_class_ex(&ce, class_entry_Drelo_Exception);

	zval property_info_default_value;
	ZVAL_NULL(&property_info_default_value);
	zend_string *property_info_name = zend_string_init("info", sizeof("info") - 1, 1);
	/* MAY_BE_NULL is needed because the default is null, which a plain array type would not admit.
	   The property is public and the class has no getter for it, so scripts read it directly and
	   must expect null. */
	zend_declare_typed_property(class_entry, property_info_name, &property_info_default_value, ZEND_ACC_PUBLIC, NULL, (zend_type) ZEND_TYPE_INIT_MASK(MAY_BE_ARRAY|MAY_BE_NULL));
	zend_string_release(property_info_name);

	return class_entry;
}
