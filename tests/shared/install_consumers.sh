#!/usr/bin/env bash
# Installs the library's Runtime and Development components from a build tree
# into a fresh prefix, checks what landed where, then builds the C consumer
# program against the installed tree twice and runs it:
#   1. through the CMake package (find_package(dreloCrypt CONFIG)),
#   2. through pkg-config (pkg-config --cflags --libs dreloCrypt).
# Each consumer checks that the library it runs with is the installed one.
#
# Arguments are name=value pairs: cmake, generator, make_program, build_dir,
# config, work_dir, source_dir, cc, cflags, pkg_config, version (the package
# version), version_string (the library's version text), soname, library
# (the real file name of the shared object).
# Exit status 0 on success, 77 (skipped) when the install directories are
# absolute and so cannot be redirected into a test prefix, 1 on failure.
set -euo pipefail

declare -A opt
for arg in "$@"; do
  opt[${arg%%=*}]=${arg#*=}
done
for name in cmake generator make_program build_dir config work_dir source_dir \
            cc cflags pkg_config version version_string soname library; do
  [ -n "${opt[$name]+set}" ] || { echo "missing argument $name=" >&2; exit 2; }
done

# libdir, includedir, objectdir, cmakedir as the build tree installs them.
# shellcheck source=/dev/null
source "${opt[build_dir]}/install-layout.sh"
for dir in "$libdir" "$includedir" "$objectdir" "$cmakedir"; do
  if [[ "$dir" == /* ]]; then
    echo "install directory $dir is absolute; the test prefix cannot hold it"
    exit 77
  fi
done

work=${opt[work_dir]}
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

run() {
  echo "+ $*"
  "$@"
}

for component in Runtime Development Tools; do
  run "${opt[cmake]}" --install "${opt[build_dir]}" --config "${opt[config]}" \
    --prefix "$prefix" --component "$component"
done

# --- What landed where -------------------------------------------------------
lib=$prefix/$libdir
headers=$(cd "${opt[source_dir]}/../../include" && pwd)
for header in dreloCrypt.h dreloCipher.h drelo_export.h; do
  cmp -s "$headers/$header" "$prefix/$includedir/$header" ||
    fail "header $header not installed in $includedir"
done

[ -f "$lib/${opt[library]}" ] && [ ! -L "$lib/${opt[library]}" ] ||
  fail "shared object $libdir/${opt[library]} missing"
[ "$(readlink "$lib/${opt[soname]}" || true)" = "${opt[library]}" ] ||
  fail "$libdir/${opt[soname]} is not a link to ${opt[library]}"
[ "$(readlink "$lib/libdreloCrypt.so" || true)" = "${opt[soname]}" ] ||
  fail "$libdir/libdreloCrypt.so is not a link to ${opt[soname]}"

# The relocatable objects, each defining its unit's block functions.
check_object() {
  local object=$prefix/$objectdir/$1
  shift
  if [ ! -f "$object" ]; then
    fail "object $objectdir/$(basename "$object") missing"
    return
  fi
  readelf -h "$object" | grep -q 'Type:.*REL (Relocatable file)' ||
    fail "$(basename "$object") is not a relocatable object"
  local defined
  defined=$(nm --defined-only -P "$object" | awk '$2 ~ /^[TW]$/ { print $1 }')
  local symbol
  for symbol in "$@"; do
    grep -qx "$symbol" <<<"$defined" || fail "$(basename "$object") does not define $symbol"
  done
}
check_object desblk.o desBlock des_encrypt
check_object des3blk.o des3Block

for file in dreloCryptConfig.cmake dreloCryptConfigVersion.cmake dreloCryptTargets.cmake; do
  [ -f "$prefix/$cmakedir/$file" ] || fail "CMake package file $cmakedir/$file missing"
done
[ -f "$lib/pkgconfig/dreloCrypt.pc" ] || fail "pkg-config file $libdir/pkgconfig/dreloCrypt.pc missing"

# The tool under both of its names, each with its man page.
if [ -x "$prefix/bin/drelode" ]; then
  [ "$(readlink "$prefix/bin/zemde" || true)" = drelode ] || fail "bin/zemde is not a link to drelode"
  [ "$(readlink "$prefix/share/man/man1/zemde.1" || true)" = drelode.1 ] ||
    fail "share/man/man1/zemde.1 is not a link to drelode.1"
  "$prefix/bin/zemde" -V >/dev/null || fail "zemde -V"
else
  fail "bin/drelode missing"
fi

archives=$(find "$prefix" -name '*.a' -o -name '*.lib')
[ -z "$archives" ] || fail "static archives installed: $archives"

# --- Consumer 1: CMake package -----------------------------------------------
read -r -a cflags <<<"${opt[cflags]}"
consumer_args=("version=${opt[version_string]}" "libdir=$lib")

if run "${opt[cmake]}" -S "${opt[source_dir]}/find_package" -B "$work/find_package" \
     -G "${opt[generator]}" -DCMAKE_MAKE_PROGRAM="${opt[make_program]}" \
     -DCMAKE_BUILD_TYPE="${opt[config]}" -DCMAKE_C_COMPILER="${opt[cc]}" \
     -DCMAKE_C_FLAGS="${opt[cflags]}" -DCMAKE_PREFIX_PATH="$prefix" \
     -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
     -DDRELO_EXPECTED_VERSION="${opt[version]}" &&
   run "${opt[cmake]}" --build "$work/find_package" --config "${opt[config]}"; then
  run "$work/find_package/consumer" "${consumer_args[@]}" ||
    fail "consumer built through find_package"
else
  fail "building the consumer through find_package"
fi

# --- The relocatable objects alone, in a plain C program ------------------
mkdir -p "$work/objects"
# In a sanitized build the objects carry UBSan's function checks, which refer
# to the C++ runtime's type information; only then does the link need it.
object_libs=()
[[ "${opt[cflags]}" == *-fsanitize=*undefined* ]] && object_libs+=(-lstdc++)
if run "${opt[cc]}" "${cflags[@]}" -std=c11 -I"$prefix/$includedir" -o "$work/objects/consumer" \
     "${opt[source_dir]}/objects_consumer.c" "$prefix/$objectdir/desblk.o" "$prefix/$objectdir/des3blk.o" \
     "${object_libs[@]}"; then
  run "$work/objects/consumer" || fail "consumer of the relocatable objects"
else
  fail "linking a C program with desblk.o and des3blk.o alone"
fi

# --- Consumer 2: pkg-config --------------------------------------------------
export PKG_CONFIG_PATH=$lib/pkgconfig
unset PKG_CONFIG_SYSROOT_DIR
pc=${opt[pkg_config]}
if pc_version=$("$pc" --modversion dreloCrypt) &&
   pc_flags=$("$pc" --cflags --libs dreloCrypt) &&
   pc_libdir=$("$pc" --variable=libdir dreloCrypt); then
  echo "pkg-config: version $pc_version, flags $pc_flags"
  [ "$pc_version" = "${opt[version]}" ] ||
    fail "pkg-config reports version $pc_version, expected ${opt[version]}"
  [ "$(realpath "$pc_libdir")" = "$(realpath "$lib")" ] ||
    fail "pkg-config libdir $pc_libdir is not $lib"
  read -r -a pc_flag_list <<<"$pc_flags"
  mkdir -p "$work/pkg_config"
  if run "${opt[cc]}" "${cflags[@]}" -std=c11 -o "$work/pkg_config/consumer" \
       "${opt[source_dir]}/consumer.c" "${pc_flag_list[@]}" "-Wl,-rpath,$pc_libdir" -ldl; then
    run "$work/pkg_config/consumer" "${consumer_args[@]}" ||
      fail "consumer built through pkg-config"
  else
    fail "building the consumer through pkg-config"
  fi
else
  fail "pkg-config does not find dreloCrypt in $PKG_CONFIG_PATH"
fi

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed tree and both consumers as expected"
