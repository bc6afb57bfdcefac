#!/usr/bin/env python3
"""The token round trip through each binding against the same round trip
made by the C library directly, in one run.

Each runner (round_trip.c, .py, .php, .js) makes encode-then-decode round
trips of one 300-byte query string in a loop, after a warm-up that fills the
key cache, and prints for each of its batches the CPU time of one round
trip: of the calling thread (what a synchronous call costs the thread that
makes it, the figure the ratios are taken of) and of the whole process
(which also counts the threads a runtime keeps beside it: V8's garbage
collector and compiler).  Every round runs every runner once, in an order
that rotates from round to round, so that the runners of a round meet the
machine in the same state; a runner's figure in a round is its fastest
batch (each batch, 100 ms, is long enough to hold its share of a runtime's
garbage collection).  A binding's ratio is the median, over the calm
rounds, of its figure divided by the C runner's figure of the same round.
The shared machine has slow spells of seconds to minutes in which
everything takes up to half again as long, and not alike for every runner
(Node and Python slow down more than C): a round is calm when every
runner's figure in it is within 10 % of that runner's fastest round.  When
no round is calm, every round counts, and the output says so.

Where things are found (see README.md):
  DRELOCRYPT_BUILD_DIR   the library's CMake build tree (its
                         dreloCrypt-uninstalled.pc); default build/bindings
                         when it exists, else build/node-lib
  DRELO_BENCH_PYTHON     a Python interpreter that imports drelocrypt;
                         default build/bindings/python/venv/bin/python
                         (what scripts/stages/80-python-php.sh builds)
  DRELO_BENCH_PHP_EXT    the PHP extension; default
                         build/bindings/php/php/modules/drelocrypt.so
  DRELO_BENCH_NODE_PACKAGE  the Node package with its addon built; default
                         bindings/node
  DRELO_BENCH_JAVA_DIR   the Java binding's build (its jar); default
                         build/jvm-dotnet-bindings/java (what
                         scripts/stages/88-jvm-dotnet.sh builds)
  DRELO_BENCH_CSHARP_DIR the C# binding's build (DreloCrypt.dll); default
                         build/jvm-dotnet-bindings/csharp
A binding that is not found is left out with a note.  The Java and C#
bindings load libdrelotoken from the build tree (LD_LIBRARY_PATH).
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# A round is calm when every runner's figure in it is at most this much
# above that runner's fastest round.
CALM = 1.10
ROOT = os.path.dirname(os.path.dirname(HERE))


def query(n: int) -> bytes:
    """A query string of exactly n bytes, the mix bench/token_bench.cpp
    uses: the PID, then letters and digits with an occasional blank, dot or
    line feed, a new parameter now and then."""
    q = bytearray(b"PID=ABC1234")
    x = 0x2545F491
    since_name = 0
    while len(q) < n:
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        if since_name > 40 and (x >> 28) == 0:
            q += b"&F="
            since_name = 0
            continue
        r = (x >> 24) % 64
        if r < 52:
            c = ord("a") + r if r < 26 else ord("A") + r - 26
        elif r < 60:
            c = ord("0") + r - 52
        else:
            c = {60: 32, 61: 32, 62: ord(".")}.get(r, ord("\n"))
        q.append(c)
        since_name += 1
    return bytes(q[:n])


def library_build_dir() -> str:
    given = os.environ.get("DRELOCRYPT_BUILD_DIR")
    if given:
        return given
    for name in ("bindings", "node-lib", "jvm-dotnet"):
        path = os.path.join(ROOT, "build", name)
        if os.path.exists(os.path.join(path, "dreloCrypt-uninstalled.pc")):
            return path
    sys.exit("no library build tree: set DRELOCRYPT_BUILD_DIR")


def build_c_runner(build_dir: str, out_dir: str, source: str, package: str) -> str:
    env = dict(os.environ, PKG_CONFIG_PATH=build_dir)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", f"{package}-uninstalled"],
                           env=env, check=True, capture_output=True, text=True).stdout.split()
    lib_dirs = [f[2:] for f in flags if f.startswith("-L")]
    exe = os.path.join(scratch, os.path.splitext(source)[0])
    cc = os.environ.get("CC", "cc")
    subprocess.run([cc, "-O2", "-std=c11", "-o", exe, os.path.join(HERE, source), *flags,
                    *[f"-Wl,-rpath,{d}" for d in lib_dirs]], check=True)
    return exe


def runners(build_dir: str, scratch: str) -> dict:
    # "C": the seed library's two calls, the reference of every ratio;
    # "C token": the same round trip through libdrelotoken, which every
    # binding calls.
    found = {"C": [build_c_runner(build_dir, scratch, "round_trip.c", "dreloCrypt")],
             "C token": [build_c_runner(build_dir, scratch, "round_trip_token.c", "dreloToken")]}
    notes = []
    python = os.environ.get("DRELO_BENCH_PYTHON",
                            os.path.join(ROOT, "build", "bindings", "python", "venv", "bin", "python"))
    if os.path.exists(python) and subprocess.run([python, "-c", "import drelocrypt"],
                                                 capture_output=True).returncode == 0:
        found["Python"] = [python, os.path.join(HERE, "round_trip.py")]
    else:
        notes.append(f"Python left out: {python} does not import drelocrypt (DRELO_BENCH_PYTHON)")
    php_ext = os.environ.get("DRELO_BENCH_PHP_EXT",
                             os.path.join(ROOT, "build", "bindings", "php", "php", "modules",
                                          "drelocrypt.so"))
    if os.path.exists(php_ext) and shutil.which("php"):
        found["PHP"] = ["php", "-n", "-d", f"extension={php_ext}", os.path.join(HERE, "round_trip.php")]
    else:
        notes.append(f"PHP left out: no php or no {php_ext} (DRELO_BENCH_PHP_EXT)")
    package = os.environ.get("DRELO_BENCH_NODE_PACKAGE", os.path.join(ROOT, "bindings", "node"))
    if shutil.which("node") and os.path.exists(os.path.join(package, "build", "Release",
                                                            "drelocrypt.node")):
        found["Node"] = ["node", os.path.join(HERE, "round_trip.js")]
    else:
        notes.append(f"Node left out: no addon built in {package} (DRELO_BENCH_NODE_PACKAGE)")
    java_dir = os.environ.get("DRELO_BENCH_JAVA_DIR",
                              os.path.join(ROOT, "build", "jvm-dotnet-bindings", "java"))
    jars = sorted(glob.glob(os.path.join(java_dir, "drelocrypt-*.jar")))
    if jars and shutil.which("java"):
        found["Java"] = ["java", "-cp", jars[-1], os.path.join(HERE, "RoundTrip.java")]
    else:
        notes.append(f"Java left out: no jar in {java_dir} (DRELO_BENCH_JAVA_DIR)")
    cs_dir = os.environ.get("DRELO_BENCH_CSHARP_DIR",
                            os.path.join(ROOT, "build", "jvm-dotnet-bindings", "csharp"))
    if os.path.exists(os.path.join(cs_dir, "DreloCrypt.dll")) and shutil.which("mcs"):
        exe = os.path.join(scratch, "round_trip.exe")
        subprocess.run(["mcs", "-nologo", "-optimize+", f"-r:{os.path.join(cs_dir, 'DreloCrypt.dll')}",
                        f"-out:{exe}", os.path.join(HERE, "round_trip.cs")], check=True)
        for name in ("DreloCrypt.dll", "DreloCrypt.dll.config"):
            shutil.copy(os.path.join(cs_dir, name), scratch)
        found["C#"] = ["mono", "-O=all", exe]
    else:
        notes.append(f"C# left out: no DreloCrypt.dll in {cs_dir} (DRELO_BENCH_CSHARP_DIR)")
    for note in notes:
        print(note)
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--batches", type=int, default=5)
    parser.add_argument("--batch-ms", type=float, default=100.0)
    parser.add_argument("--bytes", type=int, default=300)
    parser.add_argument("--modes", default="1,0")
    args = parser.parse_args()

    key_dir = os.path.join(ROOT, "examples", "keys")
    with tempfile.TemporaryDirectory() as scratch:
        query_file = os.path.join(scratch, "query")
        with open(query_file, "wb") as f:
            f.write(query(args.bytes))
        found = runners(library_build_dir(), scratch)
        names = list(found)
        build_dir = library_build_dir()
        env = dict(os.environ, DRELO_BENCH_NODE_PACKAGE=os.environ.get(
            "DRELO_BENCH_NODE_PACKAGE", os.path.join(ROOT, "bindings", "node")),
            LD_LIBRARY_PATH=os.path.join(build_dir, "lib") + (
                ":" + os.environ["LD_LIBRARY_PATH"] if os.environ.get("LD_LIBRARY_PATH") else ""))
        for mode in [int(m) for m in args.modes.split(",")]:
            samples = {name: [] for name in names}
            process_samples = {name: [] for name in names}
            for r in range(args.rounds):
                for name in names[r % len(names):] + names[:r % len(names)]:
                    run = subprocess.run([*found[name], str(mode), key_dir, query_file,
                                          str(args.batches), str(args.batch_ms)],
                                         capture_output=True, text=True, env=env)
                    if run.returncode != 0:
                        sys.exit(f"{name} runner failed: {run.stderr.strip()}")
                    batches = [line.split() for line in run.stdout.splitlines()]
                    samples[name].append(min(float(b[0]) for b in batches))
                    process_samples[name].append(min(float(b[1]) for b in batches))
            calm = [r for r in range(args.rounds)
                    if all(samples[name][r] <= CALM * min(samples[name]) for name in names)]
            counted = calm or list(range(args.rounds))

            def ratio(figures: dict, name: str, reference: str = "C") -> float:
                return statistics.median(figures[name][r] / figures[reference][r]
                                         for r in counted)
            note = (f"{len(calm)} of {args.rounds} rounds calm" if calm
                    else f"no calm round: all {args.rounds} rounds counted")
            print(f"mode {mode}, {args.bytes}-byte query, key cache warm, {args.batches} batches a "
                  f"round, {note} (CPU time per round trip: calling thread, its ratio to C and to "
                  "C token; whole process)")
            for name in names:
                t = statistics.median(samples[name][r] for r in counted)
                p = statistics.median(process_samples[name][r] for r in counted)
                spread = f"{min(samples[name]) / 1000:.2f}-{max(samples[name]) / 1000:.2f}"
                print(f"  {name:<7} {t / 1000:8.2f} us  ({spread})  ratio {ratio(samples, name):5.2f}"
                      f" / {ratio(samples, name, 'C token'):5.2f}   "
                      f"process {p / 1000:6.2f} us  ratio {ratio(process_samples, name):5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
