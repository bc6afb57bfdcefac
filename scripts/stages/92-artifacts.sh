#!/usr/bin/env bash
# Every artifact of a release, built once, checked, and installed the way
# its ecosystem installs it, away from the checkout:
#  - the Debian packages (library, development files, tools, Python module,
#    PHP extension, nginx and Apache modules, Java binding and its JNI
#    library), built without their tests (the
#    same tests ran in the build stages), checked with lintian; the packaged
#    library's ABI against the committed baseline; the packages installed, used and purged
#    (scripts/deb-install-test.sh);
#  - the Python sdist and the wheel built from it, the npm tarball, the PECL
#    tarball, the Go module's source tarball, the Ruby gem;
#  - then, in a fresh empty folder outside the checkout holding copies of
#    the artifacts alone: the npm tarball refused with a first line that
#    names the missing library; the Debian library packages installed; the
#    sdist pip-installed into a new virtual environment, the wheel into a
#    plain one (no setuptools, no system packages), the npm tarball
#    npm-installed into a new project, the PECL tarball pecl-installed and
#    enabled with phpenmod, the Go module unpacked and used by a fresh
#    module through a replace directive (its own tests run there too), the
#    gem installed with gem install --local from an empty folder into a
#    fresh GEM_HOME; the README's example of each language run with each
#    (scripts/readme-example.sh); readelf -d of the modules (no run path:
#    they are built against the system's library);
#  - the Java jar and the NuGet package, built against the installed
#    library (the package also carries the win64 and win32 presets'
#    drelotoken.dll), the jar put on the module path of a program in the
#    fresh folder and the package unpacked and referenced by a fresh C#
#    program there, each running the README's example.
# Everything it installs is removed again when it ends, failed or not;
# packages that were on the machine before are never touched (the stage
# refuses to start instead).  Artifacts: build/artifacts.
# packages: dpkg-dev debhelper devscripts lintian abigail-tools python3-build python3-venv
# packages: python3-pip php8.2-dev php8.2-cli php-pear make
# packages: dh-python python3-all-dev python3-setuptools pybuild-plugin-pyproject dh-php php-dev
# packages: openjdk-17-jdk-headless default-jdk-headless javahelper mono-devel mono-mcs unzip
# packages: g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev googletest
# packages: nginx-dev apache2-dev nginx apache2
# packages: golang-go ruby ruby-dev pkg-config
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=scripts/lib/release_packages.sh
source scripts/lib/release_packages.sh
# Checked before anything is installed or deleted.
release_packages_absent || exit 2
scripts/deps.sh --stages "$0"
# shellcheck source=scripts/lib/steps.sh
source scripts/lib/steps.sh
# shellcheck source=scripts/lib/copy_sources.sh
source scripts/lib/copy_sources.sh

out=$root/build/artifacts
debs=$out/deb
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
python=/usr/bin/python3 # Debian's interpreter, with python3-build and setuptools
export npm_config_audit=false npm_config_fund=false npm_config_update_notifier=false
export DEBIAN_FRONTEND=noninteractive
# Other work on the machine may hold the dpkg lock for a while: wait for it.
apt_get=(apt-get -o DPkg::Lock::Timeout=600)
unset PKG_CONFIG_PATH DRELOCRYPT_BUILD_DIR
rm -rf "$out"
mkdir -p "$out/python" "$out/npm" "$out/pecl" "$out/java" "$out/nuget" "$out/go" "$out/ruby"

library_packages=("${release_library_packages[@]}")


# ---------------------------------------------------------------- jobs
# Independent steps run side by side as background jobs, each with its own
# log (build/artifacts/logs); collect reports a job as a step once it has
# ended.
declare -A job_pids=()
background() { # background NAME COMMAND...: starts COMMAND, output in $logs/NAME.log
  local name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  job_pids[$name]=$!
}
# A job's whole log when it failed, else the lines that say what it made.
job_result() {
  local status=0
  wait "${job_pids[$1]}" || status=$?
  unset "job_pids[$1]"
  if [ $status -ne 0 ]; then
    cat "$logs/$1.log"
  else
    grep -E '^(README example|output:|first line:|drelocrypt [0-9]|lintian|Successfully built|install ok|npm notice (filename|package size))' \
      "$logs/$1.log" || tail -n 3 "$logs/$1.log"
  fi
  return $status
}
collect() { # collect TITLE NAME
  step "$1" job_result "$2"
}

