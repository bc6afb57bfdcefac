#!/usr/bin/env bash
# Builds ngx_http_drelo_module.so against Debian's nginx (nginx-dev's tree in
# /usr/share/nginx/src, configured with the flags Debian's nginx was built
# with, so that the module loads into it) and a libdrelotoken that
# pkg-config finds (PKG_CONFIG_PATH=<build> for a build tree).
#
#   modules/nginx/build.sh OUT_DIR [extra cc flags] [extra ld flags]
#
# The nginx tree is copied to OUT_DIR/nginx (configure writes beside its
# sources); the module lands in OUT_DIR/ngx_http_drelo_module.so.  nginx's
# own build stops on any warning (-Werror).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
cc_opt=${2:-}
ld_opt=${3:-}
src=/usr/share/nginx/src
[ -x "$src/configure" ] || { echo "no $src/configure: install nginx-dev" >&2; exit 2; }

# shellcheck disable=SC1091 # nginx-dev's list of Debian's configure flags
. "$src/conf_flags"
rm -rf "$out/nginx"
cp -a "$src" "$out/nginx"
cd "$out/nginx"
./configure "${NGX_CONF_FLAGS[@]}" --with-cc-opt="-O2 -g $cc_opt" --with-ld-opt="$ld_opt" \
  --add-dynamic-module="$here" >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
make -f objs/Makefile modules >"$out/make.log" 2>&1 || { cat "$out/make.log"; exit 1; }
cp objs/ngx_http_drelo_module.so "$out/"
echo "built $out/ngx_http_drelo_module.so"
