#!/usr/bin/env python3
"""bench/des3_ratios.py prints each size's rows as soon as that size has
been measured, not all at the end: against a stand-in benchmark that
measures a later size only once the first size's rows have been read from
the script's output (and gives up after 10 s), the rows, their ratios, the
paths left out and the lowest ratio; then one quick run of the real
benchmark, when its path is given and it has been built.

Usage: des3_ratios_test.py SOURCE_DIR [path/to/drelo_des3_bench]"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE_DIR = Path(sys.argv[1])
# A build may define the benchmark without building it (a preset that
# builds some targets only).
REAL_BENCH = sys.argv[2] if len(sys.argv) > 2 and os.path.isfile(sys.argv[2]) else None
SCRIPT = SOURCE_DIR / "bench" / "des3_ratios.py"

# Median CPU times: OpenSSL 300 ns against des3CBC 100, the table path 200,
# AVX2 50, all twice as long at 256 bytes; the AVX-512 path fails (a
# processor without it).
STAND_IN = r'''
import json, os, re, sys, time
SIZES = [64, 256]
WHO = {"Encrypt": ["Drelo", "OpenSSL"], "Decrypt": ["Drelo", "Table", "Avx2", "Avx512", "OpenSSL"]}
NS = {"Drelo": 100.0, "Table": 200.0, "Avx2": 50.0, "OpenSSL": 300.0}
names = [f"BM_{who}_{d}/{s}" for d in WHO for who in WHO[d] for s in SIZES]
args = sys.argv[1:]
if "--benchmark_list_tests=true" in args:
    print("\n".join(names))
    sys.exit(0)
wanted = [a.split("=", 1)[1] for a in args if a.startswith("--benchmark_filter=")]
chosen = [n for n in names if not wanted or re.search(wanted[0], n)]
if any(not n.endswith(f"/{SIZES[0]}") for n in chosen):
    deadline = time.monotonic() + 10
    while not os.path.exists(os.environ["STAND_IN_FIRST_ROWS_SEEN"]):
        if time.monotonic() > deadline:
            sys.exit("no row of the first size was printed before the next size was measured")
        time.sleep(0.02)
out = []
for n in chosen:
    who = n.split("_")[1]
    if who not in NS:
        out.append({"name": n, "run_name": n, "run_type": "iteration", "error_occurred": True})
        continue
    ns = NS[who] * (2 if n.endswith("/256") else 1)
    for aggregate, value in (("mean", ns * 3), ("median", ns), ("stddev", 1.0)):
        out.append({"name": f"{n}_{aggregate}", "run_name": n, "run_type": "aggregate",
                    "aggregate_name": aggregate, "cpu_time": value})
print(json.dumps({"benchmarks": out}))
'''


def rows(lines):
    """(direction, bytes, implementation) -> (ns, OpenSSL ns, ratio) of the table rows."""
    found = {}
    for line in lines:
        f = line.split()
        if len(f) == 6 and f[0] in ("Encrypt", "Decrypt"):
            found[(f[0], int(f[1]), f[2])] = (float(f[3]), float(f[4]), float(f[5]))
    return found


class Des3Ratios(unittest.TestCase):
    def test_each_size_is_printed_as_soon_as_it_is_measured(self):
        with tempfile.TemporaryDirectory() as scratch:
            bench = Path(scratch) / "bench"
            bench.write_text("#!" + sys.executable + "\n" + STAND_IN)
            bench.chmod(0o755)
            seen = Path(scratch) / "first-rows-seen"
            env = dict(os.environ, STAND_IN_FIRST_ROWS_SEEN=str(seen))
            process = subprocess.Popen([sys.executable, str(SCRIPT), str(bench), "3", "0.01"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            lines, pending = [], b""
            deadline = time.monotonic() + 30
            try:
                while time.monotonic() < deadline:
                    ready, _, _ = select.select([process.stdout], [], [], 0.1)
                    if not ready:
                        continue
                    chunk = os.read(process.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    pending += chunk
                    *complete, pending = pending.split(b"\n")
                    lines += [c.decode() for c in complete]
                    if not seen.exists() and any(re.match(r"Decrypt +64 ", l) for l in lines):
                        seen.touch()
            finally:
                process.kill()
                stderr = process.communicate()[1].decode()
            self.assertEqual(process.returncode, 0, "\n".join(lines) + "\n" + stderr)
        self.assertEqual(rows(lines), {
            ("Encrypt", 64, "des3CBC"): (100, 300, 3.0),
            ("Decrypt", 64, "des3CBC"): (100, 300, 3.0),
            ("Decrypt", 64, "table"): (200, 300, 1.5),
            ("Decrypt", 64, "avx2"): (50, 300, 6.0),
            ("Encrypt", 256, "des3CBC"): (200, 600, 3.0),
            ("Decrypt", 256, "des3CBC"): (200, 600, 3.0),
            ("Decrypt", 256, "table"): (400, 600, 1.5),
            ("Decrypt", 256, "avx2"): (100, 600, 6.0),
        })
        self.assertEqual([l for l in lines if "measured" in l][0].split(",")[0], "  (64 bytes measured")
        self.assertEqual(lines[-1], "lowest des3CBC ratio (median CPU time, OpenSSL / des3CBC): 3.00")

    @unittest.skipUnless(REAL_BENCH, "no drelo_des3_bench in this build")
    def test_a_quick_run_of_the_real_benchmark(self):
        run = subprocess.run([sys.executable, str(SCRIPT), REAL_BENCH, "1", "0.01"],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        lines = run.stdout.splitlines()
        found = rows(lines)
        sizes = sorted({size for _, size, _ in found})
        self.assertEqual(sizes, [64, 256, 2048, 16384, 1 << 20])
        for size in sizes:
            for direction in ("Encrypt", "Decrypt"):
                self.assertIn((direction, size, "des3CBC"), found)
            self.assertIn((("Decrypt", size, "table")), found)
        self.assertEqual(sum("bytes measured" in l for l in lines), len(sizes))
        self.assertRegex(lines[-1], r"^lowest des3CBC ratio \(median CPU time, OpenSSL / des3CBC\): \d+\.\d\d$")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
