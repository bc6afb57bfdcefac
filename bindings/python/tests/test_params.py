"""decode_params: tokens opened from the parameters a web framework parsed
out of the URL.  Every token of every mode and escape class is parsed the
way each framework parses it, and the query string must come back byte for
byte, as decode gives it from the raw token."""
import urllib.parse

import pytest
from django.conf import settings
from django.http import QueryDict
from werkzeug.datastructures import MultiDict
from werkzeug.test import EnvironBuilder
from werkzeug.urls import url_decode
from werkzeug.wrappers import Request

import drelocrypt
from drelocrypt import InvalidToken
from conftest import ALL_MODES

if not settings.configured:
    settings.configure()  # QueryDict reads DEFAULT_CHARSET and nothing else

# One query string per escape class.
QUERIES = {
    "plain": "PID=ABC1234&N=12",
    "blank and plus": "PID=ABC1234&NOTE=a b+c&SUM=1+1",
    "percent, equals, slash": "PID=ABC1234&Q=100%&EXPR=x=y&P=a/b?c#d",
    "url inside": "PID=ABC1234&BACK=https://shop.example/cart?id=7&x=%41",
    "line feed": "PID=ABC1234&T=one\ntwo",
    "carriage returns": "PID=ABC1234&T=one\r\ntwo\rthree\r",
    "utf-8": "PID=ABC1234&NAME=Zoë Ørsted&CITY=Zürich",
    "empty values": "PID=ABC1234&EMPTY=&LAST=",
    "PID with + and %": "PID=ABC+%z&N=1",
    "escapes in names": "PID=ABC1234&a%41=1&b+c=2",
    "long": "PID=ABC1234&V=" + "xyz/+ é" * 45,
}
# The library's own round trip unescapes names (it unescapes a token whole).
ROUND_TRIP = {"escapes in names": "PID=ABC1234&aA=1&b c=2"}


def parse_qsl(token):
    return urllib.parse.parse_qsl(token, keep_blank_values=True)


def parse_qs(token):
    return urllib.parse.parse_qs(token, keep_blank_values=True)


def plain_dict(token):
    return dict(parse_qsl(token))


def werkzeug_url_decode(token):
    return url_decode(token)


def flask_request_args(token):
    # request.args of Flask is Werkzeug's Request.args.
    return Request(EnvironBuilder(query_string=token).get_environ()).args


def django_query_dict(token):
    return QueryDict(token)


PARSERS = [parse_qsl, parse_qs, plain_dict, werkzeug_url_decode, flask_request_args,
           django_query_dict]


@pytest.fixture(scope="module")
def tokens():
    keys = str(__import__("conftest").SAMPLE_KEYS)
    return {(name, mode): drelocrypt.encode(query, mode, keys)
            for name, query in QUERIES.items() for mode in (0, 1, 3)}


@pytest.mark.parametrize("parse", PARSERS, ids=lambda p: p.__name__)
@pytest.mark.parametrize("mode", [0, 1, 3])
@pytest.mark.parametrize("name", QUERIES)
def test_framework_parameters_open(keys, tokens, parse, mode, name):
    token = tokens[name, mode]
    expected = drelocrypt.decode(token, keys, ALL_MODES)
    assert expected.query == ROUND_TRIP.get(name, QUERIES[name])
    assert drelocrypt.decode_params(parse(token), keys, ALL_MODES) == expected


@pytest.mark.parametrize("mode", [0, 1, 3])
def test_bytes_that_are_not_utf8(keys, mode):
    # Parsed into bytes (or into str with surrogateescape), every byte
    # survives.
    query = b"PID=ABC1234&N=\xe9\xff\x80&M=\x01 \x7f"
    token = drelocrypt.encode(query, mode, keys)
    as_bytes = [tuple(urllib.parse.unquote_to_bytes(part.replace(b"+", b" "))
                      for part in pair.split(b"=", 1)) for pair in token.split(b"&")]
    assert drelocrypt.decode_params(as_bytes, keys, ALL_MODES) == (query, mode)
    as_text = urllib.parse.parse_qsl(token.decode("ascii"), keep_blank_values=True,
                                     errors="surrogateescape")
    assert drelocrypt.decode_params(as_text, keys, ALL_MODES) == (
        query.decode("utf-8", "surrogateescape"), mode)


