#!/usr/bin/env bash
# Runs a language's example from README.md, so that the README cannot drift
# from what the installed packages do.
#
#   scripts/readme-example.sh LANG DIR COMMAND...
#
# LANG is python, php, node, java or csharp: the code block below the README's marker
# "<!-- example: LANG -->".  It is written to DIR/example.<ext> (with the
# PHP opening tag for php), the public sample key examples/keys/ABC.des is
# copied to DIR/examples/keys/ (the examples read it from there), and
# COMMAND example.<ext> runs in DIR.  The output must be what the comment
# at the end of the example's last line says it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lang=$1 dir=$2
shift 2

case $lang in
  python) ext=py ;;
  php) ext=php ;;
  node) ext=js ;;
  java) ext=java ;;
  csharp) ext=cs ;;
  *) echo "no example for $lang" >&2; exit 2 ;;
esac
code=$(awk -v marker="<!-- example: $lang -->" '
  $0 == marker { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$root/README.md")
[ -n "$code" ] || { echo "README.md has no example marked \"<!-- example: $lang -->\"" >&2; exit 2; }
expected=$(tail -n 1 <<<"$code" | sed -n -E "s:.*(#|//) *::p")

mkdir -p "$dir/examples/keys"
cp "$root/examples/keys/ABC.des" "$dir/examples/keys/"
{
  [ "$lang" != php ] || echo '<?php'
  echo "$code"
} >"$dir/example.$ext"

echo "README example ($lang, $(wc -l <<<"$code") lines): $* example.$ext"
output=$(cd "$dir" && "$@" "example.$ext" 2>&1) || {
  echo "$output"
  echo "the $lang example failed"
  exit 1
}
echo "output: $output"
if [ "$output" != "$expected" ]; then
  echo "the README says \"$expected\""
  exit 1
fi
