#!/usr/bin/env bash
# Builds mod_drelo.so with apxs (Debian's apache2-dev) against a
# libdrelotoken that pkg-config finds (PKG_CONFIG_PATH=<build> for a build
# tree).
#
#   modules/apache/build.sh OUT_DIR [extra cc flags] [extra linker flags,
#                                                     each as -Wl takes it: -rpath,DIR]
#
# apxs compiles in a copy of the sources in OUT_DIR/src (it writes its
# objects beside them); the module lands in OUT_DIR/mod_drelo.so.  Warnings
# are errors.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
cc_opt=${2:-}
ld_opt=${3:-}
command -v apxs >/dev/null || { echo "no apxs: install apache2-dev" >&2; exit 2; }
rm -rf "$out/src"
mkdir -p "$out/src"
cp "$here/mod_drelo.c" "$here/../common/drelo_edge.c" "$here/../common/drelo_edge.h" "$out/src/"
read -r -a incs <<<"$(pkg-config --cflags-only-I dreloToken)"
read -r -a libs <<<"$(pkg-config --libs dreloToken)"
cd "$out/src"
wc=()
# shellcheck disable=SC2086 # flags are words
for flag in -Wall -Wextra -Werror -Wno-unused-parameter -std=gnu11 $cc_opt; do wc+=("-Wc,$flag"); done
wl=()
for flag in $ld_opt; do wl+=("-Wl,-Wl,$flag"); done
apxs -c -o mod_drelo.la "${wc[@]}" "${incs[@]}" "${libs[@]}" "${wl[@]}" mod_drelo.c drelo_edge.c >"$out/apxs.log" 2>&1 ||
  { cat "$out/apxs.log"; exit 1; }
cp .libs/mod_drelo.so "$out/"
echo "built $out/mod_drelo.so"
