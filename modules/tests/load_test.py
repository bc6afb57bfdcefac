"""The load and fault test: wrk at full speed against /load/ for a bounded
time, two streams side by side on their own connections, one of valid
tokens and one of hostile requests (random bit flips, random bytes, cut
tokens, tokens of 6 KB and of 20 KB), so that about half of all requests
are hostile.

First half ("steady"): no change, the workers' memory sampled twice a
second.  Second half, a wrk run of its own: a key rotation every 5 s: a new key directory with a new key for the
partner goes first or second in /load/'s list, the configuration is
rewritten and the server reloaded (nginx -s reload, apachectl graceful),
while the valid tokens' key stays in the list.

Passes when, in both halves: every answer of the valid stream is 200; no
answer of the hostile stream is 200, and none of either is a 5xx; in the
first half no connection of the valid stream broke; no worker died (the
error log); the workers' memory grew by at most MEMORY_SLACK_KIB from its
first sample after warming up to the end of the first half.  (A reload
closes idle keep-alive connections, and a request sent on one at that
moment is lost: the second half reports those socket errors.)
"""

import os
import random
import re
import subprocess
import threading
import time

from edge_servers import HERE, readable_by_server, rss_kib

MEMORY_SLACK_KIB = 2048
ROTATION_SECONDS = 5
URL_SAFE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%&=+/")


def url_text(data):
    """data as a request line carries it: bytes outside the token alphabet
    written as %XX (so a hostile token reaches the module, not the parser)."""
    return "".join(chr(b) if b in URL_SAFE else "%%%02X" % b for b in data)


def hostile_tokens(valid, rng, count):
    found = []
    while len(found) < count:
        base = bytearray(rng.choice(valid).encode())
        kind = rng.randrange(6)
        if kind <= 1:  # bit flips
            for _ in range(rng.randint(1, 3)):
                i = rng.randrange(len(base))
                base[i] ^= 1 << rng.randrange(8)
        elif kind == 2:  # random bytes over a span
            i = rng.randrange(len(base))
            for j in range(i, min(len(base), i + rng.randint(1, 16))):
                base[j] = rng.randrange(256)
        elif kind == 3:  # cut short
            base = base[:rng.randrange(len(base))]
        elif kind == 4:  # 6 KB: within the servers' limits, the module's to refuse
            base += bytes(rng.choice(b"ABCDEFGHabcdefgh0123456789%2F") for _ in range(6000))
        else:  # 20 KB, or random bytes alone
            if rng.random() < 0.2:
                base += b"A" * 20000
            else:
                base = bytearray(rng.randrange(256) for _ in range(rng.randint(1, 400)))
        found.append(url_text(bytes(base)))
    return found


def parse_wrk(text):
    counts = {int(c): int(n) for c, n in re.findall(r"^status (\d+) (\d+)$", text, re.M)}
    errors = dict(re.findall(r"(connect|read|write|timeout) (\d+)", text))
    total = re.search(r"^requests (\d+) seconds ([\d.]+)$", text, re.M)
    return {"counts": counts, "errors": {k: int(v) for k, v in errors.items()},
            "requests": int(total.group(1)) if total else 0,
            "seconds": float(total.group(2)) if total else 0.0}


