#!/usr/bin/env bash
# Makes the NuGet package DreloCrypt.VERSION.nupkg from a built assembly and
# the token libraries the project builds:
#
#   bindings/csharp/pack.sh OUT ASSEMBLY_DIR LIBDRELOTOKEN_SO WIN64_DLL WIN32_DLL
#
#   lib/netstandard2.0/DreloCrypt.dll (+ DreloCrypt.dll.config, Mono's name
#                                      of the library on Linux)
#   runtimes/linux-x64/native/libdrelotoken.so   (the file libdrelotoken.so.1)
#   runtimes/win-x64/native/drelotoken.dll       (the win64 preset's)
#   runtimes/win-x86/native/drelotoken.dll       (the win32 preset's)
#   LICENSE.txt, DreloCrypt.nuspec
#
# Written by hand as the zip nuget writes ([Content_Types].xml, the
# relationships part, the core properties): Debian's nuget (2.8.7) refuses
# the nuspec's <license> element, which it predates.  A missing Windows DLL
# is left out with a note on standard error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1 assembly=$2 so=$3 win64=$4 win32=$5
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's:^    <version>\(.*\)</version>$:\1:p' "$here/DreloCrypt.nuspec")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/lib/netstandard2.0" "$stage/runtimes/linux-x64/native"
cp "$assembly/DreloCrypt.dll" "$assembly/DreloCrypt.dll.config" "$stage/lib/netstandard2.0/"
cp -L "$so" "$stage/runtimes/linux-x64/native/libdrelotoken.so"
for pair in "win-x64:$win64" "win-x86:$win32"; do
  rid=${pair%%:*} dll=${pair#*:}
  if [ -f "$dll" ]; then
    mkdir -p "$stage/runtimes/$rid/native"
    cp "$dll" "$stage/runtimes/$rid/native/drelotoken.dll"
  else
    echo "no $rid library ($dll): left out of the package" >&2
  fi
done
cp "$here/../../LICENSE" "$stage/LICENSE.txt"
cp "$here/DreloCrypt.nuspec" "$stage/"
nupkg=$out/DreloCrypt.$version.nupkg
rm -f "$nupkg"
{
  cat >"$stage/[Content_Types].xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" /><Default Extension="nuspec" ContentType="application/octet" /><Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" /><Default Extension="dll" ContentType="application/octet" /><Default Extension="config" ContentType="application/octet" /><Default Extension="so" ContentType="application/octet" /><Default Extension="txt" ContentType="application/octet" /></Types>
XML
  mkdir -p "$stage/_rels" "$stage/package/services/metadata/core-properties"
  cat >"$stage/_rels/.rels" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/DreloCrypt.nuspec" Id="R1" /><Relationship Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="/package/services/metadata/core-properties/1.psmdcp" Id="R2" /></Relationships>
XML
  cat >"$stage/package/services/metadata/core-properties/1.psmdcp" <<XML
<?xml version="1.0" encoding="utf-8"?>
<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties"><dc:creator>the dreloCrypt authors</dc:creator><dc:identifier>DreloCrypt</dc:identifier><version>$version</version></coreProperties>
XML
  (cd "$stage" && python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for d, _, files in os.walk("."):
        for f in sorted(files):
            p = os.path.relpath(os.path.join(d, f))
            z.write(p, p)' "$nupkg")
  echo "packed: $nupkg"
}
python3 -c 'import sys, zipfile; [print("  " + n) for n in zipfile.ZipFile(sys.argv[1]).namelist()]' "$nupkg"
