dnl The drelocrypt extension over libdrelotoken (and libdreloCrypt, for the
dnl result code names and drelo_library_version).
dnl
dnl   --with-drelocrypt        the libraries found with pkg-config (dreloToken,
dnl                            dreloCrypt): this project's Debian packages
dnl                            libdrelotoken-dev and libdrelocrypt-dev, an
dnl                            installed tree through
dnl                            PKG_CONFIG_PATH=<prefix>/lib/pkgconfig, a CMake
dnl                            build tree through PKG_CONFIG_PATH=<build dir>
dnl   --with-drelocrypt=DIR    the libraries installed under the prefix DIR
dnl                            (DIR/include, DIR/lib64, DIR/lib/<multiarch>
dnl                            or DIR/lib)
dnl
dnl A run path is recorded only for a library directory the dynamic linker
dnl does not search by itself (common/library_runpath.sh decides): a module
dnl built against the system's library has none.

PHP_ARG_WITH([drelocrypt],
  [for dreloCrypt support],
  [AS_HELP_STRING([[--with-drelocrypt[=DIR]]],
    [Include the drelocrypt extension; DIR is the libraries' installation
     prefix (default: found with pkg-config)])],
  [yes])

if test "$PHP_DRELOCRYPT" != "no"; then
  dnl The helper shared by the language bindings: common/ inside a PECL
  dnl package, ../common beside this directory in the repository.
  DRELOCRYPT_COMMON=
  for dir in "$abs_srcdir/common" "$abs_srcdir/../common"; do
    if test -f "$dir/library_runpath.sh"; then
      DRELOCRYPT_COMMON=$dir
      break
    fi
  done
  if test -z "$DRELOCRYPT_COMMON"; then
    AC_MSG_ERROR([common/library_runpath.sh not found: build from the PECL package or from the repository])
  fi

  if test "$PHP_DRELOCRYPT" = "yes"; then
    PKG_CHECK_MODULES([DRELOCRYPT], [dreloToken dreloCrypt], [],
      [AC_MSG_ERROR([the dreloToken library was not found by pkg-config (dreloToken dreloCrypt). It comes from the dreloCrypt project, not from Debian: install the project's Debian packages libdrelotoken-dev and libdrelocrypt-dev (built by scripts/package-deb.sh in its repository), or install it with cmake --install build --prefix <prefix> and set PKG_CONFIG_PATH=<prefix>/lib/pkgconfig (or give the prefix with --with-drelocrypt=<prefix>; a CMake build directory works through PKG_CONFIG_PATH=<build dir>)])])
    DRELOCRYPT_LIBDIRS=`$PKG_CONFIG --libs-only-L dreloToken dreloCrypt | sed 's/-L//g'`
    PHP_EVAL_INCLINE([$DRELOCRYPT_CFLAGS])
  else
    AC_MSG_CHECKING([for dreloToken under $PHP_DRELOCRYPT])
    if test ! -f "$PHP_DRELOCRYPT/include/dreloToken.h"; then
      AC_MSG_ERROR([$PHP_DRELOCRYPT/include/dreloToken.h not found: --with-drelocrypt=DIR takes the prefix the libraries were installed into (cmake --install build --prefix DIR)])
    fi
    DRELOCRYPT_LIBDIRS=
    for dir in "$PHP_DRELOCRYPT/lib64" "$PHP_DRELOCRYPT/lib/`$CC -print-multiarch 2>/dev/null`" "$PHP_DRELOCRYPT/lib"; do
      if test -f "$dir/libdrelotoken.so" && test -f "$dir/libdreloCrypt.so"; then
        DRELOCRYPT_LIBDIRS=$dir
        break
      fi
    done
    if test -z "$DRELOCRYPT_LIBDIRS"; then
      AC_MSG_ERROR([libdrelotoken.so and libdreloCrypt.so not found under $PHP_DRELOCRYPT/lib])
    fi
    AC_MSG_RESULT([$DRELOCRYPT_LIBDIRS])
    PHP_ADD_INCLUDE([$PHP_DRELOCRYPT/include])
  fi

  dnl -L and -l by hand: PHP's own helpers add a run path for every -L.
  for dir in `echo $DRELOCRYPT_LIBDIRS | tr ' ' '\n' | sort -u`; do
    DRELOCRYPT_SHARED_LIBADD="$DRELOCRYPT_SHARED_LIBADD -L$dir"
    runpath=`sh "$DRELOCRYPT_COMMON/library_runpath.sh" "$dir" libdrelotoken.so.1`
    if test -n "$runpath"; then
      DRELOCRYPT_SHARED_LIBADD="$DRELOCRYPT_SHARED_LIBADD -Wl,-rpath,$runpath"
    fi
  done
  DRELOCRYPT_SHARED_LIBADD="$DRELOCRYPT_SHARED_LIBADD -ldrelotoken -ldreloCrypt"
  PHP_SUBST([DRELOCRYPT_SHARED_LIBADD])
  PHP_NEW_EXTENSION([drelocrypt], [drelocrypt.c], [$ext_shared])
fi
