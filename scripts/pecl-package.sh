#!/usr/bin/env bash
# Builds the PECL package of the PHP extension, drelocrypt-<version>.tgz.
#
#   scripts/pecl-package.sh [OUT_DIR]      (default OUT_DIR: build/pecl)
#
# The extension's sources (bindings/php), the helpers shared by the bindings
# (bindings/common, as common/) and the licence are copied into
# OUT_DIR/drelocrypt, every copied file is listed in the <contents> of
# package.xml, and "pecl package" (Debian's php-pear) makes the tarball in
# OUT_DIR.  Only files git tracks or would track are copied, never build
# products left in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(mkdir -p "${1:-build/pecl}" && cd "${1:-build/pecl}" && pwd)
stage=$out/drelocrypt
rm -rf "$stage" "$out"/drelocrypt-*.tgz
mkdir -p "$stage/common"

sources() { # sources PATH: the files under PATH, relative to PATH
  git -C "$root" ls-files -z --cached --others --exclude-standard -- "$1" | sed -z "s|^$1/||"
}
sources bindings/php | (cd bindings/php && xargs -0 tar -cf -) | tar -xf - -C "$stage"
sources bindings/common | (cd bindings/common && xargs -0 tar -cf -) | tar -xf - -C "$stage/common"
cp LICENSE "$stage/LICENSE"

# One <file> line per file, with the role PEAR installs it under.
entries=$(cd "$stage" && find . -type f ! -name package.xml ! -name ".*" | sed 's|^\./||' | LC_ALL=C sort |
  while read -r file; do
    case $file in
      tests/*) role=test ;;
      *.md | LICENSE | *.ini | *.stub.php) role=doc ;;
      *) role=src ;;
    esac
    printf '   <file name="%s" role="%s"/>\n' "$file" "$role"
  done)
awk -v entries="$entries" '{ print } /<dir name="\/">/ { print entries }' \
  bindings/php/package.xml >"$stage/package.xml"

(cd "$out" && pecl package "$stage/package.xml")
ls "$out"/drelocrypt-*.tgz
