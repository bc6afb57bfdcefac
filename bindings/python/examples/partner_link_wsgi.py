"""A partner link made and read, as one small WSGI application (standard
library only).

    /          the shop: makes a link to the partner carrying an order
    /partner   the partner: opens the token in the link's query string

Run it with the sample keys (never use them in production):

    PYTHONPATH=bindings/python/src /usr/bin/python3 bindings/python/examples/partner_link_wsgi.py

and open http://localhost:8000/.  DRELO_KEY_DIR names the key directory
(default: the repository's examples/keys); DRELO_OLD_KEY_DIR, when set, is
tried after it, so that links made before a key change still open.
"""
import html
import os
from urllib.parse import parse_qsl
from wsgiref.simple_server import make_server

import drelocrypt

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_DIRS = [os.environ.get("DRELO_KEY_DIR", os.path.join(HERE, "..", "..", "..", "examples", "keys"))]
if os.environ.get("DRELO_OLD_KEY_DIR"):
    KEY_DIRS.append(os.environ["DRELO_OLD_KEY_DIR"])


def shop(environ):
    # Mode 1: the order travels enciphered under the partner's key, with a
    # lifetime of ten minutes and the integrity tag that protects it.
    token = drelocrypt.encode("PID=ABC1234&ORDER=42&AMOUNT=19.90&NOTE=gift wrap", 1, KEY_DIRS[0],
                              expires_in=600)
    link = "/partner?" + token  # a token is already escaped for a URL
    return "200 OK", f'<p><a href="{html.escape(link)}">Pay at the partner</a></p>'


def partner(environ):
    try:
        # Only enciphered, tagged tokens with a lifetime (decode accepts
        # mode 1 alone unless told otherwise).
        query, _ = drelocrypt.decode(environ.get("QUERY_STRING", ""), KEY_DIRS,
                                     require_expiry=True, max_lifetime=3600)
    except drelocrypt.InvalidToken as error:
        # The cause, for the log only: the visitor sees one page for all.
        environ["wsgi.errors"].write(f"refused token: {error.reason} (code {error.code})\n")
        return "400 Bad Request", "<p>Invalid link.</p>"
    rows = "".join(f"<tr><th>{html.escape(k)}</th><td>{html.escape(v)}</td></tr>"
                   for k, v in parse_qsl(query, keep_blank_values=True))
    return "200 OK", f"<table>{rows}</table>"


def application(environ, start_response):
    routes = {"/": shop, "/partner": partner}
    handler = routes.get(environ.get("PATH_INFO", "/"))
    status, body = handler(environ) if handler else ("404 Not Found", "<p>Not found.</p>")
    data = f"<!doctype html><title>dreloCrypt</title>{body}".encode()
    start_response(status, [("Content-Type", "text/html; charset=utf-8"),
                            ("Content-Length", str(len(data)))])
    return [data]


if __name__ == "__main__":
    with make_server("localhost", 8000, application) as server:
        print("http://localhost:8000/")
        server.serve_forever()
