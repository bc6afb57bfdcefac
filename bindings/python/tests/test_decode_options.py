"""decode() with several key directories (key rotation) and with a set of
accepted crypto modes."""
import pytest

import drelocrypt
from drelocrypt import InvalidToken, KeyFileError
from conftest import MODE0_TOKEN, MODE1_TOKEN, QUERY, write_key


class TestRotation:
    def test_previous_key_opens_old_tokens(self, keys, new_keys):
        old_token = MODE1_TOKEN  # made with the sample key, now the previous one
        new_token = drelocrypt.encode(QUERY, 1, new_keys)
        assert new_token != old_token
        for token in (old_token, new_token):
            assert drelocrypt.decode(token, [new_keys, keys]) == (QUERY, 1)
            assert drelocrypt.decode(token, (keys, new_keys)) == (QUERY, 1)

    def test_first_directory_error_when_all_fail(self, keys, new_keys, tmp_path):
        empty = tmp_path / "empty"
        empty.mkdir()
        foreign = drelocrypt.encode(QUERY, 1, new_keys)
        # Key missing first: the key error wins over the later invalid token.
        with pytest.raises(KeyFileError) as caught:
            drelocrypt.decode(foreign, [empty, keys])
        assert caught.value.code == drelocrypt.UER_NOFILE
        # Wrong key first: the invalid token wins over the later missing key.
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(foreign, [keys, empty])
        assert caught.value.code in (drelocrypt.UER_BADPAD, drelocrypt.UER_CRC)

    @pytest.mark.parametrize("setup, code", [
        (lambda d: None, drelocrypt.UER_NOFILE),
        (lambda d: write_key(d, extra=b"x"), drelocrypt.UER_NOKEY),
        (lambda d: write_key(d, version=1), drelocrypt.UER_BADKEY),
        (lambda d: write_key(d, seed=99), None),  # another key: bad padding or checksum
    ], ids=["missing", "too long", "invalid", "other key"])
    def test_moves_on_after_key_and_token_failures(self, keys, tmp_path, setup, code):
        first = tmp_path / "first"
        first.mkdir()
        setup(first)
        if code is not None:
            with pytest.raises(KeyFileError) as caught:
                drelocrypt.decode(MODE1_TOKEN, first)
            assert caught.value.code == code
        assert drelocrypt.decode(MODE1_TOKEN, [first, keys]) == (QUERY, 1)

    def test_moves_on_after_bad_url(self, keys, new_keys):
        # A key of another generation can decipher to text with the right
        # padding and checksum only by chance; a text whose enclosed PID does
        # not match gives UER_BADURL, which moves on as well.  A mode 3
        # token carrying a mode 1 part for another PID shows that code.
        data = drelocrypt.encode(b"PID=ABC9999&S=1", 1, keys).split(b"DATA=")[1]
        token = drelocrypt.encode(b"PID=ABC1234&DATA=" + data, 3)
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(token, [keys, keys])
        assert caught.value.code == drelocrypt.UER_BADURL

    def test_none_entry_is_no_key_directory(self, keys):
        # Checked before any call, and never in place of the token's error.
        assert drelocrypt.decode(MODE1_TOKEN, [None, keys]) == (QUERY, 1)
        assert drelocrypt.decode(MODE0_TOKEN, [None, keys]) == (QUERY, 0)
        with pytest.raises(InvalidToken):
            drelocrypt.decode(MODE1_TOKEN.replace(b"ABC1234", b"ABC9999"), [keys, None])
        with pytest.raises(TypeError):
            drelocrypt.decode(MODE1_TOKEN, [keys, None, 42])

    def test_single_element_list(self, keys):
        assert drelocrypt.decode(MODE1_TOKEN, [keys]) == (QUERY, 1)


class TestAcceptedModes:
    @pytest.mark.parametrize("modes, token, accepted", [
        ({1}, MODE1_TOKEN, True),
        ({1}, MODE0_TOKEN, False),     # a forged mode 0 token where mode 1 is expected
        ([1], b"CRYPTO=3&PID=ABC1234&N=12", False),
        ((0, 1), MODE0_TOKEN, True),
        (frozenset({3}), b"CRYPTO=3&PID=ABC1234&N=12", True),
        (range(4), MODE1_TOKEN, True),
        (iter([0]), MODE1_TOKEN, False),
    ])
    def test_modes(self, keys, modes, token, accepted):
        if accepted:
            assert drelocrypt.decode(token, keys, modes)[0] == QUERY
        else:
            with pytest.raises(InvalidToken) as caught:
                drelocrypt.decode(token, keys, modes=modes)
            assert caught.value.code == drelocrypt.UER_BADURL
            assert str(caught.value) == "invalid token"

    def test_refused_mode_does_not_try_next_directory(self, keys, new_keys):
        with pytest.raises(InvalidToken):
            drelocrypt.decode(MODE0_TOKEN, [keys, new_keys], modes={1})
