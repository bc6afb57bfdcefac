#!/usr/bin/env bash
# The web framework examples (examples/frameworks/), end to end:
#  - builds the library (the bindings preset), the Python package and the PHP
#    extension against it (as the Python/PHP stage does) and the Node addon
#    (npm ci in bindings/node, as the Node stage does);
#  - Flask and Django (Debian's python3-flask, python3-django) through their
#    test clients and under their development servers, and the plain PHP
#    example under php -S, with pytest;
#  - the Express example (from its lock file) with node --test over a real
#    listening server;
#  - one run through the Express example in Debian's Chromium (screenshots
#    in build/frameworks-browser/).
# Every server listens on 127.0.0.1 only; each test run is bounded in time,
# and the trap stops whatever a run leaves behind.  npm's cache lives under
# build/, packages come from the lock files into node_modules/ in the clone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# packages: python3-dev python3-setuptools python3-wheel python3-pip python3-venv python3-build
# packages: python3-pytest python3-flask python3-django php8.2-dev php8.2-cli make chromium
extra=()
command -v node >/dev/null && command -v npm >/dev/null || extra+=(nodejs npm)
scripts/deps.sh --stages "$0" -- "${extra[@]}"
python=/usr/bin/python3 # Debian's interpreter: the one that sees Flask, Django and pytest
echo "node $(node --version), PHP $(php -r 'echo PHP_VERSION;'), $("$python" -c \
  'from importlib.metadata import version as v; print("Flask", v("flask"), "Django", v("django"))')"

# The library build the binding stages share (a no-op after stage 80).
build=$root/build/bindings
cmake --workflow --preset bindings

# shellcheck source=scripts/lib/python-php-build.sh
source scripts/lib/python-php-build.sh
build_python_and_php

export DRELOCRYPT_BUILD_DIR=$build
export npm_config_cache=$root/build/npm-cache
export npm_config_devdir=$root/build/node-gyp-devdir
export npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false
export npm_config_jobs=2 JOBS=2
for dir in bindings/node examples/frameworks/express examples/handoff; do
  echo "--- npm ci in $dir ($SECONDS s so far)"
  (cd "$dir" && npm ci --no-progress >"$build/npm-ci.log" 2>&1) || {
    cat "$build/npm-ci.log"
    exit 1
  }
done

# Each run is its own process group, so that the trap (and timeout) stop
# the servers a run started as well.
run_job=
trap '[ -z "$run_job" ] || kill -- "-$run_job" 2>/dev/null || true' EXIT
# bounded SECONDS DIR COMMAND...: runs COMMAND in DIR for at most SECONDS.
bounded() {
  local seconds=$1 dir=$2
  shift 2
  (cd "$dir" && exec setsid timeout -k 10 "$seconds" "$@") &
  run_job=$!
  local status=0
  wait "$run_job" || status=$?
  run_job=
  return $status
}

source scripts/lib/steps.sh

# pytest must run every test: a skipped one is a failure here.
python_examples() {
  local log=$build/pytest.log status=0
  bounded 300 "$py_build" env PYTHONDONTWRITEBYTECODE=1 DRELO_PHP_EXTENSION="$extension" \
    venv/bin/python -m pytest -p no:cacheprovider -q -rs "$root/examples/frameworks/tests" >"$log" 2>&1 ||
    status=$?
  cat "$log"
  [ $status -eq 0 ] || return 1
  if grep -q ' skipped' "$log"; then
    echo "pytest skipped tests"
    return 1
  fi
}

step "Flask, Django and PHP examples (pytest)" python_examples
step "Express example (node --test)" bounded 120 examples/frameworks/express node --test test/app.test.js
step "hand-off through the Express example in Chromium" bounded 300 examples/handoff \
  node --test test/express.test.js
echo "screenshots: build/frameworks-browser/ (stage took $SECONDS s)"
finish_steps "frameworks"
