#!/usr/bin/env bash
# Builds libdrelotoken (preset edge), both modules and the tests' token
# tool into build/edge-modules, then runs edge_bench.py with the arguments
# given (--rounds, --seconds, --connections).  Needs nginx, nginx-dev,
# apache2, apache2-dev and wrk (scripts/deps.sh --stages
# scripts/stages/86-edge.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build/edge
out=$PWD/build/edge-modules
cmake --workflow --preset edge >/dev/null
export PKG_CONFIG_PATH=$build
modules/nginx/build.sh "$out/nginx" "" "-Wl,-rpath,$build/lib"
modules/apache/build.sh "$out/apache" "" "-rpath,$build/lib"
read -r -a flags <<<"$(pkg-config --cflags --libs dreloToken)"
cc -Wall -Wextra -Werror -std=c11 -O2 -o "$out/token_tool" modules/tests/token_tool.c \
  "${flags[@]}" -Wl,-rpath,"$build/lib"
exec /usr/bin/python3 bench/edge/edge_bench.py --nginx-module "$out/nginx/ngx_http_drelo_module.so" \
  --apache-module "$out/apache/mod_drelo.so" --token-tool "$out/token_tool" \
  --drelokey "$build/keytool/drelokey" "$@"
