"""The shared conformance vectors (tests/vectors/tokens.json): every encode,
decode and parsed-parameter case through the package, with str and with
bytes, each outcome mapped to the package's result fields and exception
classes; and the integrity tag of every tagged token computed again here
with Python's own hmac and hashlib (RFC 5869, FIPS 198-1)."""
import hashlib
import hmac
import json
import re

import pytest

import drelocrypt
from conftest import REPO

VECTORS = REPO / "tests" / "vectors"
CASES = json.loads((VECTORS / "tokens.json").read_text(encoding="utf-8"))
assert CASES["format"] == 1, "a format of tokens.json this reader does not know"

# The exception class of each kind of failure.
ERRORS = {
    "invalid token": drelocrypt.InvalidToken,
    "expired": drelocrypt.TokenExpired,
    "key": drelocrypt.KeyFileError,
    "argument": drelocrypt.ArgumentError,
}


def cases(section):
    return pytest.mark.parametrize("case", CASES[section], ids=[c["name"] for c in CASES[section]])


def as_text(value, kind):
    return value if kind is str else value.encode("utf-8")


def vector_path(name):
    return None if name is None else str(VECTORS / name)


def decode_options(given):
    dirs = given.get("key_dirs")
    return {
        "key_dir": None if dirs is None else [vector_path(d) for d in dirs],
        "key_ring": vector_path(given.get("key_ring")),
        "modes": given.get("modes"),
        "require_expiry": given.get("require_expiry", False),
        "require_integrity": given.get("require_integrity", False),
        "leeway": given.get("leeway", 0),
        "max_lifetime": given.get("max_lifetime"),
        "now": given.get("now"),
    }


def check_failure(call, expected):
    with pytest.raises(drelocrypt.Error) as caught:
        call()
    error = caught.value
    assert type(error) is ERRORS[expected["kind"]]
    assert error.reason == expected["reason"]
    if expected["kind"] in ("invalid token", "expired"):
        # One message for every cause a remote party may see.
        assert str(error) == {"invalid token": "invalid token", "expired": "token expired"}[
            expected["kind"]]
    if "expired_at" in expected:
        assert error.expired_at == expected["expired_at"]


def check_opened(opened, expected, kind):
    assert opened.query == as_text(expected["query"], kind)
    assert type(opened.query) is kind
    assert ((opened.mode, opened.integrity, opened.key_index, opened.key_stage, opened.expires_at)
            == (expected["mode"], expected["integrity"], expected["key_index"],
                expected["key_stage"], expected["expires_at"]))


@pytest.mark.parametrize("kind", [str, bytes])
@cases("encode")
def test_encode(case, kind):
    given, expected = case["input"], case["expect"]

    def call():
        return drelocrypt.encode(as_text(given["query"], kind), given.get("mode", 1),
                                 vector_path(given.get("key_dir")),
                                 key_ring=vector_path(given.get("key_ring")),
                                 expires_in=given.get("lifetime"), now=given.get("now"),
                                 integrity=given.get("integrity", False))
    if "error" in expected:
        check_failure(call, expected["error"])
    else:
        assert call() == as_text(expected["token"], kind)


@pytest.mark.parametrize("kind", [str, bytes])
@cases("decode")
def test_decode(case, kind):
    given, expected = case["input"], case["expect"]

    def call():
        return drelocrypt.decode(as_text(given["token"], kind), **decode_options(given))
    if "error" in expected:
        check_failure(call, expected["error"])
    else:
        check_opened(call(), expected, kind)


@pytest.mark.parametrize("kind", [str, bytes])
@cases("params")
def test_params(case, kind):
    given, expected = case["input"], case["expect"]
    pairs = [(as_text(name, kind), as_text(value, kind)) for name, value in given["params"]]

    def call():
        return drelocrypt.decode_params(pairs, **decode_options(given))
    if "error" in expected:
        check_failure(call, expected["error"])
    else:
        check_opened(call(), expected, kind)


def test_every_section_has_cases():
    assert all(len(CASES[section]) > 0 for section in ("encode", "decode", "params"))


# ---------------------------------------------------------------- the tag


def hkdf_sha256(ikm: bytes, info: bytes, length: int = 32) -> bytes:
    """RFC 5869 with an empty salt (HashLen zero bytes)."""
    prk = hmac.new(b"\0" * 32, ikm, hashlib.sha256).digest()
    out, block = b"", b""
    for counter in range(1, -(-length // 32) + 1):
        block = hmac.new(prk, block + info + bytes([counter]), hashlib.sha256).digest()
        out += block
    return out[:length]


def expected_tag(key_file, mode: int, tagged: bytes) -> str:
    record = key_file.read_bytes()
    key_id = key_file.stem.encode("ascii")
    key = hkdf_sha256(record[14:38], b"dreloCrypt tag v1\0" + key_id)
    return hmac.new(key, b"%d&" % mode + tagged, hashlib.sha256).digest()[:16].hex()


def test_hkdf_matches_rfc5869_case_3():
    # RFC 5869, A.3: SHA-256, zero-length salt and info.
    okm = hkdf_sha256(bytes([0x0B] * 22), b"", 42)
    assert okm.hex() == ("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                         "9d201395faa4b61a96c8")


TAGGED = [c for c in CASES["encode"]
          if "token" in c["expect"] and (c["input"].get("integrity") or "lifetime" in c["input"])]


@pytest.mark.parametrize("case", TAGGED, ids=[c["name"] for c in TAGGED])
def test_the_tag_of_each_tagged_token(case, drelode):
    given, token = case["input"], case["expect"]["token"]
    key_dir = VECTORS / (given.get("key_dir") or given["key_ring"] + "/current")
    # drelode knows nothing of the tag: it shows the enclosed text whole.
    status, enclosed = drelode("-d", "-p", str(key_dir), "-s", token)
    assert status == 0
    found = re.fullmatch(rb"(.*)&MAC=([0-9a-f]{32})", enclosed, re.S)
    assert found, enclosed
    tagged, tag = found.groups()
    mode = int(re.search(r"CRYPTO=(\d)", token).group(1))
    pid = re.search(rb"(?:^|&)PID=([^&]*)", tagged).group(1)
    key_file = key_dir / (pid[:3].decode("latin-1") + ".des")
    assert tag.decode() == expected_tag(key_file, mode, tagged)
    # And the package opens it as tagged, without the tag.
    opened = drelocrypt.decode(token, str(key_dir), {mode}, now=given.get("now"),
                               require_integrity=True)
    assert (opened.query, opened.integrity) == (tagged.decode("utf-8"), "verified")
