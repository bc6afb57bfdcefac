"""The shared conformance vectors (tests/vectors/tokens.json) through the
servers: every decode case that a request can carry gets a location with
its options, and the server's answer must be the case's outcome.

Left out, and counted: cases with a clock of their own ("now": a server
reads the system's), cases whose outcome is an argument error (options a
server refuses when it reads its configuration), and tokens holding a byte
a request line cannot carry as it is.
"""

import json
import os
import shutil

from edge_servers import readable_by_server
from edge_sites import Check
from request_table import differences, escape_controls, send

KIND_WORDS = {"invalid token": "invalid", "expired": "expired", "key": "key"}


def _carried(token):
    return all(0x21 <= ord(c) <= 0x7E and c != "#" for c in token)


def load_cases(vectors_dir, work):
    """(locations, cases, skipped): the locations as (name, Check), each
    case as (location, case), and the count of cases left out by cause."""
    with open(os.path.join(vectors_dir, "tokens.json")) as f:
        data = json.load(f)
    if data.get("format") != 1:
        raise ValueError("unknown tokens.json format")
    copy = os.path.join(work, "vectors")
    for folder in ("keys", "keys-next", "ring"):
        shutil.copytree(os.path.join(vectors_dir, folder), os.path.join(copy, folder))
    for top, dirs, files in os.walk(copy):
        readable_by_server(top, directory=True)
        for name in files:
            readable_by_server(os.path.join(top, name))

    locations, cases, names = [], [], {}
    skipped = {"own clock": 0, "argument error": 0, "not carried by a request line": 0}
    for case in data["decode"]:
        i, expect = case["input"], case["expect"]
        if "now" in i:
            skipped["own clock"] += 1
            continue
        if expect.get("error", {}).get("kind") == "argument":
            skipped["argument error"] += 1
            continue
        if not _carried(i["token"]):
            skipped["not carried by a request line"] += 1
            continue
        check = Check(
            "",
            key_dirs=[os.path.join(copy, d) for d in i.get("key_dirs", [])],
            key_ring=os.path.join(copy, i["key_ring"]) if "key_ring" in i else None,
            modes=i.get("modes", [1]),
            require_expiry=i.get("require_expiry", False),
            leeway=i.get("leeway", 0),
            max_lifetime=i.get("max_lifetime"),
            require_integrity=i.get("require_integrity", False))
        key = repr(check)
        if key not in names:
            names[key] = f"vec{len(names)}"
            check.name = names[key]
            locations.append((check.name, check))
        cases.append((names[key], case))
    return locations, cases, skipped


def run_vectors(server, port, cases):
    """The failures as (case name, problems)."""
    failures = []
    for location, case in cases:
        expect = case["expect"]
        answer = send(port, f"/{location}/?{case['input']['token']}")
        if "error" in expect:
            word = KIND_WORDS[expect["error"]["kind"]]
            status = 410 if word == "expired" else 403
            problems = [] if answer.status == status else [f"status {answer.status}, want {status}"]
            problems += differences({"x-drelo-status": word,
                                     "x-drelo-reason": expect["error"]["reason"]}, answer.headers)
        elif answer.status != 200 or answer.echoed() is None:
            problems = [f"status {answer.status}, not the backend's 200"]
        else:
            want = {
                "x-drelo-status": "ok",
                "x-drelo-query": escape_controls(expect["query"].encode()).decode("latin-1"),
                "x-drelo-mode": str(expect["mode"]),
                "x-drelo-integrity": expect["integrity"],
                "x-drelo-key-index": "" if expect["key_index"] is None else str(expect["key_index"]),
                "x-drelo-key-stage": expect["key_stage"] or "",
                "x-drelo-expires": "" if expect["expires_at"] is None else str(expect["expires_at"]),
            }
            problems = differences(want, answer.echoed())
        if problems:
            failures.append((case["name"], problems))
    return failures
