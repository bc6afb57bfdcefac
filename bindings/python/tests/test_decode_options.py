"""decode() with several key directories (key rotation), with a key ring,
and with a set of accepted crypto modes; what the result says about the
key that opened the token."""
import shutil
import urllib.parse

import pytest

import drelocrypt
from drelocrypt import ArgumentError, InvalidToken, KeyFileError
from conftest import ALL_MODES, MODE0_TOKEN, MODE1_TOKEN, QUERY, SAMPLE_KEYS, write_key


class TestRotation:
    def test_previous_key_opens_old_tokens(self, keys, new_keys):
        old_token = MODE1_TOKEN  # made with the sample key, now the previous one
        new_token = drelocrypt.encode(QUERY, 1, new_keys)
        assert new_token != old_token
        for token, index in ((old_token, 1), (new_token, 0)):
            opened = drelocrypt.decode(token, [new_keys, keys])
            assert (opened, opened.key_index, opened.key_stage) == ((QUERY, 1), index, None)
            assert drelocrypt.decode(token, (keys, new_keys)).key_index == 1 - index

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
        assert caught.value.reason in ("padding", "checksum")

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
        assert drelocrypt.decode(MODE1_TOKEN, [first, keys]).key_index == 1

    def test_moves_on_after_a_tag_of_another_key(self, keys, new_keys):
        # Mode 0 opens under any key; only the tag tells the keys apart.
        token = drelocrypt.encode(QUERY, 0, keys, integrity=True)
        opened = drelocrypt.decode(token, [new_keys, keys], {0})
        assert (opened.query, opened.integrity, opened.key_index) == (QUERY, "verified", 1)
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(token, new_keys, {0})
        assert caught.value.reason == "tag mismatch"

    def test_single_element_list(self, keys):
        assert drelocrypt.decode(MODE1_TOKEN, [keys]) == (QUERY, 1)


@pytest.fixture
def ring(tmp_path):
    """A key ring: the sample key current, another next, a third previous."""
    ring = tmp_path / "ring"
    (ring / "current").mkdir(parents=True)
    shutil.copy(SAMPLE_KEYS / "ABC.des", ring / "current" / "ABC.des")
    write_key(ring / "next", "ABC", seed=21)
    write_key(ring / "previous", "ABC", seed=22)
    return ring


class TestKeyRing:
    def test_encodes_with_current(self, ring):
        assert drelocrypt.encode(QUERY, 1, key_ring=ring) == MODE1_TOKEN
        assert drelocrypt.encode(QUERY, 1, key_ring=str(ring) + "/") == MODE1_TOKEN

    @pytest.mark.parametrize("stage, index", [("current", 0), ("next", 1), ("previous", 2)])
    def test_names_the_stage_that_opened(self, ring, stage, index):
        token = drelocrypt.encode(QUERY.decode(), 1, ring / stage, integrity=True)
        for opened in (drelocrypt.decode(token, key_ring=ring),
                       drelocrypt.decode(token, key_ring=str(ring)),
                       drelocrypt.decode_params(urllib.parse.parse_qsl(token), key_ring=ring)):
            assert (opened.query, opened.integrity) == (QUERY.decode(), "verified")
            assert (opened.key_index, opened.key_stage) == (index, stage)

    def test_a_token_of_no_stage_is_refused(self, ring, new_keys):
        token = drelocrypt.encode(QUERY, 1, new_keys)
        with pytest.raises(InvalidToken):
            drelocrypt.decode(token, key_ring=ring)

    def test_a_missing_stage_is_passed_over(self, ring):
        shutil.rmtree(ring / "next")
        token = drelocrypt.encode(QUERY, 1, ring / "previous")
        assert drelocrypt.decode(token, key_ring=ring).key_stage == "previous"

    def test_not_with_key_directories(self, ring, keys):
        with pytest.raises(ArgumentError):
            drelocrypt.decode(MODE1_TOKEN, keys, key_ring=ring)


class TestAcceptedModes:
    @pytest.mark.parametrize("modes, token, accepted", [
        (None, MODE1_TOKEN, True),
        (None, MODE0_TOKEN, False),    # the default is mode 1 alone
        (None, b"CRYPTO=3&PID=ABC1234&N=12", False),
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
            assert (caught.value.reason, str(caught.value)) == ("mode not accepted",
                                                                "invalid token")

    def test_refused_mode_does_not_try_next_directory(self, keys, new_keys):
        with pytest.raises(InvalidToken):
            drelocrypt.decode(MODE0_TOKEN, [keys, new_keys], modes={1})

    def test_keyless_tokens_open_without_key_directories(self):
        opened = drelocrypt.decode(MODE0_TOKEN, None, ALL_MODES)
        assert (opened, opened.key_index, opened.integrity) == ((QUERY, 0), None, "none")
        assert drelocrypt.decode(b"CRYPTO=3&PID=ABC&N=a+b", modes={3}) == (b"PID=ABC&N=a b", 3)


class TestIntegrity:
    @pytest.mark.parametrize("mode", [0, 1])
    def test_tagged_token(self, keys, mode):
        token = drelocrypt.encode(QUERY, mode, keys, integrity=True)
        opened = drelocrypt.decode(token, keys, {mode}, require_integrity=True)
        assert (opened, opened.integrity, opened.expires_at) == ((QUERY, mode), "verified", None)

    @pytest.mark.parametrize("token", [MODE0_TOKEN, MODE1_TOKEN])
    def test_required_tag_missing(self, keys, token):
        assert drelocrypt.decode(token, keys, ALL_MODES).integrity == "none"
        with pytest.raises(InvalidToken) as caught:
            drelocrypt.decode(token, keys, ALL_MODES, require_integrity=True)
        assert caught.value.reason == "tag missing"
