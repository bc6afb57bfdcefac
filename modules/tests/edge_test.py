#!/usr/bin/env python3
"""The web server modules against Debian's nginx and apache2, end to end.

For each server, started with its own configuration in a work folder and
listening on 127.0.0.1 alone:
  1. the request table (request_table.py): every kind of token against
     every combination of directives, status and results;
  2. the shared vectors' decode cases (vectors.py);
  3. a 404's error page under a valid token; Apache: the results in a CGI
     program's environment; nginx: a named location after the check;
  4. a reload (nginx -s reload, apachectl graceful) that takes a new key
     directory list;
  5. the load and fault test (load_test.py), LOAD_SECONDS long;
  6. nothing of a decoded query string in the error log.
Prints "N passed, M failed" at the end (a check is a table cell, a vector
case, or one of the other steps) and exits 1 when anything failed.  The
servers and the backend are stopped on every exit.

    edge_test.py --nginx-module SO --apache-module SO --token-tool BIN
                 --drelokey BIN --vectors DIR --work DIR [--load-seconds N]
                 [--servers nginx,apache]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from edge_servers import Apache, Backend, Nginx, free_port, readable_by_server  # noqa: E402
from edge_sites import ERROR_PAGES, Site, apache_server, nginx_http  # noqa: E402
from load_test import run_load  # noqa: E402
from request_table import QUERY, make_tokens, run_table, send  # noqa: E402
from tokens import TokenTool  # noqa: E402
from vectors import load_cases, run_vectors  # noqa: E402

SAMPLE_KEYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                           "keys")


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def add(self, name, problems):
        if problems:
            self.failed.append(name)
            print(f"FAILED {name}:")
            for p in problems:
                print(f"    {p}")
        else:
            self.passed += 1


def prepare(work, drelokey):
    """The key directories, static files and CGI folder of the sites."""
    keys = os.path.join(work, "keys")
    www = os.path.join(work, "www")
    cgi = os.path.join(work, "cgi")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)
    group = ["--group", "www-data"] if os.geteuid() == 0 else []

    def generate(directory, key_id="ABC"):
        os.makedirs(directory, exist_ok=True)
        subprocess.run([drelokey, "generate", *group, "-p", directory + "/", key_id], check=True,
                       capture_output=True)

    def sample(directory, name):
        os.makedirs(directory, exist_ok=True)
        shutil.copy(os.path.join(SAMPLE_KEYS, name), os.path.join(directory, name))

    generate(f"{keys}/current")
    sample(f"{keys}/current", "XYZ.des")
    sample(f"{keys}/previous", "ABC.des")
    os.makedirs(f"{keys}/ring/current")
    shutil.copy(f"{keys}/current/ABC.des", f"{keys}/ring/current/ABC.des")
    generate(f"{keys}/ring/next")
    sample(f"{keys}/ring/previous", "ABC.des")
    generate(f"{keys}/fresh")
    generate(f"{keys}/unknown-pid", "QQQ")
    for top, dirs, files in os.walk(keys):
        readable_by_server(top, directory=True)
        for name in files:
            readable_by_server(os.path.join(top, name))

    for code, text in ERROR_PAGES.items():
        os.makedirs(f"{www}/errors", exist_ok=True)
        with open(f"{www}/errors/{code}.txt", "w") as f:
            f.write(text)
    os.makedirs(f"{www}/load", exist_ok=True)
    with open(f"{www}/load/ok.txt", "w") as f:
        f.write("ok\n")
    os.makedirs(cgi, exist_ok=True)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "echo_env.cgi"),
                f"{cgi}/echo_env.cgi")
    for d in (www, f"{www}/errors", f"{www}/load", cgi):
        os.chmod(d, 0o755)
    return keys, www, cgi


def poll(port, path, status, seconds=15):
    """Asks until the answer has status; returns whether it came."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if send(port, path).status == status:
            return True
        time.sleep(0.2)
    return False


def run_reload(server, site, configure, tool):
    current = tool.encode(QUERY, f"{site.keys}/current")
    fresh = tool.encode(QUERY, f"{site.keys}/fresh")
    problems = []
    if send(server.port, f"/reload/?{current}").status != 200:
        problems.append("before: the current key's token refused")
    if send(server.port, f"/reload/?{fresh}").status != 403:
        problems.append("before: a token of a key not yet listed accepted")
    site.reload_dirs = ["fresh"]
    configure()
    server.reload()
    if not poll(server.port, f"/reload/?{fresh}", 200):
        problems.append("after the reload the new key directory's token is still refused")
    if send(server.port, f"/reload/?{current}").status != 403:
        problems.append("after the reload a key directory no longer listed still opens tokens")
    site.reload_dirs = ["current"]
    configure()
    server.reload()
    if not poll(server.port, f"/reload/?{current}", 200):
        problems.append("the second reload did not bring the first list back")
    return problems


def run_error_pages(server, tokens):
    """A 404 under a valid token shows the site's page from a checked
    folder; under a bad token the request is refused before."""
    problems = []
    found = send(server.port, f"/missing/page?{tokens['valid'].text}")
    if found.status != 404 or found.body.decode(errors="replace") != ERROR_PAGES[404]:
        problems.append(f"valid token: {found.status} {found.body[:60]!r}, not the 404 page")
    refused = send(server.port, f"/missing/page?{tokens['tampered'].text}")
    if refused.status != 403:
        problems.append(f"tampered token: status {refused.status}, not 403")
    return problems


