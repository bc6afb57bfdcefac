#!/usr/bin/env python3
"""Runs the triple-DES CBC benchmark with repetitions and prints, for each
size, direction and implementation (des3CBC as selected, and each decipher
path called directly), the median time, that of OpenSSL's EVP des-ede-cbc
and their ratio (OpenSSL time / project time: above 1.0 means the project
is faster).  Paths the processor lacks are left out.

The sizes are measured one after another, each by a run of the benchmark
of its own, and each size's rows are printed as soon as it has been
measured (a whole run takes a minute or two).

Usage: bench/des3_ratios.py path/to/drelo_des3_bench [repetitions] [min_time]
"""
import json
import re
import subprocess
import sys
import time

NAME = re.compile(r"BM_(\w+)_(Encrypt|Decrypt)/(\d+)")
IMPLEMENTATIONS = (("Drelo", "des3CBC"), ("Table", "table"), ("Avx2", "avx2"), ("Avx512", "avx512"))


def benchmark_names(binary):
    listing = subprocess.run([binary, "--benchmark_list_tests=true"], check=True,
                             capture_output=True, text=True).stdout
    return [line.strip() for line in listing.splitlines() if NAME.fullmatch(line.strip())]


def medians_of_size(binary, size, repetitions, min_time):
    """{(implementation, direction): median CPU ns} of one size's benchmarks."""
    run = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=" + repetitions,
         "--benchmark_report_aggregates_only=true", "--benchmark_min_time=" + min_time,
         f"--benchmark_filter=^BM_[A-Za-z0-9]+_(Encrypt|Decrypt)/{size}$"],
        check=True, capture_output=True, text=True)
    medians, single = {}, {}
    for b in json.loads(run.stdout)["benchmarks"]:
        m = NAME.fullmatch(b.get("run_name", ""))
        if not m or int(m.group(3)) != size or b.get("error_occurred"):
            continue
        key = (m.group(1), m.group(2))
        if b.get("aggregate_name") == "median":
            medians[key] = b["cpu_time"]
        elif b.get("run_type") == "iteration":
            single[key] = b["cpu_time"]  # one repetition reports no aggregates
    return medians or single


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "10"
    min_time = sys.argv[3] if len(sys.argv) > 3 else "0.2"
    names = benchmark_names(binary)
    sizes = sorted({int(NAME.fullmatch(n).group(3)) for n in names})
    # Each benchmark runs for at least min_time per repetition.
    estimate = len(names) * int(repetitions) * float(min_time)
    print(f"{len(names)} benchmarks in {len(sizes)} sizes, each repeated {repetitions} times for at "
          f"least {min_time} s: {estimate:.0f} s or more", flush=True)
    print(f"{'direction':<10}{'bytes':>9}{'implementation':>16}{'ns':>14}{'OpenSSL ns':>14}{'ratio':>8}",
          flush=True)
    worst = None
    started = time.monotonic()
    for size in sizes:
        medians = medians_of_size(binary, size, repetitions, min_time)
        for direction in ("Encrypt", "Decrypt"):
            theirs = medians.get(("OpenSSL", direction))
            for who, label in IMPLEMENTATIONS:
                ours = medians.get((who, direction))
                if ours is None or theirs is None:
                    continue
                ratio = theirs / ours
                if who == "Drelo":
                    worst = ratio if worst is None else min(worst, ratio)
                print(f"{direction:<10}{size:>9}{label:>16}{ours:>14.0f}{theirs:>14.0f}{ratio:>8.2f}",
                      flush=True)
        print(f"  ({size} bytes measured, {time.monotonic() - started:.0f} s so far)", flush=True)
    if worst is None:
        sys.exit("no des3CBC row: the benchmark measured nothing")
    print(f"lowest des3CBC ratio (median CPU time, OpenSSL / des3CBC): {worst:.2f}")


if __name__ == "__main__":
    main()
