/* The drelocrypt extension: the dreloCrypt token calls for PHP. */
#ifndef PHP_DRELOCRYPT_H
#define PHP_DRELOCRYPT_H

extern zend_module_entry drelocrypt_module_entry;
#define phpext_drelocrypt_ptr &drelocrypt_module_entry

#define PHP_DRELOCRYPT_VERSION "1.2.0"

#endif /* PHP_DRELOCRYPT_H */
