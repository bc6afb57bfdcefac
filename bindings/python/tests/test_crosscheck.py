"""Tokens made by the package open in drelode and in the PHP extension, and
theirs open in the package: three callers of one library must agree byte
for byte."""
import pytest

import drelocrypt
from conftest import ALL_MODES

QUERIES = [
    b"PID=ABC1234&N=12",
    "PID=XYZ0001&NAME=Zoë&NOTE=a b+c".encode(),
    b"PID=ABC&V=" + b"xyz/" * 200,
    b"PID=ABC&LF=one\ntwo&HIGH=\xe9\xff",
]


@pytest.mark.parametrize("mode", [0, 1])
@pytest.mark.parametrize("query", QUERIES, ids=range(len(QUERIES)))
def test_drelode(drelode, keys, query, mode):
    token = drelocrypt.encode(query, mode, keys)
    assert drelode("-d", "-p", keys, "-s", token) == (0, query)

    status, theirs = drelode("-c", str(mode), "-p", keys, "-s", query)
    assert status == 0
    assert theirs == token  # the same library: the same bytes
    assert drelocrypt.decode(theirs, keys, ALL_MODES) == (query, mode)


# PHP reads the token or query string from standard input and writes the
# result to standard output, so every byte crosses unchanged.
PHP_DECODE = ("$r = drelo_decode(stream_get_contents(STDIN), getenv('KEYS'), [0, 1, 3]);"
              " echo $r['mode'], ':', $r['query'];")
PHP_ENCODE = "echo drelo_encode(stream_get_contents(STDIN), (int)getenv('MODE'), getenv('KEYS'));"


@pytest.mark.parametrize("mode", [0, 1, 3])
@pytest.mark.parametrize("query", QUERIES, ids=range(len(QUERIES)))
def test_php(php, keys, query, mode, monkeypatch):
    monkeypatch.setenv("KEYS", keys)
    monkeypatch.setenv("MODE", str(mode))
    token = drelocrypt.encode(query, mode, keys)
    assert php(PHP_DECODE, token) == b"%d:%s" % (mode, query)

    theirs = php(PHP_ENCODE, query)
    assert theirs == token
    assert drelocrypt.decode(theirs, keys, ALL_MODES) == (query, mode)


def test_php_invalid_token_agrees(php, keys, monkeypatch):
    monkeypatch.setenv("KEYS", keys)
    forged = drelocrypt.encode(b"PID=ABC1234&N=12", 1, keys).replace(b"ABC1234", b"ABC9999")
    with pytest.raises(drelocrypt.InvalidToken) as caught:
        drelocrypt.decode(forged, keys)
    script = ("try { drelo_decode(stream_get_contents(STDIN), getenv('KEYS')); }"
              " catch (Drelo\\InvalidTokenException $e) { echo $e->getCode(), ' ', $e->getMessage(); }")
    assert php(script, forged) == b"%d %s" % (caught.value.code, str(caught.value).encode())