@pytest.mark.parametrize("mode", [0, 1])
def test_parameters_added_by_a_framework_or_proxy(keys, mode):
    token = drelocrypt.encode("PID=ABC1234&N=12", mode, keys)
    params = [("utm_source", "mail"), ("PIDX", "1"), ("fbclid", "a&PID=XYZ")]
    params += parse_qsl(token) + [("gclid", "\0"), ("pid", "XYZ9999"), ("DATA ", "x")]
    assert drelocrypt.decode_params(params, keys, {mode}) == ("PID=ABC1234&N=12", mode)
    assert drelocrypt.decode_params(MultiDict(params), keys, {mode}) == ("PID=ABC1234&N=12", mode)


@pytest.mark.parametrize("name", ["PID", "CRYPTO", "DATA"])
@pytest.mark.parametrize("mode", [0, 1])
def test_a_counted_parameter_twice_is_an_invalid_token(keys, name, mode):
    # A framework keeps the first or the last of a repeated name: with two,
    # an application could be told another partner than the token's.
    token = drelocrypt.encode("PID=ABC1234&N=12", mode, keys)
    params = parse_qsl(token)
    params.append((name, dict(params)[name]))
    for given in (params, MultiDict(params), parse_qs(token + f"&{name}=x")):
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode_params(given, keys, {mode})
        assert caught.value.reason == "duplicate"


def test_mode_3_parameters_are_the_token(keys):
    # Every parameter is part of a plain token: an added one joins it.
    token = drelocrypt.encode("PID=ABC&N=1", 3)
    params = parse_qsl(token) + [("utm_source", "mail")]
    assert drelocrypt.decode_params(params, modes={3}) == ("PID=ABC&N=1&utm_source=mail", 3)


def test_multi_value_dicts_give_every_value_in_order(keys):
    token = drelocrypt.encode("PID=ABC&A=1&A=2&B=3", 3)
    for params in (MultiDict(parse_qsl(token)), QueryDict(token), parse_qs(token)):
        assert drelocrypt.decode_params(params, modes={3}).query == "PID=ABC&A=1&A=2&B=3"


def test_mode_3_with_an_enciphered_part(keys):
    data = drelocrypt.encode("PID=ABC1234&SECRET=x y", 1, keys).split("DATA=")[1]
    token = drelocrypt.encode("PID=ABC1234&N=1&DATA=" + data, 3, keys)
    expected = drelocrypt.decode(token, keys, {3})
    assert expected.query == "PID=ABC1234&N=1&SECRET=x y"
    for parse in PARSERS:
        assert drelocrypt.decode_params(parse(token), keys, {3}) == expected
    with pytest.raises(InvalidToken) as caught:
        drelocrypt.decode_params(parse_qsl(token), modes={3})
    assert caught.value.reason == "needs key"


@pytest.mark.parametrize("params", [
    [],
    [("utm_source", "x")],
    [("PID", "ABC1234"), ("CRYPTO", "1")],
    [("PID", "ABC1234"), ("CRYPTO", "1"), ("DATA", "XSBZ/Zrys9RB6OSifyrHUNXLoAxWXHF5AwMD"[:-4])],
    [("PID", "ABC9999"), ("CRYPTO", "1"), ("DATA", "XSBZ/Zrys9RB6OSifyrHUNXLoAxWXHF5AwMD")],
    [("PID", "ABC1234"), ("CRYPTO", "2"), ("DATA", "UElEPUFCQzEyMzQmTj0xMj/1UjQB")],
    [("CRYPTO", "3"), ("N", "1")],
    [("CRYPTO", "3"), ("PID", "A\0")],
    # The "+" of the Base64 text read as a blank (an unescaped "+" in the URL).
    [("PID", "ABC1234"), ("CRYPTO", "1"), ("DATA", "XSBZ Zrys9RB6OSifyrHUNXLoAxWXHF5AwMD")],
], ids=["empty", "no token", "no DATA", "DATA cut", "PID changed", "mode 2", "no PID",
        "NUL", "plus as blank"])
def test_invalid_tokens(keys, params):
    with pytest.raises(InvalidToken) as caught:
        drelocrypt.decode_params(params, keys, ALL_MODES)
    assert str(caught.value) == "invalid token"


def test_accepted_modes_and_key_rotation(keys, new_keys):
    token = drelocrypt.encode("PID=ABC1234&N=12", 1, keys)
    opened = drelocrypt.decode_params(parse_qsl(token), [new_keys, keys])
    assert (opened.mode, opened.key_index) == (1, 1)
    with pytest.raises(InvalidToken):
        drelocrypt.decode_params(parse_qsl(drelocrypt.encode("PID=ABC1234", 0)), keys)
