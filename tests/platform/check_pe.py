#!/usr/bin/env python3
"""Checks dreloCrypt.dll (or, with --name drelotoken, drelotoken.dll) as
shipped, by reading the PE file itself.

- machine: x86_64 (PE32+, AMD64) or i386 (PE32, i386), and a DLL;
- exports: exactly the names and ordinals of the library's .def file
  (zemDecodeUrl, zemEncodeUrl, zemGetKeyInfo and zemGetLibVersion at 1 to
  4), by undecorated name, nothing else (no export by ordinal alone);
- imports: system DLLs only (no C++ runtime, pthread or zlib DLL), and
  the registry functions in the form of the word size: the wide forms
  (RegOpenKeyExW, RegQueryValueExW) in the 64-bit DLL, the ANSI forms in
  the 32-bit one;
- version resource: FILEVERSION and PRODUCTVERSION equal to the project
  version given with --version (1.1.0 gives 1.1.0.0; default: the library's
  own version in CMakeLists.txt) and the strings
  FileVersion, ProductVersion, InternalName, OriginalFilename and
  ProductName.

With --objdump, the export and import tables are also read from
`objdump -p` and must agree with this reader.

Usage: check_pe.py [--machine x86_64|i386] [--objdump PATH] [--def PATH]
                   [--version X.Y.Z] DLL
Exits 0 when every check passes, 1 otherwise, listing what failed.
"""

import argparse
import os
import re
import struct
import subprocess
import sys

SOURCE_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def project_version(name):
    """The library's X.Y.Z in CMakeLists.txt: dreloCrypt keeps the version of
    its own interface (DRELO_SEED_LIBRARY_VERSION), drelotoken has the
    project's (project(dreloCrypt VERSION X.Y.Z ...))."""
    with open(os.path.join(SOURCE_ROOT, "CMakeLists.txt")) as f:
        text = f.read()
    if name == "dreloCrypt":
        m = re.search(r"set\(DRELO_SEED_LIBRARY_VERSION\s+(\d+\.\d+\.\d+)\)", text)
    else:
        m = re.search(r"project\(dreloCrypt\s+VERSION\s+(\d+\.\d+\.\d+)", text)
    if not m:
        raise ValueError("no version of %s in CMakeLists.txt" % name)
    return m.group(1)


def read_def_exports(path):
    """Ordinal -> name from the EXPORTS section of a module-definition file."""
    exports = {}
    in_exports = False
    with open(path) as f:
        for line in f:
            line = line.split(";", 1)[0].strip()
            if not line:
                continue
            if line.upper() == "EXPORTS":
                in_exports = True
                continue
            m = re.match(r"([A-Za-z_][A-Za-z0-9_]*)\s+@(\d+)$", line)
            if in_exports and m:
                exports[int(m.group(2))] = m.group(1)
    return exports


EXPECTED_EXPORTS = {}

# DLLs every Windows installation has.  The C runtime is msvcrt.dll (the
# mingw-w64 default).
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "ws2_32.dll", "user32.dll"}

EXPECTED_VERSION = ()
EXPECTED_STRINGS = {
    "InternalName": "dreloCrypt",
    "OriginalFilename": "dreloCrypt.dll",
    "ProductName": "DRELO",
}

MACHINES = {"x86_64": (0x8664, 0x20B), "i386": (0x014C, 0x10B)}

# The registry functions each DLL must import from advapi32, and the other
# character width's forms it must not.
REGISTRY_FUNCTIONS = {
    "x86_64": ({"RegOpenKeyExW", "RegQueryValueExW", "RegCloseKey"},
               {"RegOpenKeyExA", "RegQueryValueExA"}),
    "i386": ({"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"},
             {"RegOpenKeyExW", "RegQueryValueExW"}),
}