# ---------------------------------------------------------------- clean-up
# A fresh folder outside the checkout that will hold copies of the
# artifacts alone, and everything installed, are removed on every exit.
fresh=$(mktemp -d /tmp/drelocrypt-artifacts.XXXXXX)
logs=$out/logs
mkdir -p "$logs"
installed_debs=0
pecl_installed=0
php_ini=/etc/php/8.2/mods-available/drelocrypt.ini
cleanup() {
  local pid
  for pid in "${job_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ $pecl_installed -eq 1 ]; then
    # -p: also forget the state phpenmod recorded, or a later installation
    # of php-drelocrypt would keep the module disabled as an admin's choice.
    phpdismod -p drelocrypt 2>/dev/null || true
    rm -f "$php_ini"
    pecl uninstall drelocrypt >/dev/null 2>&1 || true
  fi
  if [ $installed_debs -eq 1 ] &&
     ! "${apt_get[@]}" purge -y -qq "${library_packages[@]}" >"$logs/purge.log" 2>&1; then
    cat "$logs/purge.log"
    echo "could not purge ${library_packages[*]}: remove them by hand"
  fi
  rm -rf "$fresh"
}
trap cleanup EXIT

# ---------------------------------------------------------------- build
# Each package is made in a copy of its sources laid out as in the
# repository, so that the checkout is left as it was.
sdist() {
  local src=$out/python/src
  copy_sources "$src/bindings" bindings/python bindings/common
  cp LICENSE "$src/LICENSE"
  (cd "$src/bindings/python" && "$python" -m build --no-isolation --sdist --outdir "$out/python" .) ||
    return 1
  rm -rf "$src"
}
npm_pack() {
  local src=$out/npm/src
  copy_sources "$src/bindings" bindings/node bindings/common
  cp LICENSE "$src/LICENSE"
  (cd "$src/bindings/node" && npm_config_cache=$out/npm/cache npm pack --pack-destination "$out/npm") ||
    return 1
  rm -rf "$src" "$out/npm/cache"
}
abi_check() {
  local tree
  tree=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$tree'" RETURN
  local deb
  for deb in "$debs"/libdrelocrypt1_*.deb "$debs"/libdrelocrypt1-dbgsym_*.*deb \
             "$debs"/libdrelotoken1_*.deb "$debs"/libdrelotoken1-dbgsym_*.*deb; do
    dpkg-deb -x "$deb" "$tree"
  done
  scripts/abi-check.sh "$tree/usr/lib/$multiarch/libdreloCrypt.so.1" "$tree/usr/lib/debug" &&
    scripts/abi-check.sh "$tree/usr/lib/$multiarch/libdrelotoken.so.1" "$tree/usr/lib/debug"
}

# The Go module's source: its files and the licence, in a folder named
# after the version, as a program's replace directive points at it.
go_module() {
  local version src=$out/go/src
  version=$(sed -n 's/^const Version = "\(.*\)"$/\1/p' bindings/go/version.go)
  copy_sources "$src" bindings/go
  mv "$src/go" "$src/go-drelocrypt-$version"
  cp LICENSE "$src/go-drelocrypt-$version/LICENSE"
  tar -czf "$out/go/go-drelocrypt-$version.tar.gz" -C "$src" "go-drelocrypt-$version" || return 1
  rm -rf "$src"
  echo "drelocrypt $version: $(tar -tzf "$out/go/go-drelocrypt-$version.tar.gz" | wc -l) files"
}
# The gem, with the helper it shares with the other bindings and the licence.
gem_package() {
  local src=$out/ruby/src
  copy_sources "$src/bindings" bindings/ruby bindings/common
  mkdir -p "$src/bindings/ruby/common"
  cp bindings/common/library_runpath.sh "$src/bindings/ruby/common/"
  cp LICENSE "$src/bindings/ruby/LICENSE"
  (cd "$src/bindings/ruby" && gem build drelocrypt.gemspec && mv drelocrypt-*.gem "$out/ruby/") || return 1
  rm -rf "$src"
}

