"""Every error the package raises: its type, the library's code, reason and
message, the one argument rule the bindings share, and the messages of
invalid tokens, which must not tell the checks apart."""
import pickle
import time

import pytest

import drelocrypt
from drelocrypt import ArgumentError, InvalidToken, KeyFileError
from conftest import ALL_MODES, MODE0_TOKEN, MODE1_TOKEN, QUERY, write_key


class TestInvalidTokens:
    # Every must-fail token of the shared vectors runs in test_vectors.py;
    # here, what the package adds: the result code and its name.
    def test_code_and_name_for_the_logs(self, keys):
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(MODE1_TOKEN[:-4], keys)
        assert (caught.value.code, caught.value.name, caught.value.reason) == (
            drelocrypt.UER_BADPAD, "UER_BADPAD", "padding")
        # A cause with no result code behind it has no name.
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(MODE0_TOKEN + b"&PID=ABC1234", keys, ALL_MODES)
        assert (caught.value.code, caught.value.name, caught.value.reason) == (0, None, "duplicate")

    def test_is_a_library_error(self):
        assert issubclass(InvalidToken, drelocrypt.Error)
        assert not issubclass(InvalidToken, ValueError)


class TestKeyErrors:
    @pytest.mark.parametrize("setup, code, reason", [
        (lambda d: None, drelocrypt.UER_NOFILE, "key missing"),
        (lambda d: write_key(d, extra=b"\0"), drelocrypt.UER_NOKEY, "key unusable"),  # 39 bytes
        (lambda d: write_key(d, magic=b"ZEX\0"), drelocrypt.UER_BADKEY, "key invalid"),
        (lambda d: write_key(d, version=3), drelocrypt.UER_BADKEY, "key invalid"),
        (lambda d: write_key(d, market_id="XYZ"), drelocrypt.UER_BADKEY, "key invalid"),
        (lambda d: (d / "ABC.des").write_bytes(b"ZEM\0\0\2ABC\0"), drelocrypt.UER_BADKEY,
         "key invalid"),  # short
    ], ids=["missing", "too long", "magic", "version", "market id", "short"])
    def test_encode_decode_and_key_info(self, tmp_path, setup, code, reason):
        tmp_path.mkdir(exist_ok=True)
        setup(tmp_path)
        calls = [lambda: drelocrypt.encode(QUERY, 1, tmp_path),
                 lambda: drelocrypt.encode(QUERY, 0, tmp_path, integrity=True),
                 lambda: drelocrypt.decode(MODE1_TOKEN, tmp_path),
                 lambda: drelocrypt.key_info("ABC", tmp_path)]
        for call in calls:
            with pytest.raises(KeyFileError) as caught:
                call()
            assert (caught.value.code, caught.value.reason) == (code, reason)
            assert caught.value.name == drelocrypt._native.result_name(code)

    def test_key_info_of_an_invalid_record_carries_its_fields(self, tmp_path):
        write_key(tmp_path, market_id="XYZ", version=3, seed=5)
        with pytest.raises(KeyFileError) as caught:
            drelocrypt.key_info("ABC", tmp_path)
        assert caught.value.code == drelocrypt.UER_BADKEY
        assert caught.value.info == drelocrypt.KeyInfo("ABC", 38, "ZEM", 3, "XYZ", 1700000005)

    def test_missing_key_file_has_no_fields(self, tmp_path):
        with pytest.raises(KeyFileError) as caught:
            drelocrypt.key_info("ABC", tmp_path)
        assert caught.value.info is None

    def test_key_not_needed_in_modes_0_and_3(self, tmp_path):
        # An untagged token in modes 0 and 3 never reads the key directory.
        assert drelocrypt.encode(QUERY, 0, tmp_path / "none") == MODE0_TOKEN
        assert drelocrypt.decode(MODE0_TOKEN, tmp_path / "none", {0}) == (QUERY, 0)


