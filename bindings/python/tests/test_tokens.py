"""Tokens made and opened through the package: round trips in every mode
with str, bytes and bytes-like texts, the largest growth of a token, and a
reference for mode 0 tokens built here from the token format."""
import base64
import datetime
import zlib

import pytest

import drelocrypt
from conftest import ALL_MODES, MODE0_TOKEN, MODE1_TOKEN, QUERY


class TestKnownAnswers:
    # The worked examples of every mode are in the shared vectors
    # (test_vectors.py); these are the cases the vectors do not hold.
    def test_open_with_parameters_reordered(self, keys):
        pid, crypto, data = MODE1_TOKEN.split(b"&")
        assert drelocrypt.decode(b"&".join([data, pid, crypto]), keys) == (QUERY, 1)

    def test_mode3_token_carrying_a_mode1_part(self, keys):
        # The DATA text of a mode 1 token travels in a mode 3 token for the
        # same PID; opening merges the plain and the enciphered parameters.
        # The encoder checks that the part opens, which takes the key.
        data = drelocrypt.encode(b"PID=ABC1234&SECRET=42", key_dir=keys).split(b"DATA=")[1]
        token = drelocrypt.encode(b"PID=ABC1234&SHOWN=yes&DATA=" + data, mode=3, key_dir=keys)
        assert drelocrypt.decode(token, keys, {3}) == (b"PID=ABC1234&SHOWN=yes&SECRET=42", 3)

    def test_pid_cut_to_seven_in_header(self, keys):
        token = drelocrypt.encode(b"PID=ABC123456&N=1", key_dir=keys)
        assert token.startswith(b"PID=ABC1234&CRYPTO=1&DATA=")
        # The enclosed text keeps all 9; both PIDs are compared on 7.
        assert drelocrypt.decode(token, keys) == (b"PID=ABC123456&N=1", 1)

    def test_versions(self):
        # The seed library keeps the version text of its own interface;
        # libdrelotoken carries the project's, which the package's matches.
        assert drelocrypt.library_version() == "1.1"
        assert drelocrypt.project_version() == drelocrypt.__version__

    @pytest.mark.parametrize("key_id, created", [
        ("ABC", datetime.datetime(2020, 9, 13, 12, 26, 40, tzinfo=datetime.timezone.utc)),
        (b"XYZ", datetime.datetime(2010, 1, 1, tzinfo=datetime.timezone.utc)),
    ])
    def test_key_info(self, keys, key_id, created):
        info = drelocrypt.key_info(key_id, keys)
        name = key_id if isinstance(key_id, str) else key_id.decode()
        assert info == drelocrypt.KeyInfo(name, 38, "ZEM", 2, name,
                                          int(created.timestamp()))
        assert info.created == created


# Query strings whose formatted form opens back to themselves: every part
# has "=", no trailing blanks.  Their values hold every kind of escape.
ROUND_TRIP_QUERIES = [
    b"PID=ABC",
    b"PID=ABC1234&N=12",
    b"PID=ABCDEFGHIJK&NOTE=long partner id",
    b"PID=ABC&A=a b&B=x=y&C=1.5%&D=+plus+",
    b"PID=ABC&LF=one\ntwo&CRLF=one\r\ntwo",
    b"PID=ABC&LATIN=\xe9t\xe9&HIGH=" + bytes(range(0x80, 0x100)),
    b"PID=ABC&CTRL=" + bytes(range(1, 0x20)),
    b"PID=ABC&EMPTY=&Z=",
    b"PID=ABC&LONG=" + b"0123456789" * 5000,
]


