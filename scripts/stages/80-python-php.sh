#!/usr/bin/env bash
# The Python and PHP bindings, each built against the library and tested:
#  - the libraries' shared objects, drelode and the C interface's
#    cross-implementation runner, nothing else (the bindings preset, shared
#    with the Node stage: cmake --workflow --preset bindings);
#  - Python: the drelocrypt sdist, and the wheel (abi3) built from it
#    offline against the library installed into a staging prefix
#    (pkg-config through the installed dreloToken.pc and dreloCrypt.pc), installed into a
#    virtual environment that also sees Debian's packages (pytest), and its
#    tests run with pytest;
#  - PHP: the drelocrypt extension built with phpize against the build tree
#    (pkg-config through the -uninstalled.pc files), its .phpt tests run by
#    run-tests.php;
#  - PHP: the arginfo header generated from the stub again by PHP's own
#    gen_stub.php and compared with the one in the tree;
#  - both suites replay the shared vectors (tests/vectors/tokens.json);
#  - tokens crossing between Python, PHP and drelode, both ways (in both
#    suites), and tokens opened from the parameters Werkzeug (Flask),
#    Django, urllib and parse_str parse out of their URLs;
#  - the cross-implementation matrix (tests/cross/matrix.py): tokens made by
#    the C interface, drelode, Python and PHP open in every other.
# Everything it builds stays under build/bindings; the source tree is left
# as it was (the PHP extension is built in a copy, Python writes no bytecode
# beside the sources).
# packages: python3-dev python3-setuptools python3-wheel python3-pip python3-venv
# packages: python3-pytest python3-build php8.2-dev php8.2-cli
# packages: python3-werkzeug python3-django python3-flask python3-mypy php-parser
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/deps.sh --stages "$0"

build=$root/build/bindings
python=/usr/bin/python3 # Debian's interpreter: the one that sees python3-pytest

# ---------------------------------------------------------------- library
cmake --workflow --preset bindings
export DRELODE=$build/tool/drelode

# ---------------------------------------------------------------- bindings
# shellcheck source=scripts/lib/python-php-build.sh
source scripts/lib/python-php-build.sh
# The arginfo header in the tree must be what PHP's gen_stub.php makes of
# the stub.
mkdir -p "$build"
bindings/php/generate-arginfo.sh "$build/arginfo.h"
if ! cmp -s "$build/arginfo.h" bindings/php/generated/drelocrypt_arginfo.h; then
  echo "bindings/php/generated/drelocrypt_arginfo.h is not what gen_stub.php makes of the stub:"
  echo "run bindings/php/generate-arginfo.sh"
  exit 1
fi
build_python_and_php

# ---------------------------------------------------------------- tests
# Both suites must run completely: a skipped cross-check is a failure here.
status=0
echo "--- pytest ($SECONDS s)"
py_log=$py_build/pytest.log
(cd "$py_build" && PYTHONDONTWRITEBYTECODE=1 DRELO_PHP_EXTENSION=$extension DRELO_BUILD=$build \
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
echo "--- cross-implementation matrix ($SECONDS s)"
# The runners of what this stage builds: the Node addon is built by stage
# 82, not here, so its runner is left out.
/usr/bin/python3 tests/cross/matrix.py --build "$build" --only capi,drelode,python,php \
  --require capi,drelode,python,php || status=1
echo "--- done after $SECONDS s"
exit $status