@pytest.mark.parametrize("make", [
    lambda k: drelocrypt.decode(MODE1_TOKEN[:-4], k),
    lambda k: drelocrypt.key_info("XYZ", k + "/none"),
    lambda k: drelocrypt.encode(QUERY, 2),
], ids=["invalid token", "key file", "argument"])
def test_errors_survive_pickling(keys, make):
    with pytest.raises(drelocrypt.Error) as caught:
        make(keys)
    copy = pickle.loads(pickle.dumps(caught.value))
    assert type(copy) is type(caught.value)
    assert ((copy.code, copy.name, copy.reason, str(copy))
            == (caught.value.code, caught.value.name, caught.value.reason, str(caught.value)))


class TestArgumentErrors:
    # Each argument error names its one cause; the texts are the library's.
    @pytest.mark.parametrize("call, reason, message", [
        (lambda k: drelocrypt.encode(QUERY, 2, k), "mode reserved", "crypto mode 2 is reserved"),
        (lambda k: drelocrypt.encode(QUERY, 4, k), "mode range", "crypto mode outside 0 to 3"),
        (lambda k: drelocrypt.encode(QUERY, -1, k), "mode range", "crypto mode outside 0 to 3"),
        (lambda k: drelocrypt.encode(QUERY, 2**40, k), "mode range",
         "crypto mode outside 0 to 3"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=2", 0, k), "mode reserved",
         "crypto mode 2 is reserved"),
        (lambda k: drelocrypt.encode(QUERY, 1), "no key dir", "a key directory is needed"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=1", 0), "no key dir",
         "a key directory is needed"),
        (lambda k: drelocrypt.encode(QUERY, 0, integrity=True), "no key dir",
         "a key directory is needed"),
        (lambda k: drelocrypt.key_info("ABC"), "no key dir", "a key directory is needed"),
        (lambda k: drelocrypt.encode(b"N=12", 0), "no pid", "query string without PID"),
        (lambda k: drelocrypt.encode(b"N=12", 3), "no pid", "query string without PID"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=7", 0), "bad crypto",
         "query string with a CRYPTO value other than 0 to 3"),
        (lambda k: drelocrypt.encode(b"PID=ABC1234&DATA=xyz", 3, k), "bad data part",
         "crypto mode 3 query string whose DATA part does not open for its PID"),
        (lambda k: drelocrypt.encode(QUERY, 3, k, expires_in=60), "lifetime mode",
         "crypto mode 3 tokens carry no lifetime and no tag"),
        (lambda k: drelocrypt.encode(QUERY, 3, k, integrity=True), "lifetime mode",
         "crypto mode 3 tokens carry no lifetime and no tag"),
        (lambda k: drelocrypt.encode(QUERY, 1, k, expires_in=-1), "lifetime range",
         "lifetime negative or ending outside 2001-09-09 to 2286-11-20"),
        (lambda k: drelocrypt.encode(QUERY + b"&EXP=5", 1, k, expires_in=1), "exp present",
         "query string already holds EXP"),
        (lambda k: drelocrypt.encode(QUERY + b"&MAC=5", 1, k, integrity=True), "mac present",
         "query string already holds MAC"),
        (lambda k: drelocrypt.encode(QUERY + b"&X%", 1, k, integrity=True), "open tail",
         "query string ends in a part that would swallow the appended EXP or MAC"),
        (lambda k: drelocrypt.encode(b"PID=ABC\0&N=1", 0), "nul byte", "text holds a NUL byte"),
        (lambda k: drelocrypt.decode(MODE0_TOKEN, k, leeway=-1), "bad option", "leeway negative"),
        (lambda k: drelocrypt.decode_params({}, k, leeway=-1), "bad option", "leeway negative"),
        (lambda k: drelocrypt.decode(MODE0_TOKEN, k, max_lifetime=-1), "bad option",
         "max_lifetime negative"),
        (lambda k: drelocrypt.decode(MODE0_TOKEN, k, now=-1), "bad option", "now negative"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, k, key_ring=k), "key dirs and ring",
         "give key directories or a key ring, not both"),
        (lambda k: drelocrypt.encode(QUERY, 1, k, key_ring=k), "key dirs and ring",
         "give key directories or a key ring, not both"),
    ])
    def test_library_refuses(self, keys, call, reason, message):
        with pytest.raises(ArgumentError) as caught:
            call(keys)
        assert (caught.value.reason, str(caught.value)) == (reason, message)
        assert isinstance(caught.value, ValueError)

    @pytest.mark.parametrize("call", [
        lambda k: drelocrypt.encode(QUERY, 1, k + "\0x"),
        lambda k: drelocrypt.encode(QUERY, 1, key_ring=k + "\0x"),
        lambda k: drelocrypt.decode(MODE0_TOKEN, [k, "a\0b"]),
        lambda k: drelocrypt.key_info("AB\0C", k),
        lambda k: drelocrypt.decode(MODE0_TOKEN, []),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[]),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[0, 4]),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[-1]),
    ], ids=["NUL in key dir", "NUL in key ring", "NUL in key dir list", "NUL in key id",
            "no key dir", "no mode", "mode 4", "mode -1"])
    def test_value_errors_of_the_package(self, keys, call):
        with pytest.raises(ValueError):
            call(keys)

    @pytest.mark.parametrize("call", [
        lambda k: drelocrypt.encode(12, 0),
        lambda k: drelocrypt.encode(QUERY, "1", k),
        lambda k: drelocrypt.encode(QUERY, 1.0, k),
        lambda k: drelocrypt.encode(QUERY, 1, 42),
        lambda k: drelocrypt.encode(QUERY, 1, key_ring=42),
        lambda k: drelocrypt.decode(None, k),
        lambda k: drelocrypt.decode(MODE0_TOKEN, {k}),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes="01"),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[True]),
        lambda k: drelocrypt.key_info(None, k),
        lambda k: drelocrypt.decode(MODE0_TOKEN, [k, 42]),
        lambda k: drelocrypt.encode(QUERY, 1, k, expires_in="60"),
        lambda k: drelocrypt.encode(QUERY, 1, k, expires_in=60, now="0"),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, now=1.5),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, max_lifetime=1.5),
        lambda k: drelocrypt.decode_params("PID=ABC&CRYPTO=3", k),
        lambda k: drelocrypt.decode_params([("PID",)], k),
        lambda k: drelocrypt.decode_params({"PID": 5}, k),
    ])
    def test_type_errors(self, keys, call):
        with pytest.raises(TypeError):
            call(keys)


