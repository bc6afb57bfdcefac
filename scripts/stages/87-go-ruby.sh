#!/usr/bin/env bash
# The Go and the Ruby binding, each built against libdrelotoken and tested:
#  - the library, the seed library beside it and drelode (preset go-ruby,
#    build/go-ruby; pkg-config reads its dreloToken-uninstalled.pc);
#  - Go (Debian's golang-go, the standard library only): gofmt and go vet
#    of the binding, the net/http example and the cross runner; the
#    binding's tests under the race detector; its fuzz target for
#    DecodeParams for a fixed time; its benchmarks briefly; the net/http
#    example end to end on 127.0.0.1;
#  - Ruby (Debian's Ruby 3.1): the C extension built with mkmf (warnings as
#    errors), its minitest suite; the gem built with gem build and installed
#    with gem install --local from an empty folder into a fresh GEM_HOME,
#    refused first without the library; the Sinatra example through
#    Rack::Test and under WEBrick on 127.0.0.1;
#  - the README's Go and Ruby examples as written (scripts/readme-example.sh),
#    Go's through a fresh module whose replace directive points at the
#    binding, Ruby's with the installed gem;
#  - tokens crossing between the Go and Ruby runners (tests/cross) and
#    drelode (untagged tokens byte for byte), and the C interface's runner
#    when the gcc stage built it in this clone; the matrix (matrix.py) of
#    drelode, Go and Ruby, and, when stage 80 built them in this clone, of
#    the C interface, drelode, Python, PHP (Node when stage 82 built its
#    addon), Go and Ruby.
# Every server listens on 127.0.0.1 only; each run is bounded in time.
# Everything it builds stays under build/ (Go's caches too); the source
# tree is left as it was.
# after: 10-gcc
# packages: golang-go ruby ruby-dev ruby-minitest ruby-sinatra ruby-rack-test ruby-webrick
# packages: pkg-config make python3
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
scripts/deps.sh --stages "$0"
# shellcheck source=scripts/lib/steps.sh
source scripts/lib/steps.sh
# shellcheck source=scripts/lib/go-ruby-env.sh
source scripts/lib/go-ruby-env.sh
# shellcheck source=scripts/lib/copy_sources.sh
source scripts/lib/copy_sources.sh
echo "$(go version), $(ruby --version), minitest $(ruby -e 'require "minitest"; print Minitest::VERSION')," \
  "sinatra $(ruby -e 'require "sinatra/base"; print Sinatra::VERSION')"

build=$root/build/go-ruby
cmake --workflow --preset go-ruby
export PKG_CONFIG_PATH=$build
# A build tree is no directory the dynamic linker searches: the Go programs
# get its run path (the Ruby extension gets it from extconf.rb).
export CGO_LDFLAGS="-Wl,-rpath,$build/lib"
ruby_ext=$build/ruby
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# ---------------------------------------------------------------- Go
go_modules=(bindings/go examples/frameworks/nethttp tests/cross/lib/go_runner)
gofmt_clean() {
  local unformatted
  unformatted=$(gofmt -l "${go_modules[@]}" bench/bindings/round_trip.go)
  [ -z "$unformatted" ] || { echo "not as gofmt lays them out: $unformatted"; return 1; }
}
go_vet() {
  local m
  for m in "${go_modules[@]}"; do (cd "$m" && go vet ./...) || return 1; done
}
step "gofmt" gofmt_clean || true
step "go vet" go_vet || true
step "go test -race (binding)" bash -c 'cd bindings/go && go test -race -count=1 .' || true
step "go test -fuzz FuzzDecodeParams (15 s)" bash -c \
  'cd bindings/go && go test -run "^$" -fuzz FuzzDecodeParams -fuzztime 15s .' || true
step "go test -bench (briefly)" bash -c \
  'cd bindings/go && go test -run "^$" -bench . -benchtime 100ms -benchmem .' || true
step "net/http example on 127.0.0.1" bash -c \
  'cd examples/frameworks/nethttp && timeout 300 go test -race -count=1 -v . | grep -E "^(--- |ok|FAIL|PASS)"' || true

go_readme() {
  local dir=$scratch/go-readme
  mkdir -p "$dir"
  printf 'module readme\n\ngo 1.19\n\nrequire drelocrypt.org/drelocrypt v0.0.0\n\nreplace drelocrypt.org/drelocrypt => %s\n' \
    "$root/bindings/go" >"$dir/go.mod"
  scripts/readme-example.sh go "$dir" go run
}
step "README example (Go, a fresh module with a replace directive)" go_readme || true

