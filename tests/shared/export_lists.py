#!/usr/bin/env python3
"""The lists of exported functions agree with their one source.

libdrelotoken: the functions dreloToken.h declares with DRELO_API are the
source; lib/dreloToken.map (Unix), lib/dreloToken.def (Windows) and
debian/libdrelotoken1.symbols must name exactly them.  libdreloCrypt:
lib/exports.map is the source (its 15 symbols include the cipher's and
zlib's); debian/libdrelocrypt1.symbols names exactly them, and
lib/dreloCrypt.def the four functions of dreloCrypt.h.

Usage: export_lists.py SOURCE-ROOT
"""
import pathlib
import re
import sys


def declared(header):
    text = header.read_text()
    return sorted(set(re.findall(r"DRELO_API\s+[^;(]*?\b([a-zA-Z_][a-zA-Z0-9_]*)\s*\(", text)))


def version_script(path):
    text = path.read_text()
    body = text.split("global:", 1)[1].split("local:", 1)[0]
    return sorted(re.findall(r"^\s*([A-Za-z_][A-Za-z0-9_]*);", body, re.M))


def def_file(path):
    body = path.read_text().split("EXPORTS", 1)[1]
    return sorted(re.findall(r"^\s+([A-Za-z_][A-Za-z0-9_]*)", body, re.M))


def symbols_file(path):
    return sorted(re.findall(r"^ ([A-Za-z_][A-Za-z0-9_]*)@Base", path.read_text(), re.M))


def main():
    root = pathlib.Path(sys.argv[1])
    token = declared(root / "include/dreloToken.h")
    crypt = version_script(root / "lib/exports.map")
    checks = [
        ("lib/dreloToken.map", version_script(root / "lib/dreloToken.map"), token),
        ("lib/dreloToken.def", def_file(root / "lib/dreloToken.def"), token),
        ("debian/libdrelotoken1.symbols", symbols_file(root / "debian/libdrelotoken1.symbols"), token),
        ("debian/libdrelocrypt1.symbols", symbols_file(root / "debian/libdrelocrypt1.symbols"), crypt),
        ("lib/dreloCrypt.def", def_file(root / "lib/dreloCrypt.def"),
         declared(root / "include/dreloCrypt.h")),
    ]
    failed = 0
    for name, got, want in checks:
        if got != want:
            failed += 1
            print(f"{name}: missing {sorted(set(want) - set(got))}, extra {sorted(set(got) - set(want))}")
        else:
            print(f"{name}: {len(got)} names, as the source says")
    if len(token) != 11 or len(crypt) != 15:
        print(f"sources: dreloToken.h declares {len(token)}, exports.map lists {len(crypt)}")
    sys.exit(1 if failed else 0)


main()