# new_npm_project DIR: an empty npm project in the fresh folder.
new_npm_project() {
  mkdir -p "$fresh/$1" && (cd "$fresh/$1" && npm init -y >/dev/null)
}
# Without the library the installation fails, and the first thing the
# package says is that the library is missing and how to install it.
missing_library() {
  npm_pack || return 1
  cp "$out"/npm/drelocrypt-*.tgz "$fresh/"
  new_npm_project no-library
  local log=$fresh/no-library/npm.log first
  if (cd "$fresh/no-library" && npm install --no-progress ../drelocrypt-*.tgz) >"$log" 2>&1; then
    echo "npm install succeeded without the library"
    return 1
  fi
  first=$(grep -v -E '^npm (error|ERR!) (code|path|command)( |$)' "$log" | head -n 1)
  echo "first line: $first"
  grep -q 'the dreloCrypt library was not found: install it' <<<"$first"
}

# The small packages while the Debian packages build (the library is not
# installed yet: the npm tarball must refuse to build).
export npm_config_cache=$fresh/npm-cache
background sdist sdist
background npm missing_library
background pecl scripts/pecl-package.sh "$out/pecl"
# The token library's DLLs for the NuGet package (a no-op after 70-windows).
windows_dlls() {
  local preset
  for preset in win64 win32; do
    { cmake --preset "$preset" >/dev/null && cmake --build "build/$preset" --target drelotoken; } || return 1
  done
}
background windows-dlls windows_dlls
background go-module go_module
background gem gem_package
# lintian runs beside the install test.
if ! step "Debian packages" env DEB_BUILD_OPTIONS="nocheck parallel=2" LINTIAN=no \
       scripts/package-deb.sh "$debs"; then
  finish_steps artifacts
fi
background lintian scripts/deb-lintian.sh "$debs"
collect "Python sdist" sdist || true
collect "npm tarball; refused without the library" npm || true
collect "PECL tarball" pecl || true
collect "drelotoken.dll of the win64 and win32 presets" windows-dlls || true
collect "Go module source tarball" go-module || true
collect "Ruby gem" gem || true
step "ABI of the packaged library" abi_check || true
step "Debian packages installed, used, purged" scripts/deb-install-test.sh "$debs" || true
collect "lintian" lintian || true

# ---------------------------------------------------------------- install
cp "$debs"/libdrelocrypt1_*.deb "$debs"/libdrelocrypt-dev_*.deb "$debs"/libdrelotoken1_*.deb \
  "$debs"/libdrelotoken-dev_*.deb "$out"/python/drelocrypt-*.tar.gz "$fresh/"
cp "$out"/pecl/drelocrypt-*.tgz "$fresh/pecl-$(basename "$out"/pecl/drelocrypt-*.tgz)"
cp "$out"/go/go-drelocrypt-*.tar.gz "$out"/ruby/drelocrypt-*.gem "$fresh/" 2>/dev/null || true
cd "$fresh"

install_library() {
  installed_debs=1
  "${apt_get[@]}" install -y -qq --no-install-recommends ./libdrelocrypt1_*.deb ./libdrelocrypt-dev_*.deb \
    ./libdrelotoken1_*.deb ./libdrelotoken-dev_*.deb >apt.log 2>&1 ||
    { cat apt.log; return 1; }
  echo "pkg-config dreloCrypt: $(pkg-config --modversion dreloCrypt) $(pkg-config --libs dreloCrypt)"
}
step "Debian library packages" install_library || finish_steps artifacts