# ---------------------------------------------------------------- Ruby
step "Ruby extension (mkmf, warnings as errors)" build_ruby_extension "$ruby_ext" ||
  failures+=("Ruby: not built, not tested")
if [ -f "$ruby_ext/lib/drelocrypt/drelocrypt.so" ]; then
  minitest() { # minitest NAME FILE...: the files in one run, which must skip nothing
    local name=$1 log=$scratch/$1.log
    shift
    timeout 300 ruby -I bindings/ruby/lib -I "$ruby_ext/lib" -I bindings/ruby/test \
      -e 'ARGV.each { |f| require File.expand_path(f) }' "$@" 2>&1 | tee "$log" | tail -n 25
    grep -qE '^[0-9]+ runs, [0-9]+ assertions, 0 failures, 0 errors, 0 skips$' "$log"
  }
  step "Ruby binding tests (minitest)" minitest binding bindings/ruby/test/*_test.rb || true
  step "Sinatra example: Rack::Test and WEBrick on 127.0.0.1" \
    minitest sinatra examples/frameworks/sinatra/test/*_test.rb || true
fi

gem_package() {
  local src=$scratch/gem-src
  copy_sources "$src/bindings" bindings/ruby bindings/common
  mkdir -p "$src/bindings/ruby/common"
  cp bindings/common/library_runpath.sh "$src/bindings/ruby/common/"
  cp LICENSE "$src/bindings/ruby/LICENSE"
  (cd "$src/bindings/ruby" && gem build drelocrypt.gemspec) || return 1
  mv "$src"/bindings/ruby/drelocrypt-*.gem "$scratch/"
  ls "$scratch"/drelocrypt-*.gem
}
gem_refused_without_library() {
  if PKG_CONFIG_PATH= pkg-config --exists dreloToken 2>/dev/null; then
    echo "the library is installed on this machine: not tried"
    return 0
  fi
  mkdir -p "$scratch/empty-1"
  local log=$scratch/gem-no-library.log
  if (cd "$scratch/empty-1" && env -u PKG_CONFIG_PATH GEM_HOME="$scratch/gems-1" \
        gem install --local --no-document "$scratch"/drelocrypt-*.gem) >"$log" 2>&1; then
    echo "gem install succeeded without the library"
    return 1
  fi
  grep -m 1 'the dreloToken library was not found' "$log" || { cat "$log"; return 1; }
}
gem_install() {
  mkdir -p "$scratch/empty"
  (cd "$scratch/empty" && GEM_HOME="$scratch/gems" gem install --local --no-document "$scratch"/drelocrypt-*.gem) &&
    GEM_HOME=$scratch/gems ruby -e 'require "drelocrypt"; puts "drelocrypt #{DreloCrypt::VERSION} in #{$LOADED_FEATURES.grep(/drelocrypt\.so/).first}"' &&
    GEM_HOME=$scratch/gems scripts/readme-example.sh ruby "$scratch/ruby-readme" ruby
}
if step "gem build" gem_package; then
  step "gem install without the library: refused, naming it" gem_refused_without_library || true
  step "gem install --local from an empty folder; README example (Ruby)" gem_install || true
fi

# ---------------------------------------------------------------- cross
cross() {
  DRELODE=$build/tool/drelode DRELO_BUILD=$build tests/cross/check_runners.py go ruby || return 1
  local gcc=$root/build/gcc
  if [ -x "$gcc/tests/token/drelo_cross_runner" ]; then
    DRELO_BUILD=$gcc tests/cross/check_runners.py capi go ruby
  else
    echo "the C interface's runner is not built in build/gcc (stage 10-gcc): left out"
  fi
}
step "tokens across the Go and Ruby runners, drelode (and the C interface's runner)" cross || true
step "the cross-implementation matrix: drelode, Go, Ruby" \
  tests/cross/matrix.py --build "$build" --only drelode,go,ruby --require drelode,go,ruby || true
# With the other bindings the binding stages built in this clone (stage 80's
# Python and PHP in build/bindings, stage 82's Node addon), the Go and Ruby
# runners built against that library too.
other_bindings() {
  if [ ! -x "$root/build/bindings/python/venv/bin/python" ]; then
    echo "stage 80 has not built the Python and PHP bindings in this clone: left out"
    return 0
  fi
  tests/cross/matrix.py --build "$root/build/bindings" --only capi,drelode,python,php,node,go,ruby \
    --require capi,drelode,python,php,go,ruby
}
step "the cross-implementation matrix with the other bindings built in this clone" other_bindings || true
finish_steps go-ruby
