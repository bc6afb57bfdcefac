#!/usr/bin/env python3
"""Tokens across the runners named on the command line (tests/cross/runners/
NAME, started from the repository root with DRELO_BUILD set, as the matrix
driver starts them): every runner encodes the same requests and must give
the same answers, and every token is decoded through every runner, which
must agree as well.  A small version of the matrix, for the runners a stage
has built.

    DRELO_BUILD=build/go-ruby tests/cross/check_runners.py go ruby [capi]

With DRELODE set to a drelode program, the untagged tokens (no lifetime,
no tag) must also be what drelode makes of the same query, and drelode
must open every one of them to what the runners open it to.
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOW = 1767225600
KEYS = os.path.join(ROOT, "tests", "vectors", "keys")
NEXT = os.path.join(ROOT, "tests", "vectors", "keys-next")
RING = os.path.join(ROOT, "tests", "vectors", "ring")
QUERIES = [
    "PID=ABC1234&N=12",
    "PID=ABC1234&ITEM=Blue T-shirt, size M&NOTE=1+1 free, 50% off/today&CITY=Köln",
    "PID=XYZ9&A=&B==&C=%41\nline two  ",
    "PID=ABC1234&" + "L=" + "x" * 3000,
]


def encode_requests():
    for query in QUERIES:
        for mode in (0, 1, 3):
            yield {"op": "encode", "query": query, "mode": mode, "key_dir": KEYS}
            if mode != 3:
                yield {"op": "encode", "query": query, "mode": mode, "key_dir": KEYS, "integrity": True}
                yield {"op": "encode", "query": query, "mode": mode, "key_dir": KEYS,
                       "lifetime": 600, "now": NOW}
        yield {"op": "encode", "query": query, "mode": 1, "key_ring": RING}
    yield {"op": "encode", "query": "PID=ABC", "mode": 2, "key_dir": KEYS}
    yield {"op": "encode", "query": "N=1", "mode": 0}


def decode_requests(token):
    yield {"op": "decode", "token": token, "key_dirs": [KEYS], "modes": [0, 1, 3], "now": NOW}
    yield {"op": "decode", "token": token, "key_dirs": [NEXT, KEYS], "now": NOW + 601}
    yield {"op": "decode", "token": token, "key_ring": RING, "modes": [0, 1], "now": NOW,
           "require_integrity": True}
    yield {"op": "decode", "token": token, "modes": [0, 3], "require_expiry": True, "leeway": 5,
           "max_lifetime": 900, "now": NOW}
    yield {"op": "decode", "token": token[:-3] + "AAA", "key_dirs": [KEYS], "modes": [0, 1, 3], "now": NOW}


def run(name, requests):
    runner = os.path.join(ROOT, "tests", "cross", "runners", name)
    command = ["sh", "-c", open(runner + ".cmd").read().strip()] if os.path.exists(runner + ".cmd") \
        else [runner]
    text = "".join(json.dumps(r) + "\n" for r in requests)
    done = subprocess.run(command, cwd=ROOT, input=text, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"{name} runner failed: {done.stderr.strip()}")
    answers = [json.loads(line) for line in done.stdout.splitlines()]
    if len(answers) != len(requests):
        sys.exit(f"{name} runner gave {len(answers)} answers to {len(requests)} requests")
    return answers


def main():
    names = sys.argv[1:]
    if not names or "DRELO_BUILD" not in os.environ:
        sys.exit(__doc__)
    passed = failed = 0

    def compare(what, requests):
        nonlocal passed, failed
        answers = {name: run(name, requests) for name in names}
        for i, request in enumerate(requests):
            got = {name: answers[name][i] for name in names}
            if all(a == got[names[0]] for a in got.values()):
                passed += 1
            else:
                failed += 1
                print(f"{what} {json.dumps(request)[:160]}:")
                for name, answer in got.items():
                    print(f"  {name}: {json.dumps(answer)[:200]}")
        return answers[names[0]]

    encodes = list(encode_requests())
    encoded = compare("encode", encodes)
    tokens = [a["token"] for a in encoded if "token" in a]
    compare("decode", [r for t in tokens for r in decode_requests(t)])
    drelode = os.environ.get("DRELODE")
    if drelode:
        for request, answer in zip(encodes, encoded):
            if ("token" not in answer or request.get("integrity") or "lifetime" in request
                    or "key_dir" not in request):
                continue
            made = subprocess.run([drelode, "-c", str(request["mode"]), "-p", request["key_dir"],
                                   "-s", request["query"]], capture_output=True, timeout=60)
            opened = subprocess.run([drelode, "-d", "-p", request["key_dir"], "-s", answer["token"]],
                                    capture_output=True, timeout=60)
            back = run(names[0], [{"op": "decode", "token": answer["token"], "key_dirs": [KEYS],
                                   "modes": [0, 1, 3]}])[0]
            if made.stdout.decode("utf-8", "surrogateescape") == answer["token"] and \
                    opened.stdout.decode("utf-8", "surrogateescape") == back.get("query"):
                passed += 1
            else:
                failed += 1
                print(f"drelode {json.dumps(request)[:160]}:\n  made {made.stdout[:120]!r}"
                      f" opened {opened.stdout[:120]!r}\n  runners {answer['token'][:120]!r}"
                      f" opened {str(back.get('query'))[:120]!r}")
    print(f"runners {' '.join(names)}: {len(tokens)} tokens")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