# The jar and the NuGet package, built from copies of their sources against
# the library just installed (pkg-config dreloToken, libdrelotoken.so.1).
jvm_sources() { # jvm_sources DIR BINDING: the binding's sources laid out as in the repository
  (cd "$root" && copy_sources "$1/bindings" "bindings/$2") && cp "$root/LICENSE" "$root/CMakeLists.txt" "$1/"
}
java_jar() {
  local src=$out/java/src
  jvm_sources "$src" java && "$src/bindings/java/build.sh" "$out/java/build" || return 1
  cp "$out"/java/build/drelocrypt-*.jar "$src/bindings/java/pom.xml" "$out/java/" && rm -rf "$src"
  readelf -d "$out/java/build/native/libdrelocrypt_jni.so" | grep -E 'NEEDED.*drelotoken|RUNPATH'
}
nuget_package() {
  local src=$out/nuget/src
  jvm_sources "$src" csharp && "$src/bindings/csharp/build.sh" "$out/nuget/build" &&
    "$src/bindings/csharp/pack.sh" "$out/nuget" "$out/nuget/build" "/usr/lib/$multiarch/libdrelotoken.so.1" \
      "$root/build/win64/lib/drelotoken.dll" "$root/build/win32/lib/drelotoken.dll" || return 1
  rm -rf "$src"
}
background java-jar java_jar
background nuget nuget_package
collect "Java jar, against the installed library" java-jar || true
collect "NuGet package" nuget || true

