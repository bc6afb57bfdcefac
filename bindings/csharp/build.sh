#!/usr/bin/env bash
# Builds the C# binding with Mono's compiler (mcs), and with --tests its
# NUnit tests and the cross-implementation runner.
#
#   bindings/csharp/build.sh [--tests] OUT
#
# OUT receives DreloCrypt.dll (the .NET Standard 2.0 API surface, compiled
# against Mono's 4.7.1 reference assemblies, which implement it),
# DreloCrypt.dll.config (Mono's name of the library on Linux:
# libdrelotoken.so.1) and, with --tests, DreloCrypt.Tests.dll and
# DreloCross.exe.  Nothing is written into the source tree.  NUnit 2.6
# comes from Debian's libnunit-cil-dev.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tests=0
if [ "${1:-}" = --tests ]; then tests=1; shift; fi
out=${1:?usage: build.sh [--tests] OUT}
mkdir -p "$out/gen"
out=$(cd "$out" && pwd)

version=$(sed -n 's:^    <version>\(.*\)</version>$:\1:p' "$here/DreloCrypt.nuspec")
# libdreloCrypt's version text (zemGetLibVersion), which libdrelotoken
# does not export: major.minor of its version in CMakeLists.txt.
seed_version=$(sed -n 's/^set(DRELO_SEED_LIBRARY_VERSION \([0-9]*\.[0-9]*\)\..*/\1/p' "$here/../../CMakeLists.txt")
[ -n "$version" ] && [ -n "$seed_version" ] || { echo "no version in the nuspec or CMakeLists.txt" >&2; exit 1; }
for f in BuildInfo AssemblyInfo; do
  sed -e "s/@VERSION@/$version/g" -e "s/@SEED_VERSION@/$seed_version/g" "$here/src/$f.cs.in" >"$out/gen/$f.cs"
done

api=/usr/lib/mono/4.7.1-api
mcs -nologo -target:library -unsafe -optimize+ -warnaserror+ -warn:4 -noconfig -nostdlib \
  -r:"$api/mscorlib.dll" -r:"$api/System.dll" -r:"$api/System.Core.dll" \
  -out:"$out/DreloCrypt.dll" "$here"/src/*.cs "$out"/gen/*.cs
cp "$here/src/DreloCrypt.dll.config" "$out/"
echo "built $out/DreloCrypt.dll"

if [ $tests -eq 1 ]; then
  # The HttpListener example (examples/frameworks/csharp), then the tests,
  # its end-to-end test among them.
  examples=$here/../../examples/frameworks/csharp
  mcs -nologo -target:exe -warnaserror+ -out:"$out/PartnerListener.exe" -r:"$out/DreloCrypt.dll" \
    "$examples/PartnerListener.cs"
  mcs -nologo -target:library -unsafe -warnaserror+ -out:"$out/DreloCrypt.Tests.dll" \
    -r:"$out/DreloCrypt.dll" -r:System.Web.Extensions -r:System.Web -r:System.Net.Http \
    -r:/usr/lib/cli/nunit.framework-2.6.3/nunit.framework.dll -r:"$out/PartnerListener.exe" \
    "$here"/tests/*.cs "$here"/cross/Cases.cs "$examples/PartnerListenerTests.cs"
  mcs -nologo -target:exe -warnaserror+ -out:"$out/DreloCross.exe" \
    -r:"$out/DreloCrypt.dll" -r:System.Web.Extensions "$here"/cross/*.cs
  echo "built $out/DreloCrypt.Tests.dll $out/DreloCross.exe $out/PartnerListener.exe"
fi
