"""The request table: each kind of token sent to every check (edge_sites),
with the outcome each must give.

A cell is what the server must answer:
  ok   200 from the backend, which got the results: status "ok", the query
       string, mode, integrity, key index and stage, EXP and two parameters
  inv  403, X-Drelo-Status "invalid"      key  403, X-Drelo-Status "key"
  exp  410, X-Drelo-Status "expired"      414  the server's own refusal of
                                               a request line too long
  off  200 from the backend, no results (the module is off there)
  -    not sent (the check does not exist on that server)
In the "report" column (drelo_reject off) every answer is 200 from the
backend and the cell says which status the backend got; in "errpage" a
refusal shows the partner's page for its code; in "header" the token comes
in the X-Drelo-Token header (a request header too large is nginx's 400).
"""

import http.client
import json
import time
from dataclasses import dataclass
from typing import Optional

from edge_sites import CHECKS, ERROR_PAGES

COLUMNS = [c.name for c in CHECKS]

# --------------------------------------------------------------- the table
#                 basic rotation ring strict integrity inherit modes report errpage header off
TABLE = """
valid             ok    ok     ok    inv    inv      inv     ok    ok     ok      ok    off
tagged            ok    ok     ok    inv    ok       ok      ok    ok     ok      ok    off
lifetime          ok    ok     ok    ok     ok       ok      ok    ok     ok      ok    off
expired           exp   exp    exp   exp    exp      exp     exp   exp    exp     exp   off
in_leeway         exp   exp    exp   ok     exp      exp     exp   exp    exp     exp   off
too_far           ok    ok     ok    inv    ok       ok      ok    ok     ok      ok    off
tampered          inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
wrong_mode        inv   inv    inv   inv    inv      inv     ok    inv    inv     inv   off
rotated           inv   ok     ok    ok     inv      inv     inv   inv    inv     inv   off
staged            inv   inv    ok    inv    inv      inv     inv   inv    inv     inv   off
unknown_pid       key   key    key   key    key      key     key   key    key     key   off
oversized         inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
bad_escape        inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
nul_byte          inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
duplicated_data   inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
duplicated_pid    inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
empty             inv   inv    inv   inv    inv      inv     inv   inv    inv     inv   off
control_bytes     ok    ok     ok    inv    inv      inv     ok    ok     ok      ok    off
beyond_limit      414   414    414   414    414      414     414   414    414     400   414
"""

WORDS = {"ok": "ok", "inv": "invalid", "exp": "expired", "key": "key"}
QUERY = "PID=ABC1234&ORDER=1001&AMOUNT=99.50&note=caf%C3%A9"
CONTROL_QUERY = "PID=ABC1234&ORDER=1002&note=a\r\nX-Injected: 1"


@dataclass
class Token:
    text: Optional[str]  # None: no token at all
    query: bytes = b""  # what an opened token gives
    mode: int = 1
    tag: bool = False
    key: Optional[str] = "current"  # the key directory it was made under
    expires: int = 0


def escape_controls(data):
    return b"".join(b"%%%02X" % c if c < 0x20 or c == 0x7F else bytes([c]) for c in data)


def make_tokens(tool, keys):
    """Every row's token, made now."""
    now = int(time.time())
    cur = f"{keys}/current"
    q = QUERY.encode()
    t = {}
    t["valid"] = Token(tool.encode(QUERY, cur), q)
    t["tagged"] = Token(tool.encode(QUERY, cur, tag=True), q, tag=True)
    t["lifetime"] = Token(tool.encode(QUERY, cur, lifetime=600, now=now),
                          q + b"&EXP=%d" % (now + 600), tag=True, expires=now + 600)
    t["expired"] = Token(tool.encode(QUERY, cur, lifetime=60, now=now - 3600), tag=True,
                         expires=now - 3540)
    t["in_leeway"] = Token(tool.encode(QUERY, cur, lifetime=0, now=now - 10),
                           q + b"&EXP=%d" % (now - 10), tag=True, expires=now - 10)
    t["too_far"] = Token(tool.encode(QUERY, cur, lifetime=3 * 86400, now=now),
                         q + b"&EXP=%d" % (now + 3 * 86400), tag=True, expires=now + 3 * 86400)
    valid = t["valid"].text
    data = valid[valid.index("&DATA=") + 6:]
    middle = len(valid) - len(data) // 2
    flipped = "B" if valid[middle] != "B" else "C"
    t["tampered"] = Token(valid[:middle] + flipped + valid[middle + 1:])
    t["wrong_mode"] = Token(tool.encode(QUERY, mode=0), q, mode=0, key=None)
    t["rotated"] = Token(tool.encode(QUERY, f"{keys}/previous", lifetime=600, now=now),
                         q + b"&EXP=%d" % (now + 600), tag=True, key="previous",
                         expires=now + 600)
    t["staged"] = Token(tool.encode(QUERY, f"{keys}/ring/next", lifetime=600, now=now),
                        q + b"&EXP=%d" % (now + 600), tag=True, key="staged", expires=now + 600)
    t["unknown_pid"] = Token(tool.encode("PID=QQQ0001&ORDER=1", f"{keys}/unknown-pid"))
    t["oversized"] = Token(valid + "A" * 6000)
    t["bad_escape"] = Token(valid[:middle] + "%G1" + valid[middle:])
    t["nul_byte"] = Token(valid[:middle] + "%00" + valid[middle:])
    t["duplicated_data"] = Token(valid + "&DATA=" + data)
    t["duplicated_pid"] = Token("PID=ABC1234&" + valid)
    t["empty"] = Token(None)
    t["control_bytes"] = Token(tool.encode(CONTROL_QUERY, cur), CONTROL_QUERY.encode())
    t["beyond_limit"] = Token(valid + "A" * 20000)
    return t


