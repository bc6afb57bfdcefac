"""Every size across the fixed buffers on a call's path: the package keeps
its output on the stack up to 8 KB (the library's bound decides), and the
library keeps its texts in 2 KB local buffers.  A bound that left out a pad
or a terminator would write past one of them for a size in a narrow window
(one planted fault wrote up to 63 bytes past an 8 KB space for queries of
8,142 to 8,191 bytes), so every size around each edge is tried: queries
encoded and opened again in each mode, tagged and not, and tokens of every
length opened."""
import pytest

import drelocrypt
from conftest import ALL_MODES

# Query lengths around the edges: the library's 2 KB copies of the query
# and of its tagged text; the package's 8 KB output (a token's bound grows
# about twelve bytes per query byte, so it crosses 8 KB near 680); the
# opened placeholder of a tagged encoding (2 KB near 165 bytes); and 8 KB
# queries themselves.
QUERY_LENGTHS = {
    "2 KB query": range(1940, 2111),
    "8 KB output bound": range(600, 801),
    "2 KB opened placeholder": range(100, 231),
    "8 KB query": range(8100, 8260),
}
# Token lengths around the edges: the library's 2 KB copy of the token and
# its opened text (bound: length + 64), the package's 8 KB output.
TOKEN_LENGTHS = {
    "2 KB token": range(1940, 2111),
    "8 KB token": range(8080, 8260),
}


def query_of(length: int) -> bytes:
    head = b"PID=ABC1234&V="
    return head + bytes(b"abcdefghij"[i % 10] for i in range(length - len(head)))


# Mode 3 carries no tag.
@pytest.mark.parametrize("mode, tagged", [(0, False), (1, False), (3, False), (0, True), (1, True)],
                         ids=["mode 0", "mode 1", "mode 3", "mode 0 tagged", "mode 1 tagged"])
@pytest.mark.parametrize("edge", QUERY_LENGTHS)
def test_encode_and_open_every_query_length(keys, edge, mode, tagged):
    wrong = []
    for length in QUERY_LENGTHS[edge]:
        query = query_of(length)
        for text in (query, query.decode()):
            token = drelocrypt.encode(text, mode, keys, integrity=tagged)
            opened = drelocrypt.decode(token, keys, {mode}, require_integrity=tagged)
            if opened.query != text:
                wrong.append(length)
    assert wrong == []


@pytest.mark.parametrize("mode", [0, 1, 3])
@pytest.mark.parametrize("edge", TOKEN_LENGTHS)
def test_open_every_token_length(keys, edge, mode):
    # A mode 0 or 1 token grows in steps of four; a parameter after it,
    # which the decoder passes over, fills in every length between.  A mode
    # 3 token is its text and takes every length itself.
    sizes = TOKEN_LENGTHS[edge]
    wrong = []
    for length in sizes:
        if mode == 3:
            token = drelocrypt.encode(query_of(length - len("CRYPTO=3&")), 3)
            assert len(token) == length
        else:
            query = query_of(max(len("PID=ABC1234&V=") + 1, length * 3 // 4 - 60))
            token = drelocrypt.encode(query, mode, keys)
            while len(token) > length - 3:
                query = query[:-3]
                token = drelocrypt.encode(query, mode, keys)
            token += b"&Z=" + b"z" * (length - len(token) - 3)
            assert len(token) == length
        for text in (token, token.decode()):
            opened = drelocrypt.decode(text, keys, ALL_MODES)
            if opened.mode != mode or len(opened.query) < 16:
                wrong.append(length)
    assert wrong == []


@pytest.mark.parametrize("count", [1, 2, 100, 700])
def test_parameter_lists_of_every_size(keys, count):
    # The parameters' bound crosses both edges as their number grows.
    token = drelocrypt.encode("PID=ABC1234&N=1", 1, keys).split("&")
    params = [tuple(p.split("=", 1)) for p in token]
    params = [(n, v.replace("%2F", "/").replace("%2B", "+")) for n, v in params]
    extra = [(f"X{i}", "v" * (i % 13)) for i in range(count)]
    assert drelocrypt.decode_params(extra + params, keys).query == "PID=ABC1234&N=1"
    plain = [("CRYPTO", "3"), ("PID", "ABC1234")] + extra
    opened = drelocrypt.decode_params(plain, modes={3})
    assert opened.query.count("&") == count
