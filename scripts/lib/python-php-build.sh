# Sourced by the stages that build the Python package and the PHP extension
# against a build tree of the library (the Python/PHP stage and the web
# framework examples' stage).  Expects $build (the library's build tree,
# with dreloCrypt built) and $python (Debian's interpreter).
# build_python_and_php builds both and sets
#   $stage      the library and its development files installed there
#   $py_build   the Python build: the sdist, the wheel built from it, and
#               venv/ with that wheel installed
#   $php_build  the PHP build (in a copy of the sources)
#   $extension  the PHP extension's shared object
# It exits the stage when a build fails.
# shellcheck shell=bash

build_python_and_php() {
  stage=$build/stage
  rm -rf "$stage"
  # The library and its development files only: the programs are not built.
  for component in Runtime Development; do
    cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null
  done
  php_build=$build/php
  py_build=$build/python
  extension=$php_build/php/modules/drelocrypt.so

  # The two builds run side by side (configure is mostly waiting on forks).
  echo "--- PHP extension and Python package (library built after $SECONDS s)"
  mkdir -p "$build"
  build_python >"$build/python-build.log" 2>&1 &
  python_job=$!
  # An interrupted stage leaves no build running behind it.
  trap 'kill "$python_job" 2>/dev/null || true' EXIT
  local php_status=0 python_status=0
  build_php || php_status=$?
  wait "$python_job" || python_status=$?
  trap - EXIT
  cat "$build/python-build.log"
  [ $php_status -eq 0 ] || { echo "PHP extension: build FAILED"; exit 1; }
  [ $python_status -eq 0 ] || { echo "Python package: build FAILED"; exit 1; }
}

# shellcheck source=scripts/lib/copy_sources.sh
source scripts/lib/copy_sources.sh

build_php() {
  rm -rf "$php_build"
  copy_sources "$php_build" bindings/php bindings/common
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

build_python() {
  rm -rf "$py_build"
  copy_sources "$py_build" bindings/python bindings/common
  mkdir -p "$py_build/wheels"
  # Debian's pip, seen through --system-site-packages, installs into the
  # environment; the environment's own copy of pip is not needed.
  "$python" -m venv --without-pip --system-site-packages "$py_build/venv"
  local pip=("$py_build/venv/bin/python" -m pip) wheel sdist
  (cd "$py_build/python" && "$python" -m build --no-isolation --sdist --outdir "$py_build/sdist" . >/dev/null)
  sdist=$(echo "$py_build"/sdist/drelocrypt-*.tar.gz)
  PKG_CONFIG_PATH=$stage/lib/pkgconfig CFLAGS="-Werror" "${pip[@]}" wheel --quiet \
    --no-build-isolation --no-index --no-deps --wheel-dir "$py_build/wheels" "$sdist"
  wheel=$(echo "$py_build"/wheels/drelocrypt-*-abi3-*.whl)
  if [ ! -f "$wheel" ]; then
    echo "no abi3 wheel in $py_build/wheels:" "$py_build"/wheels/*
    return 1
  fi
  # Installed into the environment even when a drelocrypt of the same
  # version is on the system (a Debian package the environment also sees):
  # the tests must run the wheel just built.
  "${pip[@]}" install --quiet --no-index --no-deps --ignore-installed "$wheel"
  echo "built $(basename "$wheel") from $(basename "$sdist")"
  (cd "$py_build" && PYTHONDONTWRITEBYTECODE=1 venv/bin/python -c \
    'import drelocrypt, os; print("installed", os.path.basename(drelocrypt._native.__file__),
    "in", os.path.dirname(drelocrypt.__file__))')
}