def run_named_location(server, tokens):
    """nginx: after the access phase's check, try_files hands the request to
    a named location without the module, which passes the results on."""
    problems = []
    passed = send(server.port, f"/named/page?{tokens['valid'].text}")
    echoed = passed.echoed() if passed.status == 200 else None
    if echoed is None:
        problems.append(f"valid token: status {passed.status}, not the backend's 200")
    else:
        want = {"x-drelo-status": "ok", "x-drelo-query": QUERY, "x-drelo-arg-order": "1001"}
        problems += [f"{k}: want {v!r}, got {echoed.get(k, '')!r}" for k, v in want.items()
                     if echoed.get(k, "") != v]
    refused = send(server.port, f"/named/page?{tokens['tampered'].text}")
    if refused.status != 403:
        problems.append(f"tampered token: status {refused.status}, not 403")
    return problems


def run_environment(server, tokens):
    """Apache: a CGI program's environment holds the results."""
    import json
    answer = send(server.port, f"/cgi/echo_env.cgi?{tokens['lifetime'].text}")
    if answer.status != 200:
        return [f"status {answer.status}"]
    env = json.loads(answer.body)
    token = tokens["lifetime"]
    want = {"DRELO_STATUS": "ok", "DRELO_QUERY": token.query.decode(), "DRELO_MODE": "1",
            "DRELO_INTEGRITY": "verified", "DRELO_KEY_INDEX": "0",
            "DRELO_EXPIRES": str(token.expires), "DRELO_ARG_ORDER": "1001",
            "DRELO_ARG_AMOUNT": "99.50", "DRELO_ARG_note": "caf%C3%A9",
            "DRELO_ARG_EXP": str(token.expires), "DRELO_REASON": "none"}
    problems = [f"{k}: want {v!r}, got {env.get(k)!r}" for k, v in want.items() if env.get(k) != v]
    refused = send(server.port, f"/cgi/echo_env.cgi?{tokens['tampered'].text}")
    if refused.status != 403:
        problems.append(f"a tampered token reached the CGI program (status {refused.status})")
    return problems


def run_server(server, site, tool, args, vector_cases, tally):
    def configure():
        if isinstance(server, Nginx):
            server.write_config(nginx_http(site, server.port, server.vectors_port))
        else:
            server.write_config(apache_server(site, server.port, server.vectors_port))

    configure()
    server.start()
    print(f"=== {server.name} on 127.0.0.1:{server.port} (vectors on :{server.vectors_port})")
    tokens = make_tokens(tool, site.keys)
    failures, sent = run_table(server, tokens, sys.stdout)
    for row, column, problems in failures:
        tally.add(f"{server.name} table {row} / {column}", problems)
    tally.passed += sent - len(failures)
    failures = run_vectors(server, server.vectors_port, vector_cases)
    print(f"{server.name}: {len(vector_cases) - len(failures)} of {len(vector_cases)} shared "
          "vector cases as tokens.json says")
    for name, problems in failures:
        tally.add(f"{server.name} vector {name!r}", problems)
    tally.passed += len(vector_cases) - len(failures)
    tally.add(f"{server.name} error page of a 404 under a valid token",
              run_error_pages(server, tokens))
    if isinstance(server, Apache):
        tally.add(f"{server.name} CGI environment", run_environment(server, tokens))
    else:
        tally.add(f"{server.name} named location after the check",
                  run_named_location(server, tokens))
    tally.add(f"{server.name} reload with a new key directory list",
              run_reload(server, site, configure, tool))
    if args.load_seconds > 0:
        tally.add(f"{server.name} load and faults",
                  run_load(server, site, configure, tool, args.drelokey, args.load_seconds,
                           args.work, sys.stdout))
    leaked = [line for line in open(server.error_log, errors="replace")
              if "ORDER=1001" in line or "caf%C3%A9" in line]
    tally.add(f"{server.name} error log holds no decoded query", leaked[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--nginx-module", required=True)
    parser.add_argument("--apache-module", required=True)
    parser.add_argument("--token-tool", required=True)
    parser.add_argument("--drelokey", required=True)
    parser.add_argument("--vectors", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--load-seconds", type=int, default=24)
    parser.add_argument("--servers", default="nginx,apache")
    args = parser.parse_args()
    for name in ("nginx_module", "apache_module", "token_tool", "drelokey", "vectors", "work"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    # A TERM or INT (the stage's timeout) ends the run through the finally
    # below, which stops the servers.
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: sys.exit(2))

    keys, www, cgi = prepare(args.work, args.drelokey)
    tally = Tally()
    tool = TokenTool(args.token_tool)
    backend = Backend(args.work)
    running = []
    try:
        vector_locations, vector_cases, skipped = load_cases(args.vectors, args.work)
        print(f"shared vectors: {len(vector_cases)} decode cases in {len(vector_locations)} "
              "locations; left out: " + ", ".join(f"{n} ({why})" for why, n in skipped.items()))
        for name in args.servers.split(","):
            cls = {"nginx": Nginx, "apache": Apache}[name]
            module = args.nginx_module if name == "nginx" else args.apache_module
            server = cls(args.work, module)
            server.vectors_port = free_port()
            running.append(server)
            site = Site(keys=keys, www=www, cgi=cgi, backend=backend.port,
                        vectors=vector_locations)
            run_server(server, site, tool, args, vector_cases, tally)
            server.stop()
    finally:
        for server in running:
            server.stop()
        backend.stop()
        tool.close()
    if tally.failed:
        print("failed: " + "; ".join(tally.failed))
    print(f"edge: {tally.passed} passed, {len(tally.failed)} failed")
    return 1 if tally.failed else 0


if __name__ == "__main__":
    sys.exit(main())
