#!/usr/bin/env bash
# The web server modules (modules/): ngx_http_drelo_module and mod_drelo
# built against libdrelotoken (the edge preset) and Debian's nginx-dev and
# apache2-dev, then tested against Debian's nginx and apache2 started here
# on 127.0.0.1 with their own configuration in a temporary folder
# (modules/tests/edge_test.py): the request table, the shared vectors, the
# results reaching an echo backend (and, for Apache, a CGI program's
# environment), a reload taking a new key directory list, nginx under
# valgrind's memcheck answering hostile tokens, and the load and
# fault test: DRELO_EDGE_LOAD_SECONDS of wrk against each server (default
# 24, which keeps the stage within about three minutes on two cores; set 60
# for the full run), half of the requests hostile, a key rotation with a
# reload every 5 s in its second half.
# The servers run as root with their workers as www-data (or as the user
# running the stage); they, the echo backend and the temporary folder are
# removed on every exit, failed or not.
# packages: nginx nginx-dev apache2 apache2-dev wrk python3 pkg-config valgrind
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/deps.sh --stages "$0"
# shellcheck source=scripts/lib/steps.sh
source scripts/lib/steps.sh

build=$root/build/edge
out=$root/build/edge-modules
logs=$root/build/edge-logs
load_seconds=${DRELO_EDGE_LOAD_SECONDS:-24}
echo "nginx $(/usr/sbin/nginx -v 2>&1 | sed 's|.*/||'), $(apache2 -v | sed -n 's/^Server version: //p'), $(wrk -v 2>&1 | head -n 1 | cut -d' ' -f1-2)"

work=$(mktemp -d /tmp/drelo-edge.XXXXXX)
chmod 755 "$work"
# Stops what a run left behind, by the pids it recorded (the servers
# detach from this script), keeps the error logs, removes the folder.
cleanup() {
  local pid_file pid
  for pid_file in "$work/nginx/nginx.pid" "$work/apache/run/apache2.pid" "$work/memcheck/nginx.pid"; do
    if [ -f "$pid_file" ] && pid=$(cat "$pid_file") && [ -n "$pid" ]; then
      kill -TERM "$pid" 2>/dev/null || true
    fi
  done
  sleep 0.5
  rm -rf "$logs"
  mkdir -p "$logs"
  cp "$work"/nginx/error.log "$logs/nginx-error.log" 2>/dev/null || true
  cp "$work"/apache/error.log "$logs/apache-error.log" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step "libdrelotoken, drelode, drelokey (preset edge)" cmake --workflow --preset edge ||
  finish_steps edge
export PKG_CONFIG_PATH=$build
rm -rf "$out"
step "ngx_http_drelo_module against nginx-dev" \
  modules/nginx/build.sh "$out/nginx" "" "-Wl,-rpath,$build/lib" || true
step "mod_drelo with apxs" modules/apache/build.sh "$out/apache" "" "-rpath,$build/lib" || true
token_tool() {
  read -r -a flags <<<"$(pkg-config --cflags --libs dreloToken)"
  cc -Wall -Wextra -Werror -std=c11 -O2 -o "$out/token_tool" modules/tests/token_tool.c \
    "${flags[@]}" -Wl,-rpath,"$build/lib"
}
step "token_tool, the tests' tokens through the C API" token_tool || true
[ ${#failures[@]} -eq 0 ] || finish_steps edge

step "nginx with the module under valgrind memcheck: hostile tokens, no error" \
  timeout -k 10 300 /usr/bin/python3 modules/tests/memcheck_nginx.py \
  --nginx-module "$out/nginx/ngx_http_drelo_module.so" --token-tool "$out/token_tool" \
  --drelokey "$build/keytool/drelokey" --work "$work/memcheck" || true
# timeout ends the run with TERM, on which the test runner stops the
# servers itself; the trap catches whatever is left.
step "nginx and apache2 on 127.0.0.1: requests, vectors, reload, ${load_seconds} s of load" \
  timeout -k 10 $((300 + 4 * load_seconds)) /usr/bin/python3 modules/tests/edge_test.py \
  --nginx-module "$out/nginx/ngx_http_drelo_module.so" --apache-module "$out/apache/mod_drelo.so" \
  --token-tool "$out/token_tool" --drelokey "$build/keytool/drelokey" --vectors tests/vectors \
  --work "$work" --load-seconds "$load_seconds" || true
finish_steps edge
