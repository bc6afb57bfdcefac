dnl The drelocrypt extension over the dreloCrypt library.  The library is
dnl found with pkg-config: an installed tree through
dnl PKG_CONFIG_PATH=<prefix>/lib/pkgconfig, a CMake build tree through
dnl PKG_CONFIG_PATH=<build dir> (its dreloCrypt-uninstalled.pc).  The
dnl library's directory goes into the extension's run path.

PHP_ARG_WITH([drelocrypt],
  [for dreloCrypt support],
  [AS_HELP_STRING([--with-drelocrypt],
    [Include the drelocrypt extension (library found with pkg-config)])],
  [yes])

if test "$PHP_DRELOCRYPT" != "no"; then
  PKG_CHECK_MODULES([DRELOCRYPT], [dreloCrypt])
  PHP_EVAL_INCLINE([$DRELOCRYPT_CFLAGS])
  PHP_EVAL_LIBLINE([$DRELOCRYPT_LIBS], [DRELOCRYPT_SHARED_LIBADD])
  PHP_SUBST([DRELOCRYPT_SHARED_LIBADD])
  PHP_NEW_EXTENSION([drelocrypt], [drelocrypt.c], [$ext_shared])
  dnl The call helpers shared by the language bindings ($ext_srcdir is set
  dnl by PHP_NEW_EXTENSION).
  PHP_ADD_INCLUDE([$ext_srcdir/../common])
fi
