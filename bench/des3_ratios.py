#!/usr/bin/env python3
"""Runs the triple-DES CBC benchmark with repetitions and prints, for each
direction, size and implementation (des3CBC as selected, and each decipher
path called directly), the median time, that of OpenSSL's EVP des-ede-cbc
and their ratio (OpenSSL time / project time: above 1.0 means the project
is faster).  Paths the processor lacks are left out.

Usage: bench/des3_ratios.py path/to/drelo_des3_bench [repetitions] [min_time]
"""
import json
import re
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "10"
    min_time = sys.argv[3] if len(sys.argv) > 3 else "0.2"
    run = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=" + repetitions,
         "--benchmark_report_aggregates_only=true", "--benchmark_min_time=" + min_time],
        check=True, capture_output=True, text=True)
    medians = {}
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            continue
        m = re.match(r"BM_(\w+)_(Encrypt|Decrypt)/(\d+)_median", b["name"])
        if m:
            medians[(m.group(1), m.group(2), int(m.group(3)))] = b["cpu_time"]
    worst = None
    print(f"{'direction':<10}{'bytes':>9}{'implementation':>16}{'ns':>14}{'OpenSSL ns':>14}{'ratio':>8}")
    for direction in ("Encrypt", "Decrypt"):
        for size in sorted({k[2] for k in medians}):
            theirs = medians.get(("OpenSSL", direction, size))
            for who, label in (("Drelo", "des3CBC"), ("Table", "table"), ("Avx2", "avx2"),
                               ("Avx512", "avx512")):
                ours = medians.get((who, direction, size))
                if ours is None or theirs is None:
                    continue
                ratio = theirs / ours
                if who == "Drelo":
                    worst = ratio if worst is None else min(worst, ratio)
                print(f"{direction:<10}{size:>9}{label:>16}{ours:>14.0f}{theirs:>14.0f}{ratio:>8.2f}")
    print(f"lowest des3CBC ratio (median CPU time, OpenSSL / des3CBC): {worst:.2f}")


if __name__ == "__main__":
    main()