wheel() { # the wheel built from the sdist, against the system's library
  mkdir wheel && tar -xzf drelocrypt-*.tar.gz -C wheel
  (cd wheel/drelocrypt-*/ && "$python" -m build --no-isolation --wheel --outdir "$out/python" .)
}
# The wheel in a plain virtual environment (no setuptools, no system
# packages): it installs with no build step.
pip_wheel() {
  "$python" -m venv --without-pip plain &&
    "$python" -m pip --python plain/bin/python install --no-index --no-deps "$out"/python/drelocrypt-*.whl &&
    plain/bin/python -c 'import drelocrypt, sys
assert drelocrypt.__file__.startswith(sys.prefix), drelocrypt.__file__
print("drelocrypt", drelocrypt.__version__, "from the wheel in", drelocrypt.__file__)' &&
    "$root/scripts/readme-example.sh" python "$fresh/python-wheel" "$fresh/plain/bin/python"
}
pip_sdist() {
  # The environment sees Debian's setuptools and wheel, so pip builds the
  # sdist offline.
  "$python" -m venv --system-site-packages venv &&
    venv/bin/python -m pip install --no-index --no-build-isolation ./drelocrypt-*.tar.gz &&
    venv/bin/python -c 'import drelocrypt, sys
assert drelocrypt.__file__.startswith(sys.prefix), drelocrypt.__file__
print("drelocrypt", drelocrypt.__version__, "in", drelocrypt.__file__)' &&
    "$root/scripts/readme-example.sh" python "$fresh/python" "$fresh/venv/bin/python"
}
npm_tarball() {
  new_npm_project project &&
    (cd project && npm install --no-progress ../drelocrypt-*.tgz) &&
    grep '"drelocrypt": "file:' project/package.json &&
    "$root/scripts/readme-example.sh" node "$fresh/project" node
}
pecl_tarball() {
  pecl install "./pecl-drelocrypt-"*.tgz </dev/null || return 1
  # The package's own drelocrypt.ini, installed by pecl among its documents.
  cp "$(pecl config-get doc_dir)/drelocrypt/drelocrypt.ini" "$php_ini" &&
    phpenmod drelocrypt &&
    php -m | grep -x drelocrypt &&
    "$root/scripts/readme-example.sh" php "$fresh/php" php
}
# The Go module unpacked beside a fresh module that requires it through a
# replace directive: the README example built and run against the
# installed library, and the module's own tests (the shared vectors come
# from the checkout).
go_install() {
  export GOPATH=$fresh/go-path GOCACHE=$fresh/go-cache GOPROXY=off
  tar -xzf go-drelocrypt-*.tar.gz || return 1
  local module version
  module=$(echo "$fresh"/go-drelocrypt-*/)
  module=${module%/}
  version=${module##*-}
  mkdir -p goapp &&
    printf 'module goapp\n\ngo 1.19\n\nrequire drelocrypt.org/drelocrypt v%s\n\nreplace drelocrypt.org/drelocrypt => %s\n' \
      "$version" "$module" >goapp/go.mod &&
    "$root/scripts/readme-example.sh" go "$fresh/goapp" go run &&
    (cd goapp && go build -o example example.go) &&
    (cd "$module" && DRELO_VECTORS=$root/tests/vectors go test -short -count=1 .)
}
# The gem installed from an empty folder into a fresh GEM_HOME, built
# against the installed library.
gem_install() {
  mkdir -p empty &&
    (cd empty && GEM_HOME=$fresh/gems gem install --local --no-document ../drelocrypt-*.gem) &&
    GEM_HOME=$fresh/gems ruby -e 'require "drelocrypt"; puts "drelocrypt #{DreloCrypt::VERSION} in #{$LOADED_FEATURES.grep(/drelocrypt\.so/).first}"' &&
    GEM_HOME=$fresh/gems "$root/scripts/readme-example.sh" ruby "$fresh/ruby" ruby
}
background go-install go_install
background gem-install gem_install
# The jar on the module path of a program in the fresh folder.
java_module_path() {
  mkdir -p java-app/lib && cp "$out"/java/drelocrypt-*.jar java-app/lib/ &&
    "$root/scripts/readme-example.sh" java "$fresh/java-app" java --module-path lib --add-modules org.drelocrypt
}
# The package unpacked as a package manager lays it out, and a fresh C#
# program referencing its assembly (copied beside the program, as a
# project build copies it) on Mono, with the system's libdrelotoken.so.1.
nuget_reference() {
  local pkg=$fresh/packages/drelocrypt/1.2.0 asm
  mkdir -p "$pkg" cs-app && (cd "$pkg" && unzip -q "$out"/nuget/DreloCrypt.*.nupkg) || return 1
  ls "$pkg"/runtimes/*/native/*
  asm=$pkg/lib/netstandard2.0
  "$root/scripts/readme-example.sh" csharp "$fresh/cs-app" bash -c "cp '$asm/DreloCrypt.dll' '$asm/DreloCrypt.dll.config' . &&
    { mcs -nologo -r:DreloCrypt.dll -out:example.exe \"\$0\" >mcs.log 2>&1 || { cat mcs.log; exit 1; }; } &&
    mono example.exe"
}
pecl_installed=1
background java-install java_module_path
background nuget-install nuget_reference
background pecl-install pecl_tarball
background npm-install npm_tarball
background pip-install pip_sdist
background wheel wheel
collect "Python wheel from the sdist" wheel || true
background pip-wheel pip_wheel
collect "the wheel in a plain virtual environment; README example" pip-wheel || true
collect "pip install of the sdist into a new virtual environment; README example" pip-install || true
collect "npm install of the tarball into a new project; README example" npm-install || true
collect "pecl install of the PECL tarball, phpenmod; README example" pecl-install || true
collect "the jar on a module path outside the checkout; README example" java-install || true
collect "the NuGet package unpacked and referenced by a fresh program; README example" nuget-install || true
collect "Go module used by a fresh module through a replace directive; README example" go-install || true
collect "gem install --local from an empty folder; README example" gem-install || true

modules() { # readelf -d of the modules: linked by soname, no run path
  local module dynamic status=0
  for module in venv/lib/python3*/site-packages/drelocrypt/_native.abi3.so \
                project/node_modules/drelocrypt/build/Release/drelocrypt.node \
                "$(php-config --extension-dir)/drelocrypt.so" \
                goapp/example gems/gems/drelocrypt-*/lib/drelocrypt/drelocrypt.so; do
    dynamic=$(readelf -d "$module") || { status=1; continue; }
    echo "readelf -d $module:"
    grep -E 'NEEDED.*drelo(Crypt|token)|RPATH|RUNPATH' <<<"$dynamic" | sed 's/^/  /'
    if grep -qE 'RPATH|RUNPATH' <<<"$dynamic"; then
      echo "  has a run path"
      status=1
    fi
  done
  return $status
}
step "the modules" modules || true

echo "--- artifacts"
(cd "$out" && find . -maxdepth 2 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.whl' -o -name '*.tgz' \
  -o -name '*.jar' -o -name '*.nupkg' -o -name '*.gem' \) \
  -printf '%10s  %p\n' | sed 's|  \./|  |' | sort -k2)
finish_steps artifacts