IMAGE_FILE_DLL = 0x2000
RT_VERSION = 16
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        coff = pe + 4
        self.machine, nsections = struct.unpack_from("<HH", data, coff)
        opt_size, self.characteristics = struct.unpack_from("<HH", data, coff + 16)
        opt = coff + 20
        self.magic = self.u16(opt)
        if self.magic == 0x10B:
            count_at, dirs_at = opt + 92, opt + 96
        elif self.magic == 0x20B:
            count_at, dirs_at = opt + 108, opt + 112
        else:
            raise PeError("unknown optional header magic 0x%x" % self.magic)
        ndirs = self.u32(count_at)
        self.dirs = [struct.unpack_from("<II", data, dirs_at + 8 * i) for i in range(ndirs)]
        self.sections = []
        table = opt + opt_size
        for i in range(nsections):
            (vsize, vaddr, rawsize, rawptr) = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr, rawsize))

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        for vaddr, size, rawptr, rawsize in self.sections:
            if vaddr <= rva < vaddr + size:
                if rva - vaddr >= rawsize:
                    raise PeError("RVA 0x%x lies in a section's uninitialised part" % rva)
                return rawptr + (rva - vaddr)
        raise PeError("RVA 0x%x lies in no section" % rva)

    def cstring(self, rva):
        off = self.offset(rva)
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode("latin-1")

    def directory(self, index):
        if index >= len(self.dirs):
            return (0, 0)
        return self.dirs[index]

    def exports(self):
        """{ordinal: name} for named exports, and the ordinals of all
        non-empty entries of the address table."""
        rva, size = self.directory(0)
        if rva == 0 or size == 0:
            return {}, set()
        off = self.offset(rva)
        (base, nfuncs, nnames, funcs, names, ords) = struct.unpack_from("<6I", self.data, off + 16)
        named = {}
        for i in range(nnames):
            name = self.cstring(self.u32(self.offset(names) + 4 * i))
            index = self.u16(self.offset(ords) + 2 * i)
            named[base + index] = name
        present = {base + i for i in range(nfuncs) if self.u32(self.offset(funcs) + 4 * i) != 0}
        return named, present

    def imported_functions(self, lookup_rva):
        """Names (or "#ordinal") of one DLL's import lookup table."""
        wide = self.magic == 0x20B
        step, fmt, by_ordinal = (8, "<Q", 1 << 63) if wide else (4, "<I", 1 << 31)
        names = []
        off = self.offset(lookup_rva)
        while True:
            thunk = struct.unpack_from(fmt, self.data, off)[0]
            if thunk == 0:
                break
            if thunk & by_ordinal:
                names.append("#%d" % (thunk & 0xFFFF))
            else:
                names.append(self.cstring((thunk & 0x7FFFFFFF) + 2))  # after the hint
            off += step
        return names

    def imports(self):
        """[(dll, [function, ...])], delay-loaded DLLs included."""
        dlls = []
        rva, size = self.directory(1)
        if rva and size:
            off = self.offset(rva)
            while True:
                entry = struct.unpack_from("<5I", self.data, off)
                if entry == (0, 0, 0, 0, 0):
                    break
                lookup = entry[0] or entry[4]
                dlls.append((self.cstring(entry[3]), self.imported_functions(lookup)))
                off += 20
        # Delay-loaded DLLs count as imports too.
        rva, size = self.directory(13)
        if rva and size:
            off = self.offset(rva)
            while True:
                entry = struct.unpack_from("<8I", self.data, off)
                if entry == (0,) * 8:
                    break
                dlls.append((self.cstring(entry[1]), self.imported_functions(entry[4])))
                off += 32
        return dlls

    def resource(self, type_id):
        """The data of every resource of type type_id (any name, language)."""
        rva, size = self.directory(2)
        if rva == 0 or size == 0:
            return []
        root = self.offset(rva)

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, dir_off + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, dir_off + 16 + 8 * i)
                yield ident, target

        def leaves(target):
            if target & 0x80000000:
                for _, sub in entries(root + (target & 0x7FFFFFFF)):
                    yield from leaves(sub)
            else:
                data_rva, data_size = struct.unpack_from("<II", self.data, root + target)
                off = self.offset(data_rva)
                yield self.data[off:off + data_size]

        found = []
        for ident, target in entries(root):
            if not ident & 0x80000000 and ident == type_id:
                found.extend(leaves(target))
        return found