class TestRoundTrips:
    @pytest.mark.parametrize("mode", [0, 1, 3])
    @pytest.mark.parametrize("query", ROUND_TRIP_QUERIES, ids=range(len(ROUND_TRIP_QUERIES)))
    def test_bytes(self, keys, query, mode):
        token = drelocrypt.encode(query, mode, keys)
        assert isinstance(token, bytes)
        assert drelocrypt.decode(token, keys, ALL_MODES) == (query, mode)

    @pytest.mark.parametrize("mode", [0, 1, 3])
    def test_str(self, keys, mode):
        query = "PID=ABC&NAME=Zoë Ångström&CITY=Zürich&SIGN=€"
        token = drelocrypt.encode(query, mode, keys)
        assert isinstance(token, str) and token.isascii()
        assert token.encode() == drelocrypt.encode(query.encode(), mode, keys)
        result = drelocrypt.decode(token, keys, ALL_MODES)
        assert result == (query, mode) and isinstance(result.query, str)

    def test_str_token_with_bytes_not_utf8(self, keys):
        # A value that is not UTF-8 comes back as lone surrogates, and
        # encoding them back gives the exact bytes.
        token = drelocrypt.encode(b"PID=ABC&V=\xff\xfe", 0).decode()
        query = drelocrypt.decode(token, keys, {0}).query
        assert query.encode("utf-8", "surrogateescape") == b"PID=ABC&V=\xff\xfe"

    @pytest.mark.parametrize("kind", [bytearray, memoryview])
    def test_bytes_like(self, keys, kind):
        token = drelocrypt.encode(kind(QUERY), 0)
        assert token == MODE0_TOKEN
        assert drelocrypt.decode(kind(token), keys, {0}) == (QUERY, 0)

    def test_path_like_key_dir(self, keys):
        from pathlib import Path
        assert drelocrypt.encode(QUERY, 1, Path(keys)) == MODE1_TOKEN
        assert drelocrypt.decode(MODE1_TOKEN, Path(keys)) == (QUERY, 1)

    # The token's size depends on the escapes of the text and of the Base64
    # text; these inputs push each towards its largest growth, which the
    # package's buffer must hold without the library ever seeing it short.
    # Names are not escaped, so bytes 0xFF in a name starting on a 3-byte
    # boundary give a Base64 text of "/" alone (in mode 0), each escaped to
    # three characters; "\xfb\xef\xbe" gives "++++".
    @pytest.mark.parametrize("mode", [0, 1, 3])
    @pytest.mark.parametrize("query", [
        b"PID=ABCDEFG&V=" + b"\n" * 3000,        # 6 bytes of text per byte
        b"PID=ABCDEFG&" + b"\xff" * 3000 + b"=1",
        b"PID=ABCDEFG&" + b"\xfb\xef\xbe" * 1000 + b"=1",
        b"PID=ABCDEFG&V=" + b"\xff" * 3000,       # 3 bytes of text per byte
        b"PID=ABCDEFG",
    ], ids=["linefeeds", "slashes", "pluses", "high bytes", "short"])
    def test_largest_growth(self, keys, mode, query):
        token = drelocrypt.encode(query, mode, keys)
        assert drelocrypt.decode(token, keys, ALL_MODES) == (query, mode)

    def test_base64_text_all_escaped(self):
        token = drelocrypt.encode(b"PID=ABCDEFG&" + b"\xff" * 3000 + b"=1", 0)
        assert token.count(b"%2F") == 4000


def reference_mode0_token(query: bytes) -> bytes:
    """A mode 0 token built from the token format, for a query string of
    letters, digits, "=" and "&" that formatting leaves unchanged: the text,
    its CRC-32 big-endian, Base64 padding of k bytes k to a multiple of 3,
    standard Base64 with "+" and "/" escaped."""
    pid = query.split(b"PID=")[1].split(b"&")[0][:7]
    block = query + zlib.crc32(query).to_bytes(4, "big")
    pad = 3 - len(block) % 3
    block += bytes([pad]) * pad
    text = base64.b64encode(block).replace(b"+", b"%2B").replace(b"/", b"%2F")
    return b"PID=" + pid + b"&CRYPTO=0&DATA=" + text


@pytest.mark.parametrize("length", range(0, 48))
def test_mode0_matches_reference(keys, length):
    query = b"PID=ABC1234&X=" + bytes(b"abcXYZ019"[i % 9] for i in range(length))
    token = drelocrypt.encode(query, 0)
    assert token == reference_mode0_token(query)
    assert drelocrypt.decode(token, keys, {0}) == (query, 0)
