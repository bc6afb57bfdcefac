#!/usr/bin/env bash
# Checks a built libdreloCrypt shared object:
#  - its dynamic symbol table defines exactly the symbols the version script
#    MAP makes global (the public functions, the cipher and Base64
#    functions, and zlib's crc32 and get_crc_table);
#    undefined symbols are ignored, and so are absolute symbols (the version
#    nodes a version script may define);
#  - its soname is the one given;
#  - it needs no libz.so (zlib is linked in);
#  - it holds none of the test build's hooks, exported or not (as far as its
#    symbol table shows: a stripped library shows none anyway).
# Usage: check_exports.sh LIBRARY SONAME MAP [COUNT]
# COUNT (default 15, libdreloCrypt's fixed list) is how many symbols MAP
# must list.
set -euo pipefail
lib=$1
soname=$2
map=$3
count=${4:-15}

expected=$("$(dirname "$0")/../../scripts/exported-symbols.sh" "$map")
if [ "$(wc -l <<<"$expected")" -ne "$count" ]; then
  echo "$map lists $(wc -l <<<"$expected") global symbols; the export list is fixed at $count"
  exit 1
fi

# POSIX format: name type value [size]; a versioned name reads name@@NODE.
actual=$(nm -D --defined-only -P "$lib" |
  awk '$2 != "A" { name = $1; sub(/@.*/, "", name); print name }' | sort -u)

status=0
missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"))
extra=$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"))
if [ -n "$missing" ]; then
  echo "not exported:"; printf '  %s\n' $missing
  status=1
fi
if [ -n "$extra" ]; then
  echo "exported but not public:"; printf '  %s\n' $extra
  status=1
fi

dynamic=$(readelf -d "$lib")
if ! grep -q "(SONAME).*\[$soname\]" <<<"$dynamic"; then
  echo "soname is not $soname:"; grep '(SONAME)' <<<"$dynamic" || echo "  (none)"
  status=1
fi
if grep -q '(NEEDED).*\[libz\.' <<<"$dynamic"; then
  echo "needs zlib's shared object, so crc32 is not its own:"
  grep '(NEEDED)' <<<"$dynamic"
  status=1
fi

hooks=$(nm -C "$lib" | grep -E 'drelo::(failAllocation|allocationCount|clearKeyCache|keyCacheHolds)\(' || true)
if [ -n "$hooks" ]; then
  echo "holds test hooks:"; printf '%s\n' "$hooks"
  status=1
fi

[ $status -eq 0 ] && echo "exports, soname, dependencies and symbols as expected"
exit $status
