#!/usr/bin/env python3
"""The cross-implementation matrix: every runner in tests/cross/runners/
makes the tokens of a fixed set of encode cases, and every token opens in
every other runner with the same query string, mode, integrity and EXP.

    tests/cross/matrix.py [--build DIR] [--require NAME,...] [--only NAME,...]

A runner is an executable file in runners/ (or a NAME.cmd file holding one
command line, run through sh -c); every runner is started from the
repository root with DRELO_BUILD naming the build tree (--build, default
build/bindings).  A runner whose toolchain is missing (a "cross-needs:"
path or command in its file that does not exist, or a process that ends
without answering) is left out with a note, unless --require names it.
A "cross-tag-blind" runner (drelode) knows nothing of the integrity tag:
it is given the untagged cases to encode, and a tagged token must open in
it as the query string followed by "&MAC=<32 hex digits>".

Prints the matrix (rows: the runner that made the tokens, columns: the one
that opened them) and exits 1 on any disagreement: two runners making
different tokens for one case, a token that does not open as expected, a
tampered token that opens.
"""
import argparse
import json
import os
import re
import selectors
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RUNNERS = Path(__file__).resolve().parent / "runners"
KEYS = "examples/keys"
NOW = 1767225600  # 2026-01-01 00:00:00 UTC
LIFETIME = 600
ANSWER_SECONDS = 60

QUERIES = [
    "PID=ABC1234&N=12",
    "PID=XYZ0001&NAME=Zoë Ørsted&NOTE=a b+c&SUM=1%2B1&LF=one\ntwo",
    "PID=ABC1234&" + "&".join(f"ITEM{i}=v{i * 7}" for i in range(30)),
]
# (mode, integrity, lifetime) of each case; mode 3 carries no tag.
KINDS = [(0, False, False), (1, False, False), (3, False, False), (0, True, False),
         (1, True, False), (0, False, True), (1, False, True)]


def encode_cases():
    cases = []
    for number, query in enumerate(QUERIES):
        for mode, integrity, lifetime in KINDS:
            request = {"op": "encode", "query": query, "mode": mode,
                       "key_dir": KEYS if mode != 3 else None, "integrity": integrity,
                       "lifetime": LIFETIME if lifetime else None, "now": NOW}
            name = f"q{number} mode {mode}" + (" tagged" if integrity else "") + (
                " lifetime" if lifetime else "")
            cases.append((name, request))
    return cases


def tagged(request):
    return bool(request["integrity"] or request["lifetime"] is not None)


def expected_opening(request):
    """What decoding the token of an encode request gives."""
    query = request["query"]
    if request["lifetime"] is not None:
        query += f"&EXP={NOW + LIFETIME}"
    return {"query": query, "mode": request["mode"],
            "integrity": "verified" if tagged(request) else "none",
            "expires_at": NOW + LIFETIME if request["lifetime"] is not None else None}


def tampered(token):
    """The token with one character near the end of its DATA changed."""
    at = len(token) - 2
    while at > 0 and not token[at].isalnum():
        at -= 1
    return token[:at] + ("B" if token[at] == "A" else "A") + token[at + 1:]


