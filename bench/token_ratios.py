#!/usr/bin/env python3
"""Runs the token benchmark with repetitions (interleaved, so that a noisy
moment on a shared machine falls on every benchmark alike) and prints, from
the median times, each round trip as a ratio to its floor measured in the
same run, with the bound it is held to.

Usage: bench/token_ratios.py path/to/drelo_token_bench [repetitions] [min_time]

The benchmark measures the shipped shared library through its public
interface.  Ratios use CPU time, except the thread scaling, which compares the bytes per
second of wall-clock time with two threads and with one.  A ratio below 1
means the library takes less time than the floor.
"""
import json
import re
import subprocess
import sys


def run(binary, repetitions, min_time):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=" + repetitions,
         "--benchmark_report_aggregates_only=true", "--benchmark_min_time=" + min_time,
         "--benchmark_enable_random_interleaving=true"],
        check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = re.sub(r"_median$", "", b["name"])
        medians[name] = b
    return medians


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "9"
    min_time = sys.argv[3] if len(sys.argv) > 3 else "0.2"
    m = run(sys.argv[1], repetitions, min_time)

    def cpu(name):
        return m[name]["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[m[name]["time_unit"]]

    # (what, ratio, bound, kind): bound None, a number (a maximum, or with
    # kind True a minimum), or a (low, high) pair the ratio must lie within.
    rows = []

    for size in (150, 300, 2048):
        floor = cpu(f"BM_FloorMode1/{size}")
        rows.append((f"mode 1 round trip {size} B, cache warm / cold-key floor",
                     cpu(f"BM_Mode1/{size}") / floor, 0.60 if size == 300 else None, False))
        rows.append((f"mode 1 round trip {size} B, cache miss / cold-key floor",
                     cpu(f"BM_Mode1Miss/{size}") / floor, None, False))
        rows.append((f"mode 1 round trip {size} B, cache warm / OpenSSL 3DES, prepared",
                     cpu(f"BM_Mode1/{size}") / cpu(f"BM_FloorDes3/{size}"), None, False))
    rows.append(("mode 1 round trip 300 B, cache warm / one key file read",
                 cpu("BM_Mode1/300") / cpu("BM_FloorKeyFile"), None, False))

    for size in (1 << 20, 4 << 20, 16 << 20):
        rows.append((f"mode 0 round trip {size >> 20} MB / CRC-32 x2 + Base64 both ways",
                     cpu(f"BM_Mode0/{size}") / cpu(f"BM_FloorMode0/{size}"),
                     4.0 if size == 4 << 20 else None, False))

    sizes = sorted(int(k.split("/")[1]) for k in m if k.startswith("BM_Mode0/"))
    per_byte_1k = cpu("BM_Mode0/1024") / 1024
    for size in sizes:
        rows.append((f"mode 0 cost per byte at {size} B / at 1 KB",
                     cpu(f"BM_Mode0/{size}") / size / per_byte_1k, 1.5, False))

    # A damaged token takes as long to refuse whether its padding or its
    # checksum fails: no timing padding oracle.
    for mode in (0, 1):
        for size, label in ((300, "300 B"), (1 << 20, "1 MB")):
            rows.append((f"refusing a mode {mode} token of {label}, bad padding / bad checksum",
                         cpu(f"BM_Refused/{mode}/0/{size}") / cpu(f"BM_Refused/{mode}/1/{size}"),
                         (0.9, 1.1), None))

    # Under require_integrity a tagged token takes as long to refuse whether
    # its padding, its checksum or its tag fails.
    for mode in (0, 1):
        for size, label in ((300, "300 B"), (1 << 20, "1 MB")):
            tag = cpu(f"BM_TaggedRefused/{mode}/2/{size}")
            for failure, what in ((0, "bad padding"), (1, "bad checksum")):
                rows.append((f"refusing a tagged mode {mode} token of {label}, {what} / bad tag",
                             cpu(f"BM_TaggedRefused/{mode}/{failure}/{size}") / tag,
                             (0.9, 1.1), None))

    one = m["BM_Mode1Threads/300/real_time/threads:1"]["bytes_per_second"]
    two = m["BM_Mode1Threads/300/real_time/threads:2"]["bytes_per_second"]
    rows.append(("mode 1 round trips, 2 threads / 1 thread (throughput)", two / one, 1.85, True))
    # Throughput can only double with a second core free for the run; the
    # CPU time per trip tells contention inside the library apart from a
    # busy machine (near 1: the threads do not slow each other down).
    rows.append(("mode 0 round trips (no key), 2 threads / 1 thread (throughput)",
                 m["BM_Mode0Threads/300/real_time/threads:2"]["bytes_per_second"]
                 / m["BM_Mode0Threads/300/real_time/threads:1"]["bytes_per_second"], None, False))
    rows.append(("mode 1 round trip CPU time, 2 threads / 1 thread",
                 cpu("BM_Mode1Threads/300/real_time/threads:2")
                 / cpu("BM_Mode1Threads/300/real_time/threads:1"), None, False))

    width = max(len(r[0]) for r in rows)
    print(f"{'measure':<{width}}  {'ratio':>7}  bound")
    failed = 0
    for what, ratio, bound, minimum in rows:
        verdict = ""
        if isinstance(bound, tuple):
            ok = bound[0] <= ratio <= bound[1]
            failed += 0 if ok else 1
            verdict = f"{bound[0]} to {bound[1]} {'ok' if ok else 'MISSED'}"
        elif bound is not None:
            ok = ratio >= bound if minimum else ratio <= bound
            failed += 0 if ok else 1
            verdict = f"{'>=' if minimum else '<='} {bound:<5} {'ok' if ok else 'MISSED'}"
        print(f"{what:<{width}}  {ratio:7.2f}  {verdict}")
    print(f"bounds missed: {failed}")


if __name__ == "__main__":
    main()
