"""Token lifetime through the package: encode(expires_in=...) appends
EXP=<Unix seconds> and the integrity tag (modes 0 and 1); decode and
decode_params hold EXP to "expired when now > EXP + leeway" and to
max_lifetime, and agree on every outcome; TokenExpired carries expired_at."""
import pickle
import time
import urllib.parse

import pytest

import drelocrypt
from drelocrypt import InvalidToken, TokenExpired
from conftest import ALL_MODES, MODE1_TOKEN, QUERY

NOW = 1_700_000_000
EXP = NOW + 600


@pytest.fixture(params=[1, 0], ids=["mode 1", "mode 0"])
def token(request, keys):
    return drelocrypt.encode(QUERY.decode(), request.param, keys, expires_in=600, now=NOW)


def both_decoders(token, keys, **options):
    """decode on the raw token and decode_params on its parsed parameters:
    one result, or one exception type and reason."""
    options.setdefault("modes", ALL_MODES)
    outcomes = []
    for call in (lambda: drelocrypt.decode(token, keys, **options),
                 lambda: drelocrypt.decode_params(urllib.parse.parse_qsl(token), keys, **options)):
        try:
            outcomes.append(call())
        except drelocrypt.Error as error:
            outcomes.append(error)
    first, second = outcomes
    assert type(first) is type(second)
    if isinstance(first, drelocrypt.Error):
        assert first.reason == second.reason
    else:
        assert (first.expires_at, first.integrity) == (second.expires_at, second.integrity)
    if isinstance(first, TokenExpired):
        assert first.expired_at == second.expired_at
    return first


def test_exp_and_the_tag(token, keys):
    opened = drelocrypt.decode(token, keys, ALL_MODES, now=NOW)
    assert opened.query == QUERY.decode() + f"&EXP={EXP}"
    assert (opened.expires_at, opened.integrity) == (EXP, "verified")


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
        assert (outcome.reason, str(outcome)) == ("expired", "token expired")



def test_the_clock_is_read_when_now_is_not_given(keys):
    assert drelocrypt.decode(drelocrypt.encode(QUERY, 1, keys, expires_in=60), keys).mode == 1
    past = drelocrypt.encode(QUERY, 1, keys, expires_in=0, now=int(time.time()) - 5)
    with pytest.raises(TokenExpired):
        drelocrypt.decode(past, keys)
    assert drelocrypt.decode(past, keys, leeway=3600).mode == 1




def test_lifetime_range(keys):
    with pytest.raises(drelocrypt.ArgumentError) as caught:
        drelocrypt.encode(QUERY, 1, keys, expires_in=2**62, now=NOW)
    assert caught.value.reason == "lifetime range"


def test_trailing_blanks_are_cut_before_exp(keys):
    token = drelocrypt.encode(QUERY + b"  ", 1, keys, expires_in=1, now=NOW)
    assert drelocrypt.decode(token, keys, now=NOW).query == QUERY + b"&EXP=%d" % (NOW + 1)


def test_token_expired_survives_pickling(keys):
    token = drelocrypt.encode(QUERY, 1, keys, expires_in=600, now=NOW)
    with pytest.raises(TokenExpired) as caught:
        drelocrypt.decode(token, keys, now=EXP + 1)
    copy = pickle.loads(pickle.dumps(caught.value))
    assert (type(copy), copy.expired_at, copy.reason, str(copy)) == (
        TokenExpired, EXP, "expired", "token expired")


# Tagged tokens with EXP cross between Python, PHP and drelode, which sees
# EXP and MAC as two more parameters.
def test_drelode_sees_exp_and_mac_as_parameters(drelode, keys):
    token = drelocrypt.encode(QUERY, 1, keys, expires_in=600, now=NOW)
    status, opened = drelode("-d", "-p", keys, "-s", token)
    assert status == 0 and opened.startswith(QUERY + b"&EXP=%d&MAC=" % EXP)
    status, theirs = drelode("-c", "1", "-p", keys, "-s", opened)
    assert status == 0 and theirs == token


PHP_DECODE = ("try { $r = drelo_decode(stream_get_contents(STDIN), getenv('KEYS'), null, false, 0,"
              " (int)getenv('NOW')); echo $r['mode'], ':', $r['integrity'], ':', $r['query']; }"
              " catch (Drelo\\ExpiredTokenException $e) { echo 'expired ', $e->getExpiredAt(); }")
PHP_ENCODE = ("echo drelo_encode(stream_get_contents(STDIN), 1, getenv('KEYS'), 600,"
              " (int)getenv('NOW'));")


def test_php(php, keys, monkeypatch):
    token = drelocrypt.encode(QUERY, 1, keys, expires_in=600, now=NOW)
    monkeypatch.setenv("KEYS", keys)
    monkeypatch.setenv("NOW", str(EXP))
    assert php(PHP_DECODE, token) == b"1:verified:" + QUERY + b"&EXP=%d" % EXP
    monkeypatch.setenv("NOW", str(EXP + 1))
    assert php(PHP_DECODE, token) == b"expired %d" % EXP
    monkeypatch.setenv("NOW", str(NOW))
    assert php(PHP_ENCODE, QUERY) == token
