#!/usr/bin/env bash
# Installs the packages scripts/package-deb.sh built, uses them the way an
# operator and a developer would, then purges them and checks that nothing
# they brought is left on the machine.
#
#   scripts/deb-install-test.sh [DEB_DIR]      (default DEB_DIR: build/deb)
#
# With the packages installed:
#   - a C program built with pkg-config and one built through
#     find_package(dreloCrypt) run against the installed library (and check
#     they loaded it from the system library directory),
#   - a C program linked with the relocatable objects desblk.o and des3blk.o,
#   - drelode -V, the key report and a round trip (encrypt, decrypt) with a
#     freshly generated key,
#   - the README's Python example with Debian's python3 and its PHP example
#     with php (the extension enabled by the package), the two modules
#     linked to libdreloCrypt.so.1 with no run path,
#   - the README's Java example run with the JDK on the packaged jar
#     (/usr/share/java/drelocrypt.jar), which loads its JNI library from
#     java.library.path (/usr/lib/<multiarch>/jni), linked to
#     libdrelotoken.so.1 with no run path,
#   - the tools and both bindings depend on libdrelocrypt1 through shlibs,
#   - the nginx and Apache modules enabled on installation, depending on
#     the nginx ABI and libdrelotoken1, working in Debian's nginx and apache2
#     (modules/tests/installed_modules.sh), their enabling links gone after
#     the purge.
# The packages are purged on every exit, failed or not.  Must run as root (or
# with sudo).  Exit status 0 when every check passes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
debs=$(cd "${1:-build/deb}" && pwd)
packages=(libdrelocrypt1 libdrelocrypt-dev libdrelotoken1 libdrelotoken-dev drelocrypt-tools
          python3-drelocrypt php-drelocrypt libnginx-mod-http-drelo libapache2-mod-drelo
          libdrelocrypt-java libdrelocrypt-jni)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Other work on the machine may hold the dpkg lock for a while: wait for it.
apt_get=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR CMAKE_PREFIX_PATH

debfiles=()
for p in "${packages[@]}"; do
  f=$(ls "$debs/${p}_"*.deb 2>/dev/null | head -n 1)
  [ -n "$f" ] || { echo "no package $p in $debs (run scripts/package-deb.sh)" >&2; exit 2; }
  debfiles+=("$f")
done

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qv '^not-installed$'; then
    echo "$p is already on this machine; remove it first ($(dpkg-query -W -f='${db:Status-Abbrev}' "$p"))" >&2
    exit 2
  fi
done

work=$(mktemp -d)
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
run() {
  echo "+ $*"
  "$@"
}

purge() {
  "${apt_get[@]}" purge -y -qq "${packages[@]}" >/dev/null 2>&1 || true
}
cleanup() {
  purge
  rm -rf "$work"
}
trap cleanup EXIT

echo "Installing ${debfiles[*]##*/}"
"${apt_get[@]}" install -y -qq --no-install-recommends "${debfiles[@]}" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  echo "FAILED: apt-get install"
  exit 1
}

# Every path the packages own, and whether it was on the machine before they
# came (directories such as /usr/bin are shared with other packages).
for p in "${packages[@]}"; do
  dpkg -L "$p"