def run_load(server, site, configure, tool, drelokey, seconds, work, out):
    """Returns the failures (texts) and prints the figures to out;
    configure() writes the server's configuration for site as it is now."""
    keys = site.keys
    rng = random.Random(20270101)
    now = int(time.time())
    valid = []
    for n in range(200):
        query = f"PID=ABC1234&ORDER={n}&AMOUNT={n}.50&NOTE=load"
        lifetime = 3600 if n % 2 else None
        valid.append(tool.encode(query, f"{keys}/current", lifetime=lifetime, now=now))
    candidates = hostile_tokens(valid, rng, 2000)
    hostile, same = [], 0
    for token in candidates:
        # A change the token's meaning does not see (an escape's letter
        # case, the unused bits of the last Base64 digit) leaves a valid
        # token: the library's verdict under /load/'s options decides.
        opened, _ = tool.decode(token, [f"{keys}/current"])
        if opened:
            same += 1
        else:
            hostile.append(token)
    lists = {}
    for name, tokens in (("valid", valid), ("hostile", hostile)):
        lists[name] = os.path.join(work, f"load-{server.name}-{name}.txt")
        with open(lists[name], "w") as f:
            f.write("".join(f"/load/ok.txt?{t}\n" for t in tokens))
    out.write(f"{server.name} load: {seconds} s, {len(valid)} valid tokens, {len(hostile)} hostile "
              f"requests ({same} changes that left the token valid set aside)\n")

    url = f"http://127.0.0.1:{server.port}"

    def phase(length, tick):
        """Both streams for length seconds, tick() called twice a second."""
        procs = {name: subprocess.Popen(
            ["wrk", "-t1", "-c8", f"-d{length}s", "--timeout", "5s", "-s",
             os.path.join(HERE, "load.lua"), url, "--", path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for name, path in lists.items()}
        began = time.monotonic()
        while time.monotonic() - began < length - 0.5:
            tick(time.monotonic() - began)
            time.sleep(0.5)
        found = {}
        for name, proc in procs.items():
            text, _ = proc.communicate(timeout=length + 60)
            found[name] = parse_wrk(text)
            if proc.returncode != 0:
                found[name]["failed"] = text
        return found

    samples = []
    first = seconds // 2
    steady = phase(first, lambda t: samples.append((t, sum(rss_kib(p) for p in server.workers()))))

    rotations = 0

    def rotate(t):
        nonlocal rotations
        if t < (rotations + 1) * ROTATION_SECONDS:
            return
        rotations += 1
        new_dir = f"{keys}/{server.name}-rotation{rotations}"
        os.makedirs(new_dir)
        subprocess.run([drelokey, "generate", "-p", new_dir + "/", "ABC"], check=True,
                       capture_output=True)
        readable_by_server(new_dir, directory=True)
        readable_by_server(f"{new_dir}/ABC.des")
        site.load_dirs = [new_dir, "current"] if rotations % 2 else ["current", new_dir]
        configure()
        server.reload()

    rotating = phase(seconds - first, rotate)
    site.load_dirs = ["current"]

    failures = []
    for title, streams in (("steady", steady), ("rotating keys", rotating)):
        out.write(f"  {title}:\n")
        for name, s in streams.items():
            if "failed" in s:
                failures.append(f"wrk ({name}) failed: {s['failed']}")
            rate = s["requests"] / s["seconds"] if s["seconds"] else 0
            codes = ", ".join(f"{c}: {n}" for c, n in sorted(s["counts"].items()))
            errs = ", ".join(f"{k} {v}" for k, v in s["errors"].items() if v) or "none"
            out.write(f"    {name:<8} {s['requests']} requests ({rate:.0f}/s); answers {codes}; "
                      f"socket errors {errs}\n")
        ok_valid = streams["valid"]["counts"].get(200, 0)
        refused_valid = sum(n for c, n in streams["valid"]["counts"].items() if c != 200)
        passed_hostile = streams["hostile"]["counts"].get(200, 0)
        errors_5xx = sum(n for st in streams.values() for c, n in st["counts"].items() if c >= 500)
        if ok_valid == 0:
            failures.append(f"{title}: no valid request passed")
        if refused_valid:
            failures.append(f"{title}: {refused_valid} valid requests refused")
        if passed_hostile:
            failures.append(f"{title}: {passed_hostile} hostile requests passed")
        if errors_5xx:
            failures.append(f"{title}: {errors_5xx} answers 5xx")
    # Without reloads no connection of the valid stream may break (the
    # hostile one's 414 answers close theirs); a reload closes idle
    # keep-alive connections, and a request sent on one just then is lost.
    dropped = sum(steady["valid"]["errors"].values())
    if dropped:
        failures.append(f"steady: {dropped} socket errors on the valid stream")
    crashes = server.crashes()
    if crashes:
        failures.append("workers died:\n" + "\n".join(crashes[:10]))
    out.write(f"  {rotations} key rotations with a reload; worker crashes: {len(crashes)}\n")

    warm = [kib for t, kib in samples if t >= first / 4]
    if len(warm) >= 2:
        growth = max(warm) - warm[0]
        out.write(f"  worker memory (first half): {warm[0]} KiB after warming up, "
                  f"at most {max(warm)} KiB, {len(warm)} samples; growth {growth} KiB\n")
        if growth > MEMORY_SLACK_KIB:
            failures.append(f"worker memory grew by {growth} KiB")
    else:
        failures.append("too few memory samples")
    return failures
