# Sourced by the stages that build the Go and Ruby bindings: Go's caches
# and module path under build/ (nothing is written outside the clone, no
# module proxy is asked: the binding needs the standard library alone), and
# build_ruby_extension, which builds the Ruby extension with mkmf.
# shellcheck shell=bash

export GOCACHE=${GOCACHE:-$root/build/go-cache}
export GOPATH=$root/build/go-path
export GOPROXY=off

# build_ruby_extension OUT: the extension built against the library
# pkg-config finds (warnings as errors), installed as
# OUT/lib/drelocrypt/drelocrypt.so, so that
# ruby -I bindings/ruby/lib -I OUT/lib requires the gem's code.
build_ruby_extension() {
  local out=$1
  rm -rf "$out"
  mkdir -p "$out/ext" "$out/lib"
  (cd "$out/ext" && DRELO_WERROR=1 ruby "$root/bindings/ruby/ext/drelocrypt/extconf.rb" &&
    make V=1 && make install sitearchdir="$out/lib" sitelibdir="$out/rubylib") >"$out/build.log" 2>&1 ||
    { cat "$out/build.log"; return 1; }
  readelf -d "$out/lib/drelocrypt/drelocrypt.so" | grep -E 'NEEDED.*drelo|RUNPATH'
}
