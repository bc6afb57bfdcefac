"""Every error the package raises: its type, the library's code and name,
and the messages of invalid tokens, which must not tell the checks apart."""
import pytest

import drelocrypt
from drelocrypt import ArgumentError, InvalidToken, KeyFileError
from conftest import MODE0_TOKEN, MODE1_TOKEN, QUERY, write_key


def flip_data_char(token: bytes, index: int) -> bytes:
    head, data = token.split(b"DATA=")
    data = bytearray(data)
    data[index] = ord("A") if data[index] != ord("A") else ord("B")
    return head + b"DATA=" + bytes(data)


# Tokens that must not open, with the codes the library may give.
BAD_TOKENS = {
    "header PID changed": (MODE1_TOKEN.replace(b"ABC1234", b"ABC9999"), {-7}),
    "no DATA": (b"PID=ABC1234&CRYPTO=1", {-7}),
    "no CRYPTO": (b"PID=ABC1234&DATA=XSBZ", {-7}),
    "no PID": (b"CRYPTO=0&DATA=UElE", {-7}),
    "CRYPTO=9": (MODE0_TOKEN.replace(b"CRYPTO=0", b"CRYPTO=9"), {-7}),
    "empty": (b"", {-7}),
    "mode 3 without PID": (b"CRYPTO=3&N=1", {-7}),
    "Base64 letter changed (mode 0)": (flip_data_char(MODE0_TOKEN, 3), {-3, -8}),
    "Base64 letter changed (mode 1)": (flip_data_char(MODE1_TOKEN, 30), {-3, -8}),
    "DATA cut short": (MODE1_TOKEN[:-4], {-3, -8}),
    "escaped plus turned into a blank": (MODE1_TOKEN.replace(b"%2F", b"+"), {-3, -8}),
    # A token in crypto mode 2 comes from outside like any forgery.
    "mode 2": (MODE0_TOKEN.replace(b"CRYPTO=0", b"CRYPTO=2"), {-4}),
}


class TestInvalidTokens:
    @pytest.mark.parametrize("name", BAD_TOKENS)
    def test_refused(self, keys, name):
        token, codes = BAD_TOKENS[name]
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(token, keys)
        assert caught.value.code in codes
        assert caught.value.name == {-3: "UER_BADPAD", -4: "UER_BADPARM", -7: "UER_BADURL",
                                     -8: "UER_CRC"}[caught.value.code]

    def test_messages_do_not_tell_the_checks_apart(self, keys):
        failures = {}
        for token, _ in BAD_TOKENS.values():
            with pytest.raises(InvalidToken) as caught:
                drelocrypt.decode(token, keys)
            failures.setdefault(caught.value.code, set()).add(str(caught.value))
        assert {-3, -7, -8} <= set(failures)  # padding, format and checksum all seen
        assert set().union(*failures.values()) == {"invalid token"}

    def test_is_a_library_error(self):
        assert issubclass(InvalidToken, drelocrypt.Error)
        assert not issubclass(InvalidToken, ValueError)


class TestKeyErrors:
    @pytest.mark.parametrize("setup, code", [
        (lambda d: None, drelocrypt.UER_NOFILE),                           # no key file
        (lambda d: write_key(d, extra=b"\0"), drelocrypt.UER_NOKEY),       # 39 bytes
        (lambda d: write_key(d, magic=b"ZEX\0"), drelocrypt.UER_BADKEY),
        (lambda d: write_key(d, version=3), drelocrypt.UER_BADKEY),
        (lambda d: write_key(d, market_id="XYZ"), drelocrypt.UER_BADKEY),
        (lambda d: (d / "ABC.des").write_bytes(b"ZEM\0\0\2ABC\0"), drelocrypt.UER_BADKEY),  # short
    ], ids=["missing", "too long", "magic", "version", "market id", "short"])
    def test_encode_decode_and_key_info(self, tmp_path, setup, code):
        tmp_path.mkdir(exist_ok=True)
        setup(tmp_path)
        calls = [lambda: drelocrypt.encode(QUERY, 1, tmp_path),
                 lambda: drelocrypt.decode(MODE1_TOKEN, tmp_path),
                 lambda: drelocrypt.key_info("ABC", tmp_path)]
        for call in calls:
            with pytest.raises(KeyFileError) as caught:
                call()
            assert caught.value.code == code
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
        # Encoding in modes 0 and 3 never reads the key directory.
        assert drelocrypt.encode(QUERY, 0, tmp_path / "none") == MODE0_TOKEN
        assert drelocrypt.decode(MODE0_TOKEN, tmp_path / "none") == (QUERY, 0)


