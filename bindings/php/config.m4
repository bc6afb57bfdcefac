dnl The drelocrypt extension over the dreloCrypt library.
dnl
dnl   --with-drelocrypt        the library found with pkg-config: the system's
dnl                            (Debian's libdrelocrypt-dev), an installed tree
dnl                            through PKG_CONFIG_PATH=<prefix>/lib/pkgconfig,
dnl                            a CMake build tree through
dnl                            PKG_CONFIG_PATH=<build dir>
dnl   --with-drelocrypt=DIR    the library installed under the prefix DIR
dnl                            (DIR/include, DIR/lib64, DIR/lib/<multiarch>
dnl                            or DIR/lib)
dnl
dnl A run path is recorded only for a library directory the dynamic linker
dnl does not search by itself (common/library_runpath.sh decides): a module
dnl built against the system's library has none.

PHP_ARG_WITH([drelocrypt],
  [for dreloCrypt support],
  [AS_HELP_STRING([[--with-drelocrypt[=DIR]]],
    [Include the drelocrypt extension; DIR is the library's installation
     prefix (default: found with pkg-config)])],
  [yes])

if test "$PHP_DRELOCRYPT" != "no"; then
  dnl The call helpers shared by the language bindings: common/ inside a
  dnl PECL package, ../common beside this directory in the repository.
  DRELOCRYPT_COMMON=
  for dir in "$abs_srcdir/common" "$abs_srcdir/../common"; do
    if test -f "$dir/drelo_calls.h"; then
      DRELOCRYPT_COMMON=$dir
      break
    fi
  done
  if test -z "$DRELOCRYPT_COMMON"; then
    AC_MSG_ERROR([common/drelo_calls.h not found: build from the PECL package or from the repository])
  fi

  if test "$PHP_DRELOCRYPT" = "yes"; then
    PKG_CHECK_MODULES([DRELOCRYPT], [dreloCrypt], [],
      [AC_MSG_ERROR([the dreloCrypt library was not found by pkg-config: install it (Debian: apt-get install libdrelocrypt-dev), set PKG_CONFIG_PATH, or give its prefix with --with-drelocrypt=DIR])])
    DRELOCRYPT_LIBDIRS=`$PKG_CONFIG --libs-only-L dreloCrypt | sed 's/-L//g'`
    PHP_EVAL_INCLINE([$DRELOCRYPT_CFLAGS])
  else
    AC_MSG_CHECKING([for dreloCrypt under $PHP_DRELOCRYPT])
    if test ! -f "$PHP_DRELOCRYPT/include/dreloCrypt.h"; then
      AC_MSG_ERROR([$PHP_DRELOCRYPT/include/dreloCrypt.h not found: --with-drelocrypt=DIR takes the prefix the library was installed into])
    fi
    DRELOCRYPT_LIBDIRS=
    for dir in "$PHP_DRELOCRYPT/lib64" "$PHP_DRELOCRYPT/lib/`$CC -print-multiarch 2>/dev/null`" "$PHP_DRELOCRYPT/lib"; do
      if test -f "$dir/libdreloCrypt.so"; then
        DRELOCRYPT_LIBDIRS=$dir
        break
      fi
    done
    if test -z "$DRELOCRYPT_LIBDIRS"; then
      AC_MSG_ERROR([libdreloCrypt.so not found under $PHP_DRELOCRYPT/lib])
    fi
    AC_MSG_RESULT([$DRELOCRYPT_LIBDIRS])
    PHP_ADD_INCLUDE([$PHP_DRELOCRYPT/include])
  fi

  dnl -L and -l by hand: PHP's own helpers add a run path for every -L.
  for dir in $DRELOCRYPT_LIBDIRS; do
    DRELOCRYPT_SHARED_LIBADD="$DRELOCRYPT_SHARED_LIBADD -L$dir"
    runpath=`sh "$DRELOCRYPT_COMMON/library_runpath.sh" "$dir"`
    if test -n "$runpath"; then
      DRELOCRYPT_SHARED_LIBADD="$DRELOCRYPT_SHARED_LIBADD -Wl,-rpath,$runpath"
    fi
  done
  DRELOCRYPT_SHARED_LIBADD="$DRELOCRYPT_SHARED_LIBADD -ldreloCrypt"
  PHP_SUBST([DRELOCRYPT_SHARED_LIBADD])
  PHP_NEW_EXTENSION([drelocrypt], [drelocrypt.c], [$ext_shared])
  PHP_ADD_INCLUDE([$DRELOCRYPT_COMMON])
fi
