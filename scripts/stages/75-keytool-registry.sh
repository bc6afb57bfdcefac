#!/usr/bin/env bash
# drelokey's registry export, read back through the Windows DLL under wine64:
#  1. the native drelokey (build/gcc, made by the gcc stage; configured and
#     built here when missing) makes two key files and prints their .reg
#     files, one for the 64-bit registry view and one for the 32-bit view
#     (--32); the native drelode makes a mode 1 token from the first;
#  2. wine64's regedit imports both into the wine prefix of the 64-bit
#     Windows build (build/win64, made by the cross stage; built here when
#     missing, with GoogleTest for mingw-w64 as in the README);
#  3. a probe built in that tree reads them back: the DLL with a null key
#     directory loads the first (zemGetKeyInfo, and the same mode 1 token,
#     which opens again), and the 32-bit view holds the second;
#  4. the Windows drelokey itself makes, replaces, checks and rotates a key
#     file there, and the native drelokey checks what it made.
# Installs what it needs and removes again what it installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

packages=(cmake ninja-build g++ zlib1g-dev googletest g++-mingw-w64-x86-64-posix
          libz-mingw-w64-dev wine64 wine)
installed=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || installed+=("$p")
done

work=$(mktemp -d)
prefix=$root/build/win64/wineprefix
wine_run=("$root/cmake/toolchains/wine-run.sh" "$prefix")
cleanup() {
  if [ -d "$prefix" ]; then
    "${wine_run[@]}" reg delete 'HKLM\SOFTWARE\OXL\ZEM\Keys\KT6' /f >/dev/null 2>&1 || true
    "${wine_run[@]}" reg delete 'HKLM\SOFTWARE\WOW6432Node\OXL\ZEM\Keys\KT3' /f >/dev/null 2>&1 || true
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  fi
  rm -rf "$work"
  if [ ${#installed[@]} -gt 0 ]; then
    echo "Removing: ${installed[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq --auto-remove \
      "${installed[@]}" >/dev/null || true
  fi
}
trap cleanup EXIT
scripts/deps.sh "${packages[@]}"

# ---------------------------------------------------------------- builds
if [ ! -f build/gcc/build.ninja ]; then
  cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null
fi
cmake --build build/gcc --target drelokey drelode

gtest_win64=$root/build/gtest-mingw64
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
if [ ! -f "$gtest_win64/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest_win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest_win64/install" \
    -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$gtest_win64" --target install -j2 >/dev/null
fi
if [ ! -f build/win64/build.ninja ]; then
  cmake -S . -B build/win64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRELO_WERROR=ON \
    -DDRELO_BUILD_BENCH=OFF -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DGTest_DIR="$gtest_win64/install/lib/cmake/GTest" >/dev/null
fi
cmake --build build/win64 --target drelokey drelokey_registry_probe

# ---------------------------------------------------------------- checks
start=$SECONDS
passed=0
failed=0
check() {
  local name=$1
  shift
  if "$@"; then
    echo "--- $name: ok"
    passed=$((passed + 1))
  else
    echo "--- $name: FAILED"
    failed=$((failed + 1))
  fi
}
# Wine's Z: drive is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

native=build/gcc/keytool/drelokey
probe=build/win64/tests/keytool/drelokey_registry_probe.exe
keys=$work/keys
mkdir -p "$keys"
query='PID=KT60042&ORDER=75&AMOUNT=12.50'

"$native" generate -p "$keys" -t 1700000000 KT6
"$native" generate -p "$keys" -t 1700000001 KT3
"$native" reg -p "$keys" KT6 >"$work/kt6.reg"
"$native" reg --32 -p "$keys" KT3 >"$work/kt3.reg"
token=$(build/gcc/tool/drelode -p "$keys" -s "$query")
echo "token from the key file: $token"

# The probe must fail on a key that was never imported, or it proves nothing.
check "probe fails before the import" \
  bash -c '! "$@" >/dev/null' _ "${wine_run[@]}" "$probe" view64 KT6 "$(windows_path "$keys")" "$query" "$token"
check "regedit imports the 64-bit view's file" \
  "${wine_run[@]}" regedit /S "$(windows_path "$work/kt6.reg")"
check "regedit imports the 32-bit view's file" \
  "${wine_run[@]}" regedit /S "$(windows_path "$work/kt3.reg")"
check "the DLL reads the key from the registry" \
  "${wine_run[@]}" "$probe" view64 KT6 "$(windows_path "$keys")" "$query" "$token"
check "the 32-bit view holds the --32 key" \
  "${wine_run[@]}" "$probe" view32 KT3 "$(windows_path "$keys")"

# The Windows drelokey on its own key directory.
windows_tool() {
  local wkeys=$work/windows
  mkdir -p "$wkeys"
  local wdir
  wdir=$(windows_path "$wkeys")
  local exe=build/win64/keytool/drelokey.exe
  "${wine_run[@]}" "$exe" generate -p "$wdir" -t 1600000000 KTW &&
    ! "${wine_run[@]}" "$exe" generate -p "$wdir" KTW 2>/dev/null &&
    "${wine_run[@]}" "$exe" generate -f -p "$wdir" -t 1600000001 KTW &&
    "${wine_run[@]}" "$exe" check -p "$wdir" KTW &&
    cp "$wkeys/KTW.des" "$work/KTW.before" &&
    "${wine_run[@]}" "$exe" rotate -p "$wdir" KTW &&
    cmp -s "$wkeys/KTW.des.prev" "$work/KTW.before" &&
    chmod 600 "$wkeys/KTW.des" && # wine's files get the umask's mode (0644), unknown to Windows
    "$native" check -p "$wkeys" KTW
}
check "the Windows drelokey makes, replaces, checks and rotates key files" windows_tool

echo "keytool registry: $passed passed, $failed failed ($((SECONDS - start)) s beyond the builds)"
[ "$failed" -eq 0 ]
