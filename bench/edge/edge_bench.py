#!/usr/bin/env python3
"""The cost of a token check in the web server, measured side by side.

One nginx (one worker) and one Apache httpd (mpm_event, one process with
twice as many threads as connections: with no idle thread it closes
keep-alive connections) on 127.0.0.1 serve the same small static file (3 bytes) under:

  B  /b/  no check
  S  /s/  nginx only: secure_link with an MD5 expression and an expiry
          (secure_link $arg_md5,$arg_expires; secure_link_md5
          "$secure_link_expires$uri secret"; 403 / 410 on failure)
  D  /d/  the module: a mode 1 token of a 300-byte query string
  T  /t/  the module, the token tagged and with a lifetime, under
          require_expiry and require_integrity (for information)

B, D and T get the same request line (the token as the query string); S
gets the 300-byte query string in clear with its expires and md5
parameters.  wrk (keep-alive, one thread, CONNECTIONS connections) runs
each for SECONDS, the rows of a server in turn, ROUNDS times; a ratio is
taken within each round (requests per second of one row over another's)
and the median of the rounds is printed, with every round's figure.

    bench/edge/edge_bench.py --nginx-module SO --apache-module SO
        --token-tool BIN --drelokey BIN [--rounds 5] [--seconds 4]
        [--connections 16]

bench/edge/run.sh builds what it needs and runs it.
"""

import argparse
import base64
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.join(HERE, "..", "..", "modules", "tests"))

from edge_servers import Apache, Nginx, readable_by_server  # noqa: E402
from tokens import TokenTool  # noqa: E402

SECRET = "secret"


def query_of(size):
    """A query string of exactly size bytes."""
    base = "PID=ABC1234&ORDER=20270101&AMOUNT=1299.50&CURRENCY=EUR&CUSTOMER=4711&ITEMS="
    filler = size - len(base)
    return base + ("SKU" + "0123456789" * 40)[:filler]


def nginx_site(www, keys):
    return f"""    server {{
        listen 127.0.0.1:PORT;
        root {www};
        location /b/ {{ }}
        location /s/ {{
            secure_link $arg_md5,$arg_expires;
            secure_link_md5 "$secure_link_expires$uri {SECRET}";
            if ($secure_link = "") {{ return 403; }}
            if ($secure_link = "0") {{ return 410; }}
        }}
        location /d/ {{
            drelo_key_dirs {keys};
        }}
        location /t/ {{
            drelo_key_dirs {keys};
            drelo_require_expiry on;
            drelo_require_integrity on;
        }}
    }}"""


def apache_site(www, keys):
    return f"""DocumentRoot {www}
<Directory {www}>
    Require all granted
</Directory>
<Location /d/>
    DreloToken on
    DreloKeyDirs {keys}
</Location>
<Location /t/>
    DreloToken on
    DreloKeyDirs {keys}
    DreloRequireExpiry on
    DreloRequireIntegrity on
</Location>
"""


def wrk(port, path, seconds, connections):
    done = subprocess.run(["wrk", "-t1", f"-c{connections}", f"-d{seconds}s",
                           f"http://127.0.0.1:{port}{path}"],
                          capture_output=True, text=True, check=True)
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", done.stdout).group(1))
    if "Non-2xx" in done.stdout:
        raise RuntimeError(f"{path[:40]}...: answers other than 200:\n{done.stdout}")
    return rate


def check_once(port, path):
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("GET", path)
    status = conn.getresponse().status
    conn.close()
    if status != 200:
        raise RuntimeError(f"{path[:40]}... answers {status}")


def measure(server, paths, rows, ratios, args):
    rates = {r: [] for r in rows}
    for _ in range(args.rounds):
        for r in rows:
            rates[r].append(wrk(server.port, paths[r], args.seconds, args.connections))
    print(f"\n{server.name}: requests per second, {args.rounds} rounds of {args.seconds} s, "
          f"{args.connections} connections")
    for r in rows:
        print(f"  {r}  median {statistics.median(rates[r]):9.0f}   rounds: "
              + " ".join(f"{x:.0f}" for x in rates[r]))
    results = []
    for a, b in ratios:
        per_round = [x / y for x, y in zip(rates[a], rates[b])]
        results.append((f"{a}/{b}", statistics.median(per_round), per_round))
        print(f"  {a}/{b}  median {statistics.median(per_round):.3f}   rounds: "
              + " ".join(f"{x:.3f}" for x in per_round))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--nginx-module", required=True)
    parser.add_argument("--apache-module", required=True)
    parser.add_argument("--token-tool", required=True)
    parser.add_argument("--drelokey", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=4)
    parser.add_argument("--connections", type=int, default=16)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="drelo-edge-bench.")
    os.chmod(work, 0o755)
    keys = os.path.join(work, "keys")
    www = os.path.join(work, "www")
    os.makedirs(keys)
    group = ["--group", "www-data"] if os.geteuid() == 0 else []
    subprocess.run([args.drelokey, "generate", *group, "-p", keys + "/", "ABC"], check=True,
                   capture_output=True)
    readable_by_server(keys, directory=True)
    for row in "bsdt":
        os.makedirs(os.path.join(www, row))
        with open(os.path.join(www, row, "ok.txt"), "w") as f:
            f.write("ok\n")
    for top, dirs, _ in os.walk(www):
        os.chmod(top, 0o755)

    tool = TokenTool(args.token_tool)
    query = query_of(300)
    token = tool.encode(query, keys)
    tagged = tool.encode(query, keys, lifetime=86400, now=int(time.time()))
    tool.close()
    expires = int(time.time()) + 86400
    md5 = base64.urlsafe_b64encode(
        hashlib.md5(f"{expires}/s/ok.txt {SECRET}".encode()).digest()).rstrip(b"=").decode()
    paths = {"B": f"/b/ok.txt?{token}", "S": f"/s/ok.txt?{query}&expires={expires}&md5={md5}",
             "D": f"/d/ok.txt?{token}", "T": f"/t/ok.txt?{tagged}"}
    print(f"query {len(query)} bytes, token {len(token)} bytes (tagged, with EXP: {len(tagged)})")

    servers = []
    try:
        nginx = Nginx(work, args.nginx_module)
        servers.append(nginx)
        nginx.write_config(nginx_site(www, keys).replace("PORT", str(nginx.port)),
                           log_level="error")
        nginx.start()
        apache = Apache(work, args.apache_module)
        servers.append(apache)
        apache.write_config(apache_site(www, keys), processes=(1, 1), threads=2 * args.connections,
                            log_level="error")
        apache.start()
        for r in "BSDT":
            check_once(nginx.port, paths[r])
        for r in "BDT":
            check_once(apache.port, paths[r])
        measure(nginx, paths, "BSDT", [("D", "S"), ("D", "B"), ("T", "S"), ("S", "B")], args)
        measure(apache, paths, "BDT", [("D", "B"), ("T", "B")], args)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