class TestOneArgumentRule:
    """The rule the Python, PHP and Node packages share, as libdrelotoken
    states it (see the README's "Arguments")."""

    @pytest.mark.parametrize("dirs", [[None], ["KEYS", None], [None, "KEYS"]])
    def test_a_none_entry_in_a_key_directory_list_is_an_argument_error(self, keys, dirs):
        dirs = [keys if d == "KEYS" else d for d in dirs]
        for call in (lambda: drelocrypt.decode(MODE1_TOKEN, dirs),
                     lambda: drelocrypt.decode(MODE0_TOKEN, dirs, ALL_MODES),
                     lambda: drelocrypt.decode_params({"PID": "ABC1234"}, dirs)):
            with pytest.raises(ArgumentError) as caught:
                call()
            assert (caught.value.reason, str(caught.value)) == (
                "null argument", "key directory list holds a null entry")

    def test_a_token_that_needs_a_key_without_one_is_an_invalid_token(self):
        for token in (MODE1_TOKEN, drelocrypt.encode(QUERY, 0, SAMPLE_KEYS, integrity=True)):
            with pytest.raises(InvalidToken) as caught:
                drelocrypt.decode(token, None, ALL_MODES)
            assert (caught.value.reason, str(caught.value)) == ("needs key", "invalid token")

    def test_now_without_a_lifetime_is_ignored_by_encode(self, keys):
        for now in (None, 5, -1, 2**70, "not looked at"):
            assert drelocrypt.encode(QUERY, 1, keys, now=now) == MODE1_TOKEN

    def test_now_none_is_the_clock(self, keys):
        before = int(time.time())
        token = drelocrypt.encode(QUERY, 1, keys, expires_in=600, now=None)
        after = int(time.time())
        assert before + 600 <= drelocrypt.decode(token, keys, now=None).expires_at <= after + 600
        old = drelocrypt.encode(QUERY, 1, keys, expires_in=10, now=before - 1000)
        with pytest.raises(drelocrypt.TokenExpired):
            drelocrypt.decode(old, keys, now=None)


