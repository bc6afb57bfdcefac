#!/usr/bin/env bash
# The Python and PHP bindings, each built against the library and tested:
#  - the library's shared object and drelode, nothing else;
#  - Python: the drelocrypt wheel (abi3) built offline against the library
#    installed into a staging prefix (pkg-config through the installed
#    dreloCrypt.pc), installed into a virtual environment that also sees
#    Debian's packages (pytest), and its tests run with pytest;
#  - PHP: the drelocrypt extension built with phpize against the build tree
#    (pkg-config through dreloCrypt-uninstalled.pc), its .phpt tests run by
#    run-tests.php;
#  - PHP: the arginfo header generated from the stub again by PHP's own
#    gen_stub.php and compared with the one in the tree;
#  - tokens crossing between Python, PHP and drelode, both ways (in both
#    suites), and tokens opened from the parameters Werkzeug (Flask),
#    Django, urllib and parse_str parse out of their URLs.
# Everything it builds stays under build/bindings; the source tree is left
# as it was (the PHP extension is built in a copy, Python writes no bytecode
# beside the sources).  Debian packages it installs stay installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/deps.sh python3-dev python3-setuptools python3-wheel python3-pip python3-venv \
  python3-pytest python3-werkzeug python3-django python3-flask python3-mypy php8.2-dev php8.2-cli \
  php-parser

build=$root/build/bindings
python=/usr/bin/python3 # Debian's interpreter: the one that sees python3-pytest

# ---------------------------------------------------------------- library
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON \
  -DDRELO_BUILD_TESTS=OFF -DDRELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target dreloCrypt drelode
stage=$build/stage
rm -rf "$stage"
# The library and its development files only: the programs are not built.
for component in Runtime Development; do
  cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null
done
export DRELODE=$build/tool/drelode

php_build=$build/php
py_build=$build/python

# copy_sources DIR PATH...: copies the source files under each PATH (those
# git tracks or would track, never build products left in the tree) to DIR,
# keeping their paths below bindings/.
copy_sources() {
  local dir=$1
  shift
  mkdir -p "$dir"
  git ls-files -z --cached --others --exclude-standard -- "$@" |
    (cd bindings && sed -z 's|^bindings/||' | xargs -0 tar -cf - ) | tar -xf - -C "$dir"
}
extension=$php_build/php/modules/drelocrypt.so

# ---------------------------------------------------------------- PHP
build_php() {
  rm -rf "$php_build"
  copy_sources "$php_build" bindings/php bindings/common
  bindings/php/generate-arginfo.sh "$php_build/arginfo.h"
  if ! cmp -s "$php_build/arginfo.h" bindings/php/generated/drelocrypt_arginfo.h; then
    echo "bindings/php/generated/drelocrypt_arginfo.h is not what gen_stub.php makes of the stub:"
    echo "run bindings/php/generate-arginfo.sh"
    return 1
  fi
  (
    cd "$php_build/php"
    phpize >/dev/null 2>&1
    PKG_CONFIG_PATH=$build ./configure --quiet
    make -j2 CFLAGS="-O2 -Wall -Wextra -Werror" >/dev/null
  )
  if ! readelf -d "$extension" | grep -q "RUNPATH.*$build/lib"; then
    echo "the PHP extension was not linked against the build tree's library"
    return 1
  fi
  echo "built $(basename "$extension")"
}

# ---------------------------------------------------------------- Python
build_python() {
  rm -rf "$py_build"
  copy_sources "$py_build" bindings/python bindings/common
  mkdir -p "$py_build/wheels"
  # Debian's pip, seen through --system-site-packages, installs into the
  # environment; the environment's own copy of pip is not needed.
  "$python" -m venv --without-pip --system-site-packages "$py_build/venv"
  local pip=("$py_build/venv/bin/python" -m pip) wheel
  PKG_CONFIG_PATH=$stage/lib/pkgconfig CFLAGS="-Werror" "${pip[@]}" wheel --quiet \
    --no-build-isolation --no-index --no-deps --wheel-dir "$py_build/wheels" "$py_build/python"
  wheel=$(echo "$py_build"/wheels/drelocrypt-*-cp38-abi3-*.whl)
  if [ ! -f "$wheel" ]; then
    echo "no abi3 wheel in $py_build/wheels:" "$py_build"/wheels/*
    return 1
  fi
  # Installed into the environment even when a drelocrypt of the same
  # version is on the system (a Debian package the environment also sees):
  # the tests must run the wheel just built.
  "${pip[@]}" install --quiet --no-index --no-deps --ignore-installed "$wheel"
  echo "built $(basename "$wheel")"
  (cd "$py_build" && PYTHONDONTWRITEBYTECODE=1 venv/bin/python -c \
    'import drelocrypt, os; print("installed", os.path.basename(drelocrypt._native.__file__),
    "in", os.path.dirname(drelocrypt.__file__))')
}

# The two builds run side by side (configure is mostly waiting on forks).
echo "--- PHP extension and Python package (library built after $SECONDS s)"
mkdir -p "$build"
build_python >"$build/python-build.log" 2>&1 &
python_job=$!
# An interrupted stage leaves no build running behind it.
trap 'kill "$python_job" 2>/dev/null || true' EXIT
php_status=0
build_php || php_status=$?
python_status=0
wait "$python_job" || python_status=$?
cat "$build/python-build.log"
[ $php_status -eq 0 ] || { echo "PHP extension: build FAILED"; exit 1; }
[ $python_status -eq 0 ] || { echo "Python package: build FAILED"; exit 1; }

# ---------------------------------------------------------------- tests
# Both suites must run completely: a skipped cross-check is a failure here.
status=0
echo "--- pytest ($SECONDS s)"
py_log=$py_build/pytest.log
(cd "$py_build" && PYTHONDONTWRITEBYTECODE=1 DRELO_PHP_EXTENSION=$extension \
  venv/bin/python -m pytest -p no:cacheprovider -q -rs "$root/bindings/python/tests") \
  2>&1 | tee "$py_log" || status=1
if grep -q ' skipped' "$py_log"; then
  echo "pytest skipped tests"
  status=1
fi

echo "--- run-tests.php ($SECONDS s)"
php_log=$php_build/run-tests.log
(cd "$php_build/php" && NO_INTERACTION=1 make test TESTS="-q --no-color --show-diff tests") 2>&1 |
  sed -n '/^Running selected tests/,$p' | tee "$php_log" || status=1
if ! grep -q '^Tests failed *: *0 ' "$php_log" || ! grep -q '^Tests skipped *: *0 ' "$php_log"; then
  echo "run-tests.php: failures or skipped tests"
  status=1
fi
echo "--- done after $SECONDS s"
exit $status
