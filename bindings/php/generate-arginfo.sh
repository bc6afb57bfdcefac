#!/usr/bin/env bash
# Writes drelocrypt_arginfo.h from drelocrypt.stub.php with PHP's own
# gen_stub.php (php8.2-dev) and the PHP parser it needs, Debian's
# php-parser.  gen_stub.php looks for the parser beside itself and would
# download it otherwise, so it runs from a scratch directory that holds a
# copy of it and a link to Debian's parser.
#   generate-arginfo.sh [OUTPUT]   (default: generated/drelocrypt_arginfo.h)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
output=${1:-$here/generated/drelocrypt_arginfo.h}
gen_stub=$(ls /usr/lib/php/*/build/gen_stub.php | head -n 1)
parser=/usr/share/php/PhpParser
[ -f "$gen_stub" ] || { echo "gen_stub.php not found (apt-get install php8.2-dev)"; exit 1; }
[ -d "$parser" ] || { echo "$parser not found (apt-get install php-parser)"; exit 1; }
version=$(sed -n 's/^ *\$version = "\(.*\)";/\1/p' "$gen_stub" | head -n 1)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$gen_stub" "$scratch/"
mkdir -p "$scratch/PHP-Parser-$version/lib"
ln -s "$parser" "$scratch/PHP-Parser-$version/lib/PhpParser"
cp "$here/drelocrypt.stub.php" "$scratch/"
php "$scratch/gen_stub.php" -f "$scratch/drelocrypt.stub.php" >"$scratch/log" || { cat "$scratch/log"; exit 1; }
cp "$scratch/drelocrypt_arginfo.h" "$output"