SAMPLE_KEYS = str(__import__("conftest").SAMPLE_KEYS)


def fresh(name: str) -> str:
    """A keyword name that is not the interned constant a call in the
    source passes (as from a dict built at run time)."""
    return "".join(list(name))


class TestCallForms:
    """encode and decode bind common calls themselves and hand every other
    one to the interpreter's general parser: both must agree."""

    @pytest.mark.parametrize("call", [
        lambda k: drelocrypt.encode(QUERY, 1, k),
        lambda k: drelocrypt.encode(QUERY, mode=1, key_dir=k),
        lambda k: drelocrypt.encode(QUERY, key_dir=k, mode=1),
        lambda k: drelocrypt.encode(QUERY, 1, key_dir=k),
        lambda k: drelocrypt.encode(QUERY, key_dir=k),
        lambda k: drelocrypt.encode(QUERY, key_dir=k, integrity=False, key_ring=None),
        lambda k: drelocrypt.encode(QUERY, **{fresh("mode"): 1, fresh("key_dir"): k}),
        lambda k: drelocrypt.encode(QUERY, **{fresh("key_dir"): k, fresh("integrity"): False}),
        lambda k: drelocrypt.encode(query=QUERY, mode=1, key_dir=k),
        lambda k: drelocrypt.encode(**{fresh("query"): QUERY, "key_dir": k}),
    ])
    def test_encode(self, keys, call):
        assert call(keys) == MODE1_TOKEN

    @pytest.mark.parametrize("call", [
        lambda k: drelocrypt.decode(MODE1_TOKEN, k, {1}),
        lambda k: drelocrypt.decode(MODE1_TOKEN, key_dir=k, modes={1}),
        lambda k: drelocrypt.decode(MODE1_TOKEN, modes={1}, key_dir=k),
        lambda k: drelocrypt.decode(MODE1_TOKEN, k, modes={1}, leeway=5, require_expiry=False),
        lambda k: drelocrypt.decode(MODE1_TOKEN, k, require_integrity=False, max_lifetime=9),
        lambda k: drelocrypt.decode(MODE1_TOKEN, **{fresh("key_dir"): k, fresh("now"): None}),
        lambda k: drelocrypt.decode(MODE1_TOKEN, **{fresh("key_dir"): k,
                                                    fresh("max_lifetime"): None}),
        lambda k: drelocrypt.decode(token=MODE1_TOKEN, key_dir=k),
    ])
    def test_decode(self, keys, call):
        assert call(keys) == (QUERY, 1)

    @pytest.mark.parametrize("call, message", [
        (lambda k: drelocrypt.encode(), "missing required argument 'query'"),
        (lambda k: drelocrypt.encode(mode=1, key_dir=k), "missing required argument 'query'"),
        (lambda k: drelocrypt.encode(QUERY, 1, k, 60), "at most 3 positional arguments"),
        (lambda k: drelocrypt.encode(QUERY, 1, mode=1), r"name \('mode'\) and position \(2\)"),
        (lambda k: drelocrypt.encode(QUERY, mode=1, modes=1), "'modes' is an invalid keyword"),
        (lambda k: drelocrypt.encode(QUERY, require_integrity=True),
         "'require_integrity' is an invalid keyword"),
        (lambda k: drelocrypt.encode(QUERY, query=QUERY), r"name \('query'\) and position \(1\)"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, k, {1}, True), "at most 3 positional"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, k, key_dir=k),
         r"name \('key_dir'\) and position \(2\)"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, mode=1), "'mode' is an invalid keyword"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, integrity=True),
         "'integrity' is an invalid keyword"),
        (lambda k: drelocrypt.decode(key_dir=k), "missing required argument 'token'"),
    ])
    def test_refused(self, keys, call, message):
        with pytest.raises(TypeError, match=message):
            call(keys)