done | sort -u | grep -v '^/\.$' >"$work/owned.txt"
echo "$(wc -l <"$work/owned.txt") paths owned by the packages"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
version=$(dpkg-query -W -f='${Version}' libdrelocrypt1)
upstream=${version%%-*}
# libdreloCrypt's version text stays that of its own interface.
version_string=$(sed -n 's/^set(DRELO_SEED_LIBRARY_VERSION \([0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)

# --- What landed where -------------------------------------------------------
for file in "$libdir/libdreloCrypt.so.1" "$libdir/libdreloCrypt.so" \
            /usr/include/dreloCrypt.h /usr/include/dreloCipher.h /usr/include/drelo_export.h \
            "$libdir/pkgconfig/dreloCrypt.pc" "$libdir/cmake/dreloCrypt/dreloCryptConfig.cmake" \
            "$libdir/dreloCrypt/desblk.o" "$libdir/dreloCrypt/des3blk.o" \
            /usr/bin/drelode /usr/share/man/man1/drelode.1.gz /usr/bin/zemde \
            /usr/share/man/man1/zemde.1.gz /usr/bin/drelokey /usr/share/man/man1/drelokey.1.gz \
            /usr/share/man/man3/dreloCrypt.3.gz /usr/share/man/man3/zemDecodeUrl.3.gz \
            /usr/share/man/man3/zemResultName.3.gz /etc/php/8.2/mods-available/drelocrypt.ini \
            /usr/lib/python3/dist-packages/drelocrypt/__init__.py \
            "$libdir/libdrelotoken.so.1" "$libdir/libdrelotoken.so" /usr/include/dreloToken.h \
            "$libdir/pkgconfig/dreloToken.pc" /usr/share/man/man3/dreloToken.3.gz \
            /usr/share/man/man3/drelo_decode.3.gz \
            /usr/lib/nginx/modules/ngx_http_drelo_module.so \
            /usr/share/nginx/modules-available/mod-http-drelo.conf \
            /usr/lib/apache2/modules/mod_drelo.so /etc/apache2/mods-available/drelo.load \
            /etc/apache2/mods-available/drelo.conf /usr/share/java/drelocrypt.jar \
            "/usr/share/java/drelocrypt-$upstream.jar" "$libdir/jni/libdrelocrypt_jni.so"; do
  grep -qx "$file" "$work/owned.txt" || fail "$file is not in any of the packages"
done
for p in drelocrypt-tools python3-drelocrypt php-drelocrypt libnginx-mod-http-drelo \
         libapache2-mod-drelo libdrelocrypt-jni; do
  depends=$(dpkg-query -W -f='${Depends}' "$p")
  grep -Eq "libdrelo(crypt|token)1 \(>= [0-9.]+\)" <<<"$depends" ||
    fail "$p depends on \"$depends\", not on libdrelocrypt1 or libdrelotoken1"
done

# --- Consumer 1: pkg-config --------------------------------------------------
consumer_args=("version=$version_string" "libdir=$libdir")
cflags=(-Wall -Wextra -Wpedantic -Werror -std=c11)
if pc_flags=$(pkg-config --cflags --libs dreloCrypt); then
  echo "pkg-config: $(pkg-config --modversion dreloCrypt), flags: $pc_flags"
  [ "$(pkg-config --modversion dreloCrypt)" = "$upstream" ] || fail "pkg-config version"
  # The headers and the library are in system directories, which pkg-config
  # leaves out when the file names them as such.
  [ "$(xargs <<<"$pc_flags")" = -ldreloCrypt ] ||
    fail "pkg-config flags \"$pc_flags\", expected -ldreloCrypt alone"
  read -r -a pc_flag_list <<<"$pc_flags"
  mkdir -p "$work/pkg_config"
  if run cc "${cflags[@]}" -o "$work/pkg_config/consumer" tests/shared/consumer.c \
       "${pc_flag_list[@]}" -ldl; then
    run "$work/pkg_config/consumer" "${consumer_args[@]}" || fail "consumer built with pkg-config"
  else
    fail "building the consumer with pkg-config"
  fi
else
  fail "pkg-config does not find dreloCrypt"
fi

# --- Consumer of libdrelotoken: pkg-config dreloToken -------------------------
if token_flags=$(pkg-config --cflags --libs dreloToken); then
  [ "$(pkg-config --modversion dreloToken)" = "$upstream" ] || fail "pkg-config dreloToken version"
  read -r -a token_flag_list <<<"$token_flags"
  mkdir -p "$work/token"
  if run cc "${cflags[@]}" -o "$work/token/consumer" tests/shared/token_consumer.c \
       "${token_flag_list[@]}"; then
    run "$work/token/consumer" "$root/examples/keys" "$upstream" || fail "libdrelotoken consumer"
  else
    fail "building the libdrelotoken consumer with pkg-config"
  fi
else
  fail "pkg-config does not find dreloToken"
fi

# --- Consumer 2: find_package(dreloCrypt) ------------------------------------
if run cmake -S tests/shared/find_package -B "$work/find_package" -G Ninja \
     -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="${cflags[*]}" \
     -DDRELO_EXPECTED_VERSION="$upstream" >"$work/find_package.log" 2>&1 &&
   cmake --build "$work/find_package" >>"$work/find_package.log" 2>&1; then
  grep 'dreloCrypt .* from' "$work/find_package.log" || true
  run "$work/find_package/consumer" "${consumer_args[@]}" || fail "consumer built with find_package"
else
  cat "$work/find_package.log"
  fail "building the consumer with find_package(dreloCrypt)"
fi

# --- The relocatable objects -------------------------------------------------
if run cc "${cflags[@]}" -o "$work/objects_consumer" tests/shared/objects_consumer.c \
     "$libdir/dreloCrypt/desblk.o" "$libdir/dreloCrypt/des3blk.o"; then
  run "$work/objects_consumer" || fail "consumer of the relocatable objects"
else
  fail "linking a C program with the installed desblk.o and des3blk.o"
fi

# --- drelode -----------------------------------------------------------------
if banner=$(drelode -V); then
  echo "drelode -V: $banner"
  grep -q "$version_string" <<<"$banner" || fail "drelode -V does not name version $version_string"
else
  fail "drelode -V"
fi
# A fresh key for partner QRS from the packaged drelokey, then a token made
# with it and read back.
keys=$work/keys
mkdir -p "$keys"
run drelokey generate -p "$keys/" QRS || fail "drelokey generate"
run drelokey check -p "$keys/" QRS || fail "drelokey check on the generated key"
[ "$(readlink -f "$(command -v zemde)")" = "$(readlink -f "$(command -v drelode)")" ] ||
  fail "zemde is not drelode"
query='PID=QRS0042&order=17&amount=99.50&note=caf%C3%A9'
if token=$(drelode -p "$keys/" -s "$query") && [ -n "$token" ]; then
  echo "token: $token"
  [[ "$token" == PID=QRS0042\&CRYPTO=1\&DATA=* ]] || fail "token does not have the mode 1 form"
  if back=$(drelode -d -p "$keys/" -s "$token"); then
    [ "$back" = "$query" ] || fail "round trip gave \"$back\", expected \"$query\""
  else
    fail "drelode -d on the token"
  fi
  # Under another key the token must not decrypt.
  cp "$root/examples/keys/ABC.des" "$keys/ABC.des"
  other=${token/PID=QRS/PID=ABC}
  if drelode -d -p "$keys/" -s "$other" >/dev/null 2>&1; then
    fail "a token decrypted under a key it was not made with"
  fi
else
  fail "drelode encrypting with the generated key"
fi
drelode -i -m QRS -p "$keys/" >"$work/keyinfo.txt" || fail "drelode -i on the generated key"

# --- The bindings -------------------------------------------------------------
# Built against the system's library: linked to it by its soname, no run path.
php_module=$(php-config --extension-dir 2>/dev/null || php -r 'echo ini_get("extension_dir");')/drelocrypt.so
for module in /usr/lib/python3/dist-packages/drelocrypt/_native.abi3.so "$php_module"; do
  if dynamic=$(readelf -d "$module"); then
    echo "readelf -d ${module}:"
    grep -E 'NEEDED.*dreloCrypt|RPATH|RUNPATH' <<<"$dynamic" | sed 's/^/  /'
    grep -q 'NEEDED.*\[libdreloCrypt\.so\.1\]' <<<"$dynamic" || fail "$module does not need libdreloCrypt.so.1"
    ! grep -qE 'RPATH|RUNPATH' <<<"$dynamic" || fail "$module has a run path"
  else
    fail "no module $module"
  fi
done
run env -u PYTHONPATH scripts/readme-example.sh python "$work/python" /usr/bin/python3 ||
  fail "the README's Python example with python3-drelocrypt"
run scripts/readme-example.sh php "$work/php" php || fail "the README's PHP example with php-drelocrypt"
grep -q 'libdrelocrypt-jni' <<<"$(dpkg-query -W -f='${Depends}' libdrelocrypt-java)" ||
  fail "libdrelocrypt-java does not depend on libdrelocrypt-jni"
if dynamic=$(readelf -d "$libdir/jni/libdrelocrypt_jni.so"); then
  grep -q 'NEEDED.*\[libdrelotoken\.so\.1\]' <<<"$dynamic" || fail "the JNI library does not need libdrelotoken.so.1"
  ! grep -qE 'RPATH|RUNPATH' <<<"$dynamic" || fail "the JNI library has a run path"
else
  fail "no JNI library in $libdir/jni"
fi
jar tf /usr/share/java/drelocrypt.jar | grep -q '^META-INF/native/' &&
  fail "the packaged jar carries a JNI library of its own"
run scripts/readme-example.sh java "$work/java" java -cp /usr/share/java/drelocrypt.jar ||
  fail "the README's Java example with libdrelocrypt-java"

# --- The web server modules ---------------------------------------------------
# Enabled on installation the distribution's way, bound to the nginx ABI they
# were built for, linked to libdrelotoken.so.1 with no run path, and working
# in Debian's nginx and apache2.
enabled_links=(/etc/nginx/modules-enabled/50-mod-http-drelo.conf /etc/apache2/mods-enabled/drelo.load
               /etc/apache2/mods-enabled/drelo.conf)
for link in "${enabled_links[@]}"; do
  [ -L "$link" ] || fail "$link is not there: the module was not enabled on installation"
done
# The ABI the installed nginx provides, which the module must name.
nginx_abi=$(dpkg-query -W -f='${Provides}' nginx | grep -o 'nginx-abi-[^ ,]*' || true)
[ -n "$nginx_abi" ] && grep -q "$nginx_abi" <<<"$(dpkg-query -W -f='${Depends}' libnginx-mod-http-drelo)" ||
  fail "libnginx-mod-http-drelo does not depend on the installed nginx's ABI (${nginx_abi:-none})"
a2query -m drelo || fail "a2query does not see mod_drelo enabled"
for module in /usr/lib/nginx/modules/ngx_http_drelo_module.so /usr/lib/apache2/modules/mod_drelo.so; do
  dynamic=$(readelf -d "$module") || { fail "no module $module"; continue; }
  grep -q 'NEEDED.*\[libdrelotoken\.so\.1\]' <<<"$dynamic" || fail "$module does not need libdrelotoken.so.1"
  ! grep -qE 'RPATH|RUNPATH' <<<"$dynamic" || fail "$module has a run path"
done
run modules/tests/installed_modules.sh || fail "the packaged modules in Debian's nginx and apache2"

# --- Purge: nothing may be left -----------------------------------------------
# Every path the packages owned must be gone, but for directories that other
# installed packages own as well (/usr/bin, /usr/lib/<multiarch>, ...).
echo "Purging ${packages[*]}"
"${apt_get[@]}" purge -y -qq "${packages[@]}" >"$work/purge.log" 2>&1 || {
  cat "$work/purge.log"
  fail "apt-get purge"
}
for p in "${packages[@]}"; do
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = "un " ] || fail "$p still known to dpkg after purge: \"$state\""
done
left=0
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    if [ -d "$path" ] && [ ! -L "$path" ] && [ -n "$(dpkg -S "$path" 2>/dev/null)" ]; then
      continue  # a directory other packages own as well
    fi
    echo "left behind: $path"
    left=$((left + 1))
  fi
done <"$work/owned.txt"
[ $left -eq 0 ] || fail "$left path(s) left after purge"
for link in "${enabled_links[@]}"; do
  [ ! -e "$link" ] && [ ! -L "$link" ] || fail "$link left after purge"
done

if [ $failures -ne 0 ]; then
  echo "install test: $failures failure(s)"
  exit 1
fi
echo "install test: packages installed, used and purged without leftovers"
