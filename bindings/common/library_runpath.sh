#!/bin/sh
# library_runpath.sh LIBDIR [SONAME]: prints LIBDIR (its absolute path,
# without "..") when a module linked with the shared object SONAME
# (default libdreloCrypt.so.1) found in LIBDIR needs a run path to load it,
# nothing when the dynamic linker already loads that very file without one
# (its cache lists it: a system library directory, or a directory of
# /etc/ld.so.conf after ldconfig).  So a binding built against the system's
# library records no run path, one built against a private prefix or a
# build tree records that directory, and a run path never points at a
# directory the system searches anyway.
dir=$1
soname=${2:-libdreloCrypt.so.1}
want=$(readlink -f "$dir/$soname" 2>/dev/null) || want=
if [ -n "$want" ]; then
  ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
  pattern=$(printf '%s' "$soname" | sed 's/\./\\./g')
  for cached in $("$ldconfig" -p 2>/dev/null | sed -n "s/^[[:space:]]*$pattern (.*) => //p"); do
    [ "$(readlink -f "$cached")" = "$want" ] && exit 0
  done
fi
(cd "$dir" 2>/dev/null && pwd -P) || echo "$dir"
