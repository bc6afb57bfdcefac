#!/usr/bin/env python3
"""Tokens crossing between the Java and C# bindings (their runners in
tests/cross/runners/) and drelode: each runner encodes the same requests
(modes 0, 1 and 3, with and without a lifetime, tagged and untagged); the
tokens must be equal byte for byte, every token must open through every
runner to the same answer, and drelode must open the untagged ones.

    DRELO_BUILD=build/jvm-dotnet python3 tests/cross/jvm_dotnet_check.py

Run from the repository root; prints one line per check and a summary."""
import json
import os
import subprocess
import sys

RUNNERS = ["java", "csharp"]
NOW = 1767225600
QUERIES = ["PID=ABC1234&N=12", "PID=XYZ0001&NAME=J\u00fcrgen M\u00fcller&NOTE=a+b c&E=\U0001f600",
           "PID=ABC1234&LONG=" + "0123456789" * 40]


def requests():
    for q in QUERIES:
        for mode in (0, 1, 3):
            yield {"op": "encode", "query": q, "mode": mode, "key_dir": "examples/keys"}
            if mode != 3:
                yield {"op": "encode", "query": q, "mode": mode, "key_dir": "examples/keys", "integrity": True}
                yield {"op": "encode", "query": q, "mode": mode, "key_dir": "examples/keys",
                       "lifetime": 600, "now": NOW}


def run(name, lines):
    proc = subprocess.run([os.path.join("tests", "cross", "runners", name)],
                          input="".join(json.dumps(r) + "\n" for r in lines), capture_output=True,
                          text=True, timeout=300)
    if proc.returncode != 0:
        sys.exit(f"{name} runner failed: {proc.stderr}")
    return [json.loads(line) for line in proc.stdout.splitlines()]


def main():
    encodes = list(requests())
    tokens = {name: run(name, encodes) for name in RUNNERS}
    failed = 0
    passed = 0
    for i, req in enumerate(encodes):
        got = {name: tokens[name][i] for name in RUNNERS}
        if len({json.dumps(v) for v in got.values()}) != 1 or "token" not in got["java"]:
            print(f"FAIL encode {req}: {got}")
            failed += 1
        else:
            passed += 1
    decodes = []
    for i, req in enumerate(encodes):
        if "token" not in tokens["java"][i]:
            continue
        decodes.append({"op": "decode", "token": tokens["java"][i]["token"], "key_dirs": ["examples/keys"],
                        "modes": [0, 1, 3], "now": NOW + 60,
                        "require_integrity": bool(req.get("integrity") or req.get("lifetime"))})
    answers = {name: run(name, decodes) for name in RUNNERS}
    for i, (req, dec) in enumerate(zip([r for j, r in enumerate(encodes) if "token" in tokens["java"][j]], decodes)):
        got = {name: answers[name][i] for name in RUNNERS}
        want = req["query"].rstrip(" ") + (f"&EXP={NOW + 600}" if req.get("lifetime") else "")
        if len({json.dumps(v) for v in got.values()}) != 1 or got["java"].get("query") != want:
            print(f"FAIL decode of {req}: {got}, want {want!r}")
            failed += 1
        else:
            passed += 1
        if req["mode"] == 1 and not req.get("integrity") and not req.get("lifetime"):
            drelode = os.path.join(os.environ["DRELO_BUILD"], "tool", "drelode")
            out = subprocess.run([drelode, "-d", "-p", "examples/keys/", "-s", dec["token"]],
                                 capture_output=True, timeout=60)
            if out.returncode != 0 or out.stdout.decode("utf-8") != want:
                print(f"FAIL drelode -d of {req}: {out.returncode} {out.stdout!r}")
                failed += 1
            else:
                passed += 1
    print(f"jvm-dotnet cross: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
