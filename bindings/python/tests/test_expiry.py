"""Token lifetime: encode(expires_in=...) appends EXP=<Unix seconds> to a
mode 1 query string; decode and decode_params hold an EXP parameter to the
rule "expired when now > EXP + leeway", and refuse a malformed one."""
import pickle
import time
import urllib.parse

import pytest

import drelocrypt
from drelocrypt import InvalidToken, TokenExpired
from conftest import MODE0_TOKEN, MODE1_TOKEN, QUERY

NOW = 1_700_000_000
EXP = NOW + 600


@pytest.fixture
def token(keys):
    return drelocrypt.encode(QUERY.decode(), 1, keys, expires_in=600, now=NOW)


def both_decoders(token, keys, **options):
    """decode on the raw token and decode_params on its parsed parameters:
    one result, or one exception type."""
    outcomes = []
    for call in (lambda: drelocrypt.decode(token, keys, **options),
                 lambda: drelocrypt.decode_params(urllib.parse.parse_qsl(token), keys, **options)):
        try:
            outcomes.append(call())
        except drelocrypt.Error as error:
            outcomes.append(error)
    first, second = outcomes
    assert type(first) is type(second)
    if isinstance(first, TokenExpired):
        assert first.expired_at == second.expired_at
    return first


def test_exp_is_the_last_parameter(token, keys):
    assert drelocrypt.decode(token, keys, now=NOW) == (QUERY.decode() + f"&EXP={EXP}", 1)


@pytest.mark.parametrize("now, leeway, opens", [
    (NOW, 0, True),
    (EXP - 1, 0, True),
    (EXP, 0, True),  # at EXP the token still opens
    (EXP + 1, 0, False),
    (EXP + 1, 1, True),
    (EXP + 30, 30, True),
    (EXP + 31, 30, False),
    (2**70, 0, False),  # a clock beyond any EXP
])
def test_before_at_and_after_exp(token, keys, now, leeway, opens):
    outcome = both_decoders(token, keys, now=now, leeway=leeway)
    if opens:
        assert outcome.query.endswith(f"&EXP={EXP}")
    else:
        assert isinstance(outcome, TokenExpired)
        assert isinstance(outcome, InvalidToken)
        assert outcome.expired_at == EXP
        assert (outcome.code, str(outcome)) == (drelocrypt.UER_BADURL, "token expired")


def test_the_clock_is_read_when_now_is_not_given(keys):
    assert drelocrypt.decode(drelocrypt.encode(QUERY, 1, keys, expires_in=60), keys).mode == 1
    past = drelocrypt.encode(QUERY, 1, keys, expires_in=0, now=int(time.time()) - 5)
    with pytest.raises(TokenExpired):
        drelocrypt.decode(past, keys)
    assert drelocrypt.decode(past, keys, leeway=3600).mode == 1


@pytest.mark.parametrize("token_of", [lambda k: MODE1_TOKEN, lambda k: MODE0_TOKEN])
def test_missing_exp(keys, token_of):
    token = token_of(keys)
    assert both_decoders(token, keys, now=NOW).query == QUERY
    refused = both_decoders(token, keys, require_expiry=True, now=NOW)
    assert type(refused) is InvalidToken
    assert (refused.code, str(refused)) == (drelocrypt.UER_BADURL, "invalid token")


@pytest.mark.parametrize("exp", [
    b"", b"12a", b"-5", b"+5", b" 5", b"1e9", b"0x10", b"253402300800", b"1000000000000",
    b"99999999999999999999999", b"1700000600&EXP=1700000600", b"1&EXP=2",
])
def test_malformed_exp_is_an_invalid_token(keys, exp):
    token = drelocrypt.encode(QUERY + b"&EXP=" + exp, 1, keys)
    refused = both_decoders(token, keys, now=NOW)
    assert type(refused) is InvalidToken
    assert str(refused) == "invalid token"


def test_exp_is_checked_in_every_mode(keys):
    # Only mode 1 may be given a lifetime, but a token carrying EXP is held
    # to it whatever its mode.
    for mode in (0, 3):
        token = drelocrypt.encode(QUERY + b"&EXP=5", mode)
        with pytest.raises(TokenExpired):
            drelocrypt.decode(token, now=6)
        assert drelocrypt.decode(token, now=5).query == QUERY + b"&EXP=5"


def test_lifetime_only_in_mode_1(keys):
    for mode, query in ((0, QUERY), (3, QUERY), (1, QUERY + b"&CRYPTO=0")):
        with pytest.raises(drelocrypt.ArgumentError, match="only crypto mode 1"):
            drelocrypt.encode(query, mode, keys, expires_in=600)
    with pytest.raises(drelocrypt.ArgumentError, match="year 9999"):
        drelocrypt.encode(QUERY, 1, keys, expires_in=2**62, now=NOW)


def test_trailing_blanks_are_cut_before_exp(keys):
    token = drelocrypt.encode(QUERY + b"  ", 1, keys, expires_in=1, now=NOW)
    assert drelocrypt.decode(token, keys, now=NOW).query == QUERY + b"&EXP=%d" % (NOW + 1)


def test_token_expired_survives_pickling(token, keys):
    with pytest.raises(TokenExpired) as caught:
        drelocrypt.decode(token, keys, now=EXP + 1)
    copy = pickle.loads(pickle.dumps(caught.value))
    assert (type(copy), copy.expired_at, copy.code, str(copy)) == (
        TokenExpired, EXP, drelocrypt.UER_BADURL, "token expired")


# Tokens with EXP cross between Python, PHP and drelode, which sees EXP as
# one more parameter.
def test_drelode_sees_exp_as_a_parameter(drelode, token, keys):
    assert drelode("-d", "-p", keys, "-s", token) == (0, QUERY + b"&EXP=%d" % EXP)
    status, theirs = drelode("-c", "1", "-p", keys, "-s", QUERY + b"&EXP=%d" % EXP)
    assert status == 0 and theirs == token.encode()


PHP_DECODE = ("try { $r = drelo_decode(stream_get_contents(STDIN), getenv('KEYS'), null, false, 0,"
              " (int)getenv('NOW')); echo $r['mode'], ':', $r['query']; }"
              " catch (Drelo\\ExpiredTokenException $e) { echo 'expired ', $e->getExpiredAt(); }")
PHP_ENCODE = ("echo drelo_encode(stream_get_contents(STDIN), 1, getenv('KEYS'), 600,"
              " (int)getenv('NOW'));")


def test_php(php, token, keys, monkeypatch):
    monkeypatch.setenv("KEYS", keys)
    monkeypatch.setenv("NOW", str(EXP))
    assert php(PHP_DECODE, token.encode()) == b"1:" + QUERY + b"&EXP=%d" % EXP
    monkeypatch.setenv("NOW", str(EXP + 1))
    assert php(PHP_DECODE, token.encode()) == b"expired %d" % EXP
    monkeypatch.setenv("NOW", str(NOW))
    assert php(PHP_ENCODE, QUERY).decode() == token