def parse_version_block(data, off):
    """One block of a VS_VERSIONINFO tree: (key, value bytes, value type,
    children, end offset).  Blocks and values start on 32-bit boundaries
    counted from the start of the resource."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, off)
    if length < 6 or off + length > len(data):
        raise PeError("version block at %d has a bad length %d" % (off, length))
    end = off + length
    key_at = off + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[pos:min(pos + value_bytes, end)]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = parse_version_block(data, pos)
        children.append(child)
        pos = (child[4] + 3) & ~3
    return key, value, value_type, children, end


def read_version(resource):
    key, value, _, children, _ = parse_version_block(resource, 0)
    if key != "VS_VERSION_INFO":
        raise PeError("version resource key is %r" % key)
    if len(value) < 52:
        raise PeError("version resource has no VS_FIXEDFILEINFO")
    fields = struct.unpack_from("<13I", value, 0)
    if fields[0] != VS_FIXEDFILEINFO_SIGNATURE:
        raise PeError("VS_FIXEDFILEINFO signature 0x%08x" % fields[0])

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, entries, _ in tables:
            for name, text, _, _, _ in entries:
                strings[name] = text.decode("utf-16-le").split("\0", 1)[0]
    return quad(fields[2], fields[3]), quad(fields[4], fields[5]), fields[9], strings


def objdump_tables(objdump, path):
    """Exports {ordinal: name} and imported DLL names as objdump -p prints them."""
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                         text=True).stdout
    base = None
    exports = {}
    in_names = False
    for line in out.splitlines():
        m = re.match(r"\s*Ordinal Base\s+(\d+)", line)
        if m:
            base = int(m.group(1))
        if "[Ordinal/Name Pointer] Table" in line:
            in_names = True
            continue
        if in_names:
            # objdump prints the ordinal minus the ordinal base.
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
            if m:
                exports[int(m.group(1)) + (base or 0)] = m.group(2)
                continue
            in_names = False
    dlls = re.findall(r"^\s*DLL Name:\s*(\S+)", out, re.M)
    return exports, dlls


def check(path, machine, objdump):
    failures = []
    with open(path, "rb") as f:
        pe = PeFile(f.read())

    want_machine, want_magic = MACHINES[machine]
    if (pe.machine, pe.magic) != (want_machine, want_magic):
        failures.append("machine 0x%x / magic 0x%x, expected %s" % (pe.machine, pe.magic, machine))
    if not pe.characteristics & IMAGE_FILE_DLL:
        failures.append("not marked as a DLL")

    named, present = pe.exports()
    print("exports:", ", ".join("%d %s" % kv for kv in sorted(named.items())))
    if named != EXPECTED_EXPORTS:
        failures.append("exports %r, expected %r" % (named, EXPECTED_EXPORTS))
    if present != set(EXPECTED_EXPORTS):
        failures.append("address table holds ordinals %r" % sorted(present))

    imports = pe.imports()
    dlls = [dll for dll, _ in imports]
    print("imports:", ", ".join(dlls))
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    if foreign:
        failures.append("imports non-system DLLs: %s" % ", ".join(foreign))
    advapi = {f for dll, functions in imports if dll.lower() == "advapi32.dll" for f in functions}
    print("advapi32 functions:", ", ".join(sorted(advapi)))
    needed, wrong_width = REGISTRY_FUNCTIONS[machine]
    if not needed <= advapi:
        failures.append("registry functions not imported: %s" % ", ".join(sorted(needed - advapi)))
    if advapi & wrong_width:
        failures.append("registry functions of the other width imported: %s"
                        % ", ".join(sorted(advapi & wrong_width)))

    versions = pe.resource(RT_VERSION)
    if len(versions) != 1:
        failures.append("%d version resources, expected 1" % len(versions))
    else:
        file_version, product_version, file_type, strings = read_version(versions[0])
        print("version: file %s, product %s" % (file_version, product_version))
        for name in sorted(strings):
            print("  %s: %s" % (name, strings[name]))
        if file_version != EXPECTED_VERSION:
            failures.append("FILEVERSION %r" % (file_version,))
        if product_version != EXPECTED_VERSION:
            failures.append("PRODUCTVERSION %r" % (product_version,))
        if file_type != 2:  # VFT_DLL
            failures.append("FILETYPE %d, expected VFT_DLL" % file_type)
        for name, want in EXPECTED_STRINGS.items():
            if strings.get(name) != want:
                failures.append("string %s is %r, expected %r" % (name, strings.get(name), want))

    if objdump:
        od_exports, od_dlls = objdump_tables(objdump, path)
        if od_exports != named:
            failures.append("objdump shows exports %r, this reader %r" % (od_exports, named))
        if sorted(d.lower() for d in od_dlls) != sorted(d.lower() for d in dlls):
            failures.append("objdump shows imports %r, this reader %r" % (od_dlls, dlls))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dll")
    parser.add_argument("--machine", choices=sorted(MACHINES), default="x86_64")
    parser.add_argument("--objdump", help="objdump to cross-check the tables with")
    parser.add_argument("--name", choices=["dreloCrypt", "drelotoken"], default="dreloCrypt",
                        help="which library the DLL is")
    parser.add_argument("--def", dest="def_file",
                        help="the module-definition file that fixes the exports (default: the library's)")
    parser.add_argument("--version", help="the library version X.Y.Z (default: CMakeLists.txt's)")
    args = parser.parse_args()
    global EXPECTED_VERSION
    if args.def_file is None:
        args.def_file = os.path.join(SOURCE_ROOT, "lib",
                                     "dreloCrypt.def" if args.name == "dreloCrypt" else "dreloToken.def")
    EXPECTED_STRINGS["InternalName"] = args.name
    EXPECTED_STRINGS["OriginalFilename"] = args.name + ".dll"
    version = args.version or project_version(args.name)
    EXPECTED_VERSION = tuple(int(x) for x in version.split(".")) + (0,)
    EXPECTED_STRINGS["FileVersion"] = ", ".join(str(x) for x in EXPECTED_VERSION)
    EXPECTED_STRINGS["ProductVersion"] = EXPECTED_STRINGS["FileVersion"]
    EXPECTED_EXPORTS.update(read_def_exports(args.def_file))
    try:
        failures = check(args.dll, args.machine, args.objdump)
    except (PeError, struct.error, ValueError, OSError, subprocess.CalledProcessError) as e:
        failures = ["cannot read %s: %s" % (args.dll, e)]
    for f in failures:
        print("FAIL:", f)
    print("%s: %s" % (args.dll, "all checks passed" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
