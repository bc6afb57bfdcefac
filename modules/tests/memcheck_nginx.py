#!/usr/bin/env python3
"""nginx with the module under valgrind's memcheck: one process (no master,
no daemon) on 127.0.0.1 answers valid tokens, tokens with bit flips, cut
tokens, random bytes and a 6 KB token, through the query string and a
header; memcheck must report no error (a read or write out of bounds, a
use of uninitialised memory) and every answer must be 200 or 403.

    memcheck_nginx.py --nginx-module SO --token-tool BIN --drelokey BIN --work DIR
"""

import argparse
import http.client
import os
import random
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from edge_servers import AS_ROOT, SERVER_USER, free_port, readable_by_server, wait_for_port  # noqa
from load_test import url_text  # noqa: E402
from tokens import TokenTool  # noqa: E402

REQUESTS = 400


def stop(server):
    """Ends nginx (TERM, then QUIT: a signal that came while valgrind held
    it back is sometimes not seen) and returns its exit status."""
    for sig in (signal.SIGTERM, signal.SIGQUIT, signal.SIGTERM):
        if server.poll() is not None:
            break
        server.send_signal(sig)
        try:
            return server.wait(15)
        except subprocess.TimeoutExpired:
            print(f"nginx under valgrind still running 15 s after signal {sig.name}")
    if server.poll() is None:
        server.kill()
    return server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("--nginx-module", "--token-tool", "--drelokey", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    keys = os.path.join(work, "keys")
    os.makedirs(keys)
    os.chmod(work, 0o755)
    subprocess.run([args.drelokey, "generate", "-p", keys + "/", "ABC"], check=True,
                   capture_output=True)
    readable_by_server(keys, directory=True)
    readable_by_server(os.path.join(keys, "ABC.des"))
    port = free_port()
    user = f"user {SERVER_USER};" if AS_ROOT else ""
    with open(os.path.join(work, "nginx.conf"), "w") as f:
        f.write(f"""load_module {os.path.abspath(args.nginx_module)};
{user}
daemon off;
master_process off;
error_log {work}/error.log info;
pid {work}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {work}/t; proxy_temp_path {work}/t; fastcgi_temp_path {work}/t;
    uwsgi_temp_path {work}/t; scgi_temp_path {work}/t;
    server {{
        listen 127.0.0.1:{port};
        location /q/ {{
            drelo_key_dirs {keys};
            drelo_modes 0 1 3;
            try_files /.none @answer;
        }}
        location /h/ {{
            drelo_token $http_x_token;
            drelo_key_dirs {keys};
            try_files /.none @answer;
        }}
        location @answer {{
            drelo_token off;
            return 200 "$drelo_status $drelo_query $drelo_arg_order $drelo_arg_x";
        }}
    }}
}}
""")
    tool = TokenTool(args.token_tool)
    now = int(time.time())
    valid = [tool.encode("PID=ABC1234&order=%d&x=a%%0D%%0Ab" % n, keys, lifetime=600 if n % 2 else None,
                         now=now) for n in range(8)]
    valid.append(tool.encode("PID=ABC1234&order=9", mode=0))
    tool.close()

    log = os.path.join(work, "memcheck.log")
    server = subprocess.Popen(["valgrind", "--error-exitcode=99", f"--log-file={log}",
                               "/usr/sbin/nginx", "-p", work + "/", "-c",
                               os.path.join(work, "nginx.conf")])
    rng = random.Random(29)
    codes = {}
    try:
        wait_for_port(port, 60)
        for i in range(REQUESTS):
            b = bytearray(rng.choice(valid).encode())
            kind = i % 5
            if kind == 1:
                j = rng.randrange(len(b))
                b[j] ^= 1 << rng.randrange(8)
            elif kind == 2:
                b = b[:rng.randrange(len(b))]
            elif kind == 3:
                b = bytearray(rng.randrange(256) for _ in range(rng.randint(0, 600)))
            elif kind == 4 and i % 10 == 4:
                b += b"A" * 6000
            token = url_text(bytes(b))
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            if i % 2:
                conn.request("GET", "/h/", headers={"X-Token": token})
            else:
                conn.request("GET", "/q/?" + token)
            status = conn.getresponse()
            status.read()
            conn.close()
            codes[status.status] = codes.get(status.status, 0) + 1
    finally:
        status = stop(server)
    with open(log) as f:
        report = f.read()
    summary = [line for line in report.splitlines() if "ERROR SUMMARY" in line]
    print(f"answers {dict(sorted(codes.items()))}; {summary[-1] if summary else 'no summary'}")
    bad = set(codes) - {200, 403}
    if status == 99 or "ERROR SUMMARY: 0 errors" not in report or bad:
        print(report[-4000:])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
