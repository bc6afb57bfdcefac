#!/usr/bin/env bash
# Compares the ABI of a built shared library (libdreloCrypt.so.1,
# libdrelotoken.so.1) with the committed baseline abi/<soname>.abi, or
# rewrites the baseline from it.
#
#   scripts/abi-check.sh [--update] LIBRARY [DEBUG_DIR]
#
# LIBRARY must carry DWARF debug information, or DEBUG_DIR must hold its
# detached debug file (for a package: /usr/lib/debug of the -dbgsym package,
# found through the build id).  The description holds the exported functions,
# the types they reach (zemKeyInfo, Des3Info, DesSubkeys, ...) with their
# layout, and the soname; it leaves out internal types, source paths,
# locations and the undefined symbols, so it does not depend on where the
# tree was built or on the library's internals.
# Exit status 0 when the ABI equals the baseline (or the baseline was
# written), 1 on any difference, 2 on a usage or tool error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

update=0
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--update] LIBRARY [DEBUG_DIR]" >&2
  exit 2
fi
library=$1
soname=$(readelf -d "$library" 2>/dev/null | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ -n "$soname" ] || { echo "$library: no soname" >&2; exit 2; }
baseline=$root/abi/$soname.abi
debug_args=()
[ $# -eq 2 ] && debug_args=(--debug-info-dir "$2")
for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || { echo "$tool not found (apt-get install abigail-tools)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
current=$work/current.abi
abidw "${debug_args[@]}" --exported-interfaces-only --no-corpus-path --no-comp-dir-path \
  --no-show-locs --drop-undefined-syms --no-elf-needed --type-id-style hash \
  --out-file "$work/raw.abi" "$library" || { echo "abidw failed on $library" >&2; exit 2; }
# Each translation unit is named by its source file; keep only the file and
# its directory (cipher/des3.cpp), whatever the tree was built from.
sed -E "s#(<abi-instr [^>]*path=')[^']*/([^/']+/[^/']+')#\1\2#" "$work/raw.abi" >"$current"
# Without debug information the description has symbols but no types.
grep -q "<function-decl name=" "$current" || {
  echo "$library: no debug information for its functions (build with -g or give DEBUG_DIR)" >&2
  exit 2
}

if [ $update -eq 1 ]; then
  cp "$current" "$baseline"
  echo "baseline written: ${baseline#"$root"/}"
  exit 0
fi

status=0
abidiff "$baseline" "$current" >"$work/report.txt" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  cat "$work/report.txt"
  echo "ABI of $library differs from ${baseline#"$root"/} (abidiff status $status)"
  exit 1
fi
echo "ABI of $library equals ${baseline#"$root"/}"
