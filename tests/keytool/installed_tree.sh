#!/usr/bin/env bash
# drelokey from an installed tree: installs the build tree into a fresh
# prefix, then runs the installed program from a directory outside both
# trees, with no library search path set: it must find the installed
# library through its run path, make a key, check it and show it.  The man
# page must be installed too.
# Usage: installed_tree.sh CMAKE BUILD_DIR WORK_DIR BINDIR MANDIR
# Exit status 0 on success, 77 (skipped) when the install directories are
# absolute and so cannot be redirected into a test prefix, 1 on failure.
set -euo pipefail

cmake=$1 build_dir=$2 work=$3 bindir=$4 mandir=$5
for dir in "$bindir" "$mandir"; do
  if [[ "$dir" == /* ]]; then
    echo "install directory $dir is absolute; the test prefix cannot hold it"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work/keys"
prefix=$work/prefix
"$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

drelokey=$prefix/$bindir/drelokey
[ -x "$drelokey" ] || { echo "FAILED: $bindir/drelokey not installed"; exit 1; }
[ -f "$prefix/$mandir/man1/drelokey.1" ] || fail "man page $mandir/man1/drelokey.1 not installed"

run() {
  (cd "$work" && env -u LD_LIBRARY_PATH "$drelokey" "$@")
}

out=$(run generate -p keys -t 1600000000 ABC) || fail "generate: $out"
[[ "$out" == "keys/ABC.des fingerprint "???????? ]] || fail "generate printed '$out'"
# Made in 2020 for a fixed report, so over the age limit: not judged here.
out=$(run check --max-age off -p keys ABC) || fail "check: $out"
[ "$out" = "keys/ABC.des: OK" ] || fail "check printed '$out'"
out=$(TZ=UTC run show -p keys ABC) || fail "show: $out"
grep -qx 'Creation Time: Sun Sep 13 12:26:40 2020' <<<"$out" || fail "show printed '$out'"
version=$(run -V) || fail "-V: $version"
echo "$version"

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "installed drelokey works"