class Runner:
    def __init__(self, path: Path, build: Path):
        self.path = path
        self.name = path.name[:-4] if path.suffix == ".cmd" else path.name
        text = path.read_text(encoding="utf-8", errors="replace")
        self.tag_blind = "cross-tag-blind" in text
        self.needs = [need for line in text.splitlines()
                      for need in re.findall(r"cross-needs:\s*(.*)", line)]
        self.command = (["sh", "-c", text.strip().splitlines()[0]] if path.suffix == ".cmd"
                        else [str(path)])
        self.env = dict(os.environ, DRELO_BUILD=str(build))
        self.process = None
        self.missing = None

    def missing_toolchain(self):
        """What the runner needs and cannot find, or None."""
        for need in self.needs:
            for word in shlex.split(need):
                path = expand(word, self.env)
                found = (Path(ROOT, path).exists() if "/" in path else shutil.which(path))
                if not found:
                    return f"{word} -> {path} not found"
        return None

    def start(self):
        self.missing = self.missing_toolchain()
        if self.missing:
            return False
        self.process = subprocess.Popen(self.command, cwd=ROOT, env=self.env, text=True,
                                        encoding="utf-8", stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        probe = self.ask({"op": "decode", "token": "", "modes": [0, 1, 3]})
        if probe is None:
            self.missing = "no answer: " + self.stop()
            return False
        return True

    def ask(self, request):
        """The runner's answer to one request; None when it gives none."""
        if self.process is None or self.process.poll() is not None:
            return None
        try:
            self.process.stdin.write(json.dumps(request, ensure_ascii=False) + "\n")
            self.process.stdin.flush()
        except OSError:
            return None
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + ANSWER_SECONDS
        while time.monotonic() < deadline:
            if selector.select(timeout=deadline - time.monotonic()):
                line = self.process.stdout.readline()
                selector.close()
                if not line:
                    return None
                try:
                    return json.loads(line)
                except ValueError:
                    return {"error": "unreadable answer", "detail": line[:200]}
        selector.close()
        return None

    def stop(self):
        """Ends the runner; returns the end of what it wrote on stderr."""
        if self.process is None:
            return ""
        process, self.process = self.process, None
        try:
            _, err = process.communicate(timeout=10)
        except (subprocess.TimeoutExpired, OSError, ValueError):
            process.kill()
            _, err = process.communicate()
        return (err or "").strip()[-300:]


def expand(word, env):
    """${NAME}, ${NAME:-default} and $NAME in a cross-needs word."""
    def value(match):
        name, default = match.group(1) or match.group(3), match.group(2)
        got = env.get(name, "")
        return got if got else expand(default or "", env)
    return re.sub(r"\$\{(\w+)(?::-([^}]*))?\}|\$(\w+)", value, word)


def agrees(opened, want, decoder):
    """Whether a decode answer is what the token's encode request gives."""
    if "error" in opened:
        return False
    if decoder.tag_blind:
        if want["integrity"] == "verified":
            return (opened.get("mode") == want["mode"] and re.fullmatch(
                re.escape(want["query"]) + r"&MAC=[0-9a-f]{32}", opened.get("query", ""),
                re.S) is not None)
        return (opened.get("query"), opened.get("mode")) == (want["query"], want["mode"])
    return all(opened.get(k) == v for k, v in want.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.environ.get("DRELO_BUILD", "build/bindings"))
    parser.add_argument("--require", default="", help="runners that must take part")
    parser.add_argument("--only", default="", help="take only these runners")
    args = parser.parse_args()
    build = (ROOT / args.build).resolve()
    required = {n for n in args.require.split(",") if n}
    only = {n for n in args.only.split(",") if n}

    runners = []
    for path in sorted(RUNNERS.iterdir()):
        if path.is_file() and (path.suffix == ".cmd" or os.access(path, os.X_OK)):
            runner = Runner(path, build)
            if not only or runner.name in only:
                runners.append(runner)
    failures = []
    taking = []
    for runner in runners:
        if runner.start():
            taking.append(runner)
        else:
            print(f"{runner.name}: left out ({runner.missing})")
            if runner.name in required:
                failures.append(f"{runner.name} is required but cannot run")
    for name in sorted(required - {r.name for r in runners}):
        failures.append(f"{name} is required but has no runner in {RUNNERS}")

    try:
        cases = encode_cases()
        # Every runner makes the token of every case it can; they must agree.
        tokens = {}  # (case name, runner name) -> token
        for name, request in cases:
            made = {}
            for runner in taking:
                if runner.tag_blind and tagged(request):
                    continue
                answer = runner.ask(request)
                if answer is None or "token" not in answer:
                    failures.append(f"{runner.name} could not encode {name}: {answer}")
                    continue
                made[runner.name] = answer["token"]
                tokens[name, runner.name] = answer["token"]
            if len(set(made.values())) > 1:
                failures.append(f"{name}: different tokens: {made}")

        # Every token in every other runner, and a tampered copy of it.
        cells = {}
        for name, request in cases:
            want = expected_opening(request)
            for maker in taking:
                token = tokens.get((name, maker.name))
                if token is None:
                    continue
                for opener in taking:
                    if opener is maker:
                        continue
                    decode = {"op": "decode", "token": token, "key_dirs": [KEYS],
                              "modes": [0, 1, 3], "now": NOW,
                              "require_integrity": tagged(request)}
                    opened = opener.ask(decode) or {"error": "no answer"}
                    cell = cells.setdefault((maker.name, opener.name), [0, 0])
                    cell[1] += 1
                    if agrees(opened, want, opener):
                        cell[0] += 1
                    else:
                        failures.append(f"{name}: made by {maker.name}, opened by {opener.name}:"
                                        f" {opened}, expected {want}")
                    if request["mode"] == 3:
                        continue  # a plain token: anyone may change it
                    refused = opener.ask(dict(decode, token=tampered(token))) or {}
                    cell[1] += 1
                    if refused.get("error") == "invalid token":
                        cell[0] += 1
                    else:
                        failures.append(f"{name}: made by {maker.name}, tampered, opened by "
                                        f"{opener.name}: {refused}")
    finally:
        for runner in taking:
            runner.stop()

    names = [r.name for r in taking]
    width = max([len(n) for n in names] + [12]) + 2
    print(f"{len(cases)} encode cases; each token opened and a tampered copy refused"
          " by every other runner (agreeing / asked)")
    print("made by \\ opened by".ljust(width + 8) + "".join(n.rjust(width) for n in names))
    for maker in names:
        row = maker.ljust(width + 8)
        for opener in names:
            good, asked = cells.get((maker, opener), (0, 0))
            row += ("-" if maker == opener else f"{good}/{asked}").rjust(width)
        print(row)
    if failures:
        print(f"\n{len(failures)} disagreements:")
        for failure in failures[:50]:
            print("  " + failure)
        return 1
    if len(taking) < 2:
        print("fewer than two runners: nothing crossed")
        return 1
    print("every runner agrees")
    return 0


if __name__ == "__main__":
    sys.exit(main())
