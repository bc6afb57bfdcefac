#!/usr/bin/env bash
# Configures the project in a scratch build directory, then reconfigures the
# same directory with other install settings, and checks after each run that
# the CMake package and the relocatable objects sit below the library
# directory GNUInstallDirs chose for that run, and that a directory the user
# named stays where it was put.
#
# Arguments are name=value pairs: cmake, generator, make_program,
# project_dir, work_dir.
# Exit status 0 on success, 1 on failure.
set -euo pipefail

declare -A opt
for arg in "$@"; do
  opt[${arg%%=*}]=${arg#*=}
done
for name in cmake generator make_program project_dir work_dir; do
  [ -n "${opt[$name]+set}" ] || { echo "missing argument $name=" >&2; exit 2; }
done

build=${opt[work_dir]}/build
rm -rf "${opt[work_dir]}"
mkdir -p "${opt[work_dir]}"

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# configure NAME CMAKE-ARGS...: reconfigures the build directory and loads
# the layout it reports (libdir, includedir, objectdir, cmakedir).
configure() {
  local step=$1
  shift
  echo "+ configure ($step): $*"
  if ! "${opt[cmake]}" -S "${opt[project_dir]}" -B "$build" -G "${opt[generator]}" \
       -DCMAKE_MAKE_PROGRAM="${opt[make_program]}" \
       -DDRELO_BUILD_TESTS=OFF -DDRELO_BUILD_BENCH=OFF "$@" >"${opt[work_dir]}/$step.log" 2>&1; then
    cat "${opt[work_dir]}/$step.log"
    echo "FAILED: configure ($step)"
    exit 1
  fi
  # shellcheck source=/dev/null
  source "$build/install-layout.sh"
  echo "  libdir=$libdir objectdir=$objectdir cmakedir=$cmakedir"
}

expect_derived() {
  [ "$cmakedir" = "$libdir/cmake/dreloCrypt" ] ||
    fail "$1: CMake package in $cmakedir, expected $libdir/cmake/dreloCrypt"
  [ "$objectdir" = "$libdir/dreloCrypt" ] ||
    fail "$1: objects in $objectdir, expected $libdir/dreloCrypt"
}

configure local -DCMAKE_INSTALL_PREFIX=/usr/local
expect_derived "prefix /usr/local"

# On Debian the library directory under /usr is the multiarch one, so this
# step moves it; elsewhere it stays "lib" and the check still holds.
configure system -DCMAKE_INSTALL_PREFIX=/usr
expect_derived "reconfigured with prefix /usr"

configure libdir -DCMAKE_INSTALL_LIBDIR=lib64
[ "$libdir" = lib64 ] || fail "library directory lib64 not taken: $libdir"
expect_derived "reconfigured with libdir lib64"

configure chosen -DDRELO_INSTALL_CMAKEDIR=share/cmake/dreloCrypt
[ "$cmakedir" = share/cmake/dreloCrypt ] ||
  fail "chosen CMake package directory not taken: $cmakedir"

configure kept -DCMAKE_INSTALL_LIBDIR=lib
[ "$cmakedir" = share/cmake/dreloCrypt ] ||
  fail "chosen CMake package directory lost on reconfiguring: $cmakedir"
[ "$objectdir" = "$libdir/dreloCrypt" ] ||
  fail "objects in $objectdir after the libdir changed back, expected $libdir/dreloCrypt"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install directories follow the library directory"