def parse_table():
    rows = []
    for line in TABLE.strip().splitlines():
        name, *cells = line.split()
        assert len(cells) == len(COLUMNS), name
        rows.append((name, dict(zip(COLUMNS, cells))))
    return rows


# --------------------------------------------------------------- requests

@dataclass
class Answer:
    status: int
    headers: dict  # response headers, lower-case names
    body: bytes

    def echoed(self):
        """The request headers the backend got (lower-case names), or None."""
        try:
            got = json.loads(self.body)
        except ValueError:
            return None
        return {k.lower(): v for k, v in got.get("headers", [])}


def send(port, path, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
    try:
        conn.request("GET", path, headers=headers or {})
        resp = conn.getresponse()
        body = resp.read()
        return Answer(resp.status, {k.lower(): v for k, v in resp.getheaders()}, body)
    finally:
        conn.close()


def request_for(check, token):
    path = f"/{check.name}/page"
    if check.token_header:
        return path, ({"X-Drelo-Token": token.text} if token.text is not None else {})
    return (path + "?" + token.text if token.text is not None else path), {}


def expected_results(check, token):
    """The X-Drelo-* headers the backend must get for an opened token."""
    index, stage = check.key_index(token.key) if token.key else (None, None)
    want = {
        "x-drelo-status": "ok",
        "x-drelo-query": escape_controls(token.query).decode("latin-1"),
        "x-drelo-mode": str(token.mode),
        "x-drelo-integrity": "verified" if token.tag else "none",
        "x-drelo-expires": str(token.expires) if token.expires else "",
        "x-drelo-reason": "none",
    }
    if index is not None:
        want["x-drelo-key-index"] = str(index)
        want["x-drelo-key-stage"] = stage
    params = dict(p.split("=", 1) for p in want["x-drelo-query"].split("&") if "=" in p)
    want["x-drelo-arg-order"] = params.get("ORDER", "")
    want["x-drelo-arg-note"] = params.get("note", "")
    return want


def differences(want, got):
    return [f"{k}: want {v!r}, got {got.get(k, '')!r}" for k, v in want.items()
            if got.get(k, "") != v]


def judge(check, token, cell, answer):
    """The problems of one answer; empty when it is as the cell says."""
    if cell == "off":
        echoed = answer.echoed() if answer.status == 200 else None
        if echoed is None:
            return [f"status {answer.status}, not the backend's 200"]
        return differences({"x-drelo-status": "", "x-drelo-query": ""}, echoed)
    if cell.isdigit():
        return [] if answer.status == int(cell) else [f"status {answer.status}, want {cell}"]
    word = WORDS[cell]
    if cell == "ok" or not check.reject:
        echoed = answer.echoed() if answer.status == 200 else None
        if echoed is None:
            return [f"status {answer.status}, not the backend's 200"]
        if cell == "ok":
            problems = differences(expected_results(check, token), echoed)
            if "x-injected" in echoed:
                problems.append("a control byte ended a header line")
            return problems
        want = {"x-drelo-status": word, "x-drelo-query": ""}
        if cell == "exp":
            want["x-drelo-expires"] = str(token.expires)
        return differences(want, echoed)
    status = 410 if cell == "exp" else 403
    problems = [] if answer.status == status else [f"status {answer.status}, want {status}"]
    problems += differences({"x-drelo-status": word}, answer.headers)
    if answer.headers.get("x-drelo-reason", "none") in ("", "none"):
        problems.append(f"no reason: {answer.headers.get('x-drelo-reason')!r}")
    if check.error_pages and answer.body.decode(errors="replace") != ERROR_PAGES[status]:
        problems.append(f"body {answer.body[:60]!r}, not the {status} page")
    return problems


def run_table(server, tokens, out):
    """Sends every row to every check of server; prints the grid to out and
    returns the failures as (row, column, problems) and the cells sent."""
    checks = {c.name: c for c in CHECKS}
    failures = []
    sent = 0
    width = max(len(c) for c in COLUMNS) + 1
    out.write(f"{server.name:<16}" + "".join(f"{c:<{width}}" for c in COLUMNS) + "\n")
    for name, cells in parse_table():
        line = f"{name:<16}"
        for column in COLUMNS:
            check = checks[column]
            if check.nginx_only and server.name != "nginx":
                line += f"{'-':<{width}}"
                continue
            path, headers = request_for(check, tokens[name])
            sent += 1
            try:
                problems = judge(check, tokens[name], cells[column],
                                 send(server.port, path, headers))
            except (OSError, http.client.HTTPException) as e:
                problems = [f"request failed: {e!r}"]
            mark = cells[column] if not problems else cells[column] + "!"
            line += f"{mark:<{width}}"
            if problems:
                failures.append((name, column, problems))
        out.write(line + "\n")
    return failures, sent
