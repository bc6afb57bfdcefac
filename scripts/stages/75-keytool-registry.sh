#!/usr/bin/env bash
# drelokey's registry export, read back through the Windows DLL under wine64:
#  1. the native drelokey (the gcc preset's, made by the gcc stage; configured
#     and built here when missing) makes two key files and prints their .reg
#     files, one for the 64-bit registry view and one for the 32-bit view
#     (--32); the native drelode makes a mode 1 token from the first;
#  2. wine64's regedit imports both into the wine prefix of the 64-bit
#     Windows build (the win64 preset's, made by the windows stage; built
#     here when missing);
#  3. a probe built in that tree reads them back: the DLL with a null key
#     directory loads the first (zemGetKeyInfo, and the same mode 1 token,
#     which opens again), and the 32-bit view holds the second;
#  4. the Windows drelokey itself makes, replaces, checks and rotates a key
#     file there, and the native drelokey checks what it made.
# packages: g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine googletest
# after: 10-gcc
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
# shellcheck source=../lib/steps.sh
source scripts/lib/steps.sh
scripts/deps.sh --stages "$0" || exit 1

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
}
trap cleanup EXIT

# ---------------------------------------------------------------- builds
# build PRESET TARGET...: configures the preset's build directory unless it
# is, then builds the targets.
build() {
  local preset=$1
  shift
  { [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null; } &&
    cmake --build --preset "$preset" --target "$@"
}
step "native drelokey and drelode" build gcc drelokey drelode &&
  step "Windows drelokey and registry probe" build win64 drelokey drelokey_registry_probe ||
  finish_steps "keytool registry"

# ---------------------------------------------------------------- checks
start=$SECONDS
# Wine's Z: drive is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

native=build/gcc/keytool/drelokey
probe=build/win64/tests/keytool/drelokey_registry_probe.exe
keys=$work/keys
mkdir -p "$keys"
query='PID=KT60042&ORDER=75&AMOUNT=12.50'

native_files() {
  "$native" generate -p "$keys" -t 1700000000 KT6 &&
    "$native" generate -p "$keys" -t 1700000001 KT3 &&
    "$native" reg -p "$keys" KT6 >"$work/kt6.reg" &&
    "$native" reg --32 -p "$keys" KT3 >"$work/kt3.reg" &&
    token=$(build/gcc/tool/drelode -p "$keys" -s "$query") &&
    echo "token from the key file: $token"
}
step "native key files, .reg files and token" native_files || finish_steps "keytool registry"

# The probe must fail on a key that was never imported, or it proves nothing.
step "probe fails before the import" \
  bash -c '! "$@" >/dev/null' _ "${wine_run[@]}" "$probe" view64 KT6 "$(windows_path "$keys")" "$query" "$token"
step "regedit imports the 64-bit view's file" \
  "${wine_run[@]}" regedit /S "$(windows_path "$work/kt6.reg")"
step "regedit imports the 32-bit view's file" \
  "${wine_run[@]}" regedit /S "$(windows_path "$work/kt3.reg")"
step "the DLL reads the key from the registry" \
  "${wine_run[@]}" "$probe" view64 KT6 "$(windows_path "$keys")" "$query" "$token"
step "the 32-bit view holds the --32 key" \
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
step "the Windows drelokey makes, replaces, checks and rotates key files" windows_tool

echo "checks took $((SECONDS - start)) s beyond the builds"
finish_steps "keytool registry"
