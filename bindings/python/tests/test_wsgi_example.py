"""The WSGI example end to end: the shop's link opens at the partner; a
changed or downgraded link is refused with one message."""
import importlib.util
import io
import re
from pathlib import Path
from wsgiref.util import setup_testing_defaults

import pytest

import drelocrypt
from conftest import SAMPLE_KEYS

KEYS = str(SAMPLE_KEYS)

EXAMPLE = Path(__file__).resolve().parents[1] / "examples" / "partner_link_wsgi.py"


@pytest.fixture
def app():
    module_spec = importlib.util.spec_from_file_location("partner_link_wsgi", EXAMPLE)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module.application


def get(app, path, query=""):
    environ = {"PATH_INFO": path, "QUERY_STRING": query, "wsgi.errors": io.StringIO()}
    setup_testing_defaults(environ)
    response = {}
    body = b"".join(app(environ, lambda status, headers: response.update(status=status)))
    return response["status"], body.decode(), environ["wsgi.errors"].getvalue()


def link_query(app):
    status, page, _ = get(app, "/")
    assert status == "200 OK"
    return re.search(r'href="/partner\?([^"]*)"', page).group(1).replace("&amp;", "&")


def test_link_opens_at_the_partner(app):
    status, page, _ = get(app, "/partner", link_query(app))
    assert status == "200 OK"
    for name, value in [("PID", "ABC1234"), ("ORDER", "42"), ("AMOUNT", "19.90"), ("NOTE", "gift wrap")]:
        assert f"<th>{name}</th><td>{value}</td>" in page
    assert "<th>EXP</th>" in page and "MAC" not in page


@pytest.mark.parametrize("change", [
    lambda q: q.replace("PID=ABC1234", "PID=ABC9999"),
    lambda q: q[:-6] + ("AAAAAA" if not q.endswith("AAAAAA") else "BBBBBB"),
    lambda q: drelocrypt.encode("PID=ABC1234&ORDER=42&AMOUNT=0.01", 0),  # forged in mode 0
    lambda q: drelocrypt.encode("PID=ABC1234&ORDER=42&AMOUNT=0.01", 1, KEYS),  # no lifetime
    lambda q: "",
], ids=["pid", "data", "mode 0", "untagged", "empty"])
def test_changed_link_is_refused(app, change):
    status, page, log = get(app, "/partner", change(link_query(app)))
    assert status == "400 Bad Request"
    assert "Invalid link." in page and "UER_" not in page and "code" not in page
    assert log.startswith("refused token: ") and "(code " in log