@pytest.mark.parametrize("make", [
    lambda k: drelocrypt.decode(MODE1_TOKEN[:-4], k),
    lambda k: drelocrypt.key_info("XYZ", k + "/none"),
    lambda k: drelocrypt.encode(QUERY, 2),
], ids=["invalid token", "key file", "argument"])
def test_errors_survive_pickling(keys, make):
    import pickle
    with pytest.raises(drelocrypt.Error) as caught:
        make(keys)
    copy = pickle.loads(pickle.dumps(caught.value))
    assert type(copy) is type(caught.value)
    assert (copy.code, copy.name, str(copy)) == (caught.value.code, caught.value.name, str(caught.value))


class TestArgumentErrors:
    # Each argument error names its one cause.
    @pytest.mark.parametrize("call, code, message", [
        (lambda k: drelocrypt.encode(QUERY, 2, k), -4, "crypto mode 2 is reserved"),
        (lambda k: drelocrypt.encode(QUERY, 4, k), -4, "crypto mode outside 0 to 3"),
        (lambda k: drelocrypt.encode(QUERY, -1, k), -4, "crypto mode outside 0 to 3"),
        (lambda k: drelocrypt.encode(QUERY, 2**40, k), -4, "crypto mode outside 0 to 3"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=2", 0, k), -4, "crypto mode 2 is reserved"),
        (lambda k: drelocrypt.encode(QUERY, 1), -4, "a key directory is needed"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=1", 0), -4, "a key directory is needed"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN), -4,
         "this token needs a key: give a key directory"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, [None]), -4,
         "this token needs a key: give a key directory"),
        (lambda k: drelocrypt.key_info("ABC"), -4, "a key directory is needed"),
        (lambda k: drelocrypt.encode(b"N=12", 0), -7, "query string without PID"),
        (lambda k: drelocrypt.encode(b"N=12", 3), -7, "query string without PID"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=7", 0), -7,
         "query string with a CRYPTO value other than 0 to 3"),
        (lambda k: drelocrypt.encode(b"PID=ABC&CRYPTO=", 0), -7,
         "query string with a CRYPTO value other than 0 to 3"),
        (lambda k: drelocrypt.encode(b"PID=ABC1234&DATA=xyz", 3, k), -7,
         "crypto mode 3 query string whose DATA part does not open for its PID"),
        (lambda k: drelocrypt.encode(QUERY, 0, expires_in=60), -4,
         "only crypto mode 1 tokens carry a lifetime"),
        (lambda k: drelocrypt.encode(QUERY, 1, k, expires_in=-1), -4,
         "lifetime negative or ending after the year 9999"),
        (lambda k: drelocrypt.encode(QUERY + b"&EXP=5", 1, k, expires_in=1), -4,
         "query string already holds EXP"),
    ])
    def test_library_refuses(self, keys, call, code, message):
        with pytest.raises(ArgumentError) as caught:
            call(keys)
        assert (caught.value.code, str(caught.value)) == (code, message)
        assert isinstance(caught.value, ValueError)

    def test_tokens_that_need_no_key_open_without_a_key_directory(self):
        assert drelocrypt.decode(MODE0_TOKEN) == (QUERY, 0)
        assert drelocrypt.decode(MODE0_TOKEN, [None]) == (QUERY, 0)
        assert drelocrypt.decode(b"CRYPTO=3&PID=ABC&N=a+b") == (b"PID=ABC&N=a b", 3)

    def test_a_token_error_is_never_replaced_by_an_argument_error(self, keys):
        # A None entry is no key directory: the token's own error stands.
        for dirs in ([keys, None], [None, keys], [None]):
            with pytest.raises(InvalidToken):
                drelocrypt.decode(MODE1_TOKEN[:-4], dirs)
            with pytest.raises(InvalidToken):
                drelocrypt.decode(MODE0_TOKEN.replace(b"CRYPTO=0", b"CRYPTO=2"), dirs)
        # A token with a NUL byte comes from outside like any other.
        with pytest.raises(InvalidToken):
            drelocrypt.decode(MODE0_TOKEN + b"\0", keys)

    @pytest.mark.parametrize("call", [
        lambda k: drelocrypt.encode(b"PID=ABC\0&N=1", 0),
        lambda k: drelocrypt.encode(QUERY, 1, k + "\0x"),
        lambda k: drelocrypt.decode(MODE0_TOKEN, [k, "a\0b"]),
        lambda k: drelocrypt.key_info("AB\0C", k),
        lambda k: drelocrypt.decode(MODE0_TOKEN, []),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[]),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[0, 4]),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[-1]),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, leeway=-1),
        lambda k: drelocrypt.decode_params({}, k, leeway=-1),
    ], ids=["NUL in query", "NUL in key dir", "NUL in key dir list", "NUL in key id",
            "no key dir", "no mode", "mode 4", "mode -1", "negative leeway",
            "negative leeway (params)"])
    def test_value_errors(self, keys, call):
        with pytest.raises(ValueError):
            call(keys)

    @pytest.mark.parametrize("call", [
        lambda k: drelocrypt.encode(12, 0),
        lambda k: drelocrypt.encode(QUERY, "1", k),
        lambda k: drelocrypt.encode(QUERY, 1.0, k),
        lambda k: drelocrypt.encode(QUERY, 1, 42),
        lambda k: drelocrypt.decode(None, k),
        lambda k: drelocrypt.decode(MODE0_TOKEN, {k}),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes="01"),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, modes=[True]),
        lambda k: drelocrypt.key_info(None, k),
        lambda k: drelocrypt.decode(MODE0_TOKEN, [k, 42]),
        lambda k: drelocrypt.encode(QUERY, 1, k, expires_in="60"),
        lambda k: drelocrypt.decode(MODE0_TOKEN, k, now=1.5),
        lambda k: drelocrypt.decode_params("PID=ABC&CRYPTO=3", k),
        lambda k: drelocrypt.decode_params([("PID",)], k),
        lambda k: drelocrypt.decode_params({"PID": 5}, k),
    ])
    def test_type_errors(self, keys, call):
        with pytest.raises(TypeError):
            call(keys)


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
        lambda k: drelocrypt.encode(QUERY, **{fresh("mode"): 1, fresh("key_dir"): k}),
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
        lambda k: drelocrypt.decode(MODE1_TOKEN, **{fresh("key_dir"): k, fresh("now"): None}),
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
        (lambda k: drelocrypt.encode(QUERY, query=QUERY), r"name \('query'\) and position \(1\)"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, k, {1}, True), "at most 3 positional"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, k, key_dir=k),
         r"name \('key_dir'\) and position \(2\)"),
        (lambda k: drelocrypt.decode(MODE1_TOKEN, mode=1), "'mode' is an invalid keyword"),
        (lambda k: drelocrypt.decode(key_dir=k), "missing required argument 'token'"),
    ])
    def test_refused(self, keys, call, message):
        with pytest.raises(TypeError, match=message):
            call(keys)
