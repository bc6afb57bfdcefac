"""Checked and enciphered query-string tokens for URLs.

A sending web application turns a query string that carries a partner id
``PID`` into a token with :func:`encode`; the receiving application opens it
with :func:`decode`, which checks it and gives the query string back.  Every
token byte comes from the dreloCrypt C library; this package sizes its
buffers, converts texts, tries key directories in turn and raises
exceptions.

>>> token = encode(b"PID=ABC1234&N=12", mode=0)
>>> token
b'PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB'
>>> decode(token, key_dir="examples/keys")
Decoded(query=b'PID=ABC1234&N=12', mode=0)

The calls release the interpreter lock while the library works, so threads
may encode and decode at the same time.
"""
from __future__ import annotations

import datetime
import os
from typing import Iterable, NamedTuple, Optional, Sequence, Union, overload

from . import _native

__version__ = "1.1.0"  #: the package's version, the library release it belongs to

__all__ = [
    "__version__",
    "encode",
    "decode",
    "key_info",
    "library_version",
    "Decoded",
    "KeyInfo",
    "Error",
    "InvalidToken",
    "KeyFileError",
    "ArgumentError",
    "UER_OK",
    "UER_NOKEY",
    "UER_NOFILE",
    "UER_BADPAD",
    "UER_BADPARM",
    "UER_NOMEM",
    "UER_BADSIZE",
    "UER_BADURL",
    "UER_CRC",
    "UER_BADKEY",
]

# The library's result codes.
UER_OK: int = _native.UER_OK
UER_NOKEY: int = _native.UER_NOKEY
UER_NOFILE: int = _native.UER_NOFILE
UER_BADPAD: int = _native.UER_BADPAD
UER_BADPARM: int = _native.UER_BADPARM
UER_NOMEM: int = _native.UER_NOMEM
UER_BADSIZE: int = _native.UER_BADSIZE
UER_BADURL: int = _native.UER_BADURL
UER_CRC: int = _native.UER_CRC
UER_BADKEY: int = _native.UER_BADKEY

KeyDir = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Error(Exception):
    """A failure reported by the library.

    ``code`` is the library's negative ``UER_*`` result code and ``name``
    its name (``"UER_NOFILE"``).
    """

    code: int
    name: str

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = code
        self.name = _native.code_info(code, False, False)[0] or f"result code {code}"

    def __reduce__(self):
        # Rebuilt from code and message, so errors cross process boundaries
        # (multiprocessing, concurrent.futures) intact.
        return type(self), (self.code, str(self)), self.__dict__


class InvalidToken(Error):
    """A token the caller must not trust: malformed, bad padding or bad
    checksum (``UER_BADURL``, ``UER_BADPAD``, ``UER_CRC``), in crypto mode 2
    (``UER_BADPARM``), or in a crypto mode the caller does not accept
    (``UER_BADURL``).

    The message is the same for all of them, so that an error page does not
    tell an attacker which check failed; ``code`` tells it to the logs.
    """


class KeyFileError(Error):
    """The partner's key record is missing or unusable (``UER_NOFILE``,
    ``UER_NOKEY``, ``UER_BADKEY``).  From :func:`key_info`, ``info`` holds
    the fields of a record that fails the validity rule, else ``None``."""

    info: Optional["KeyInfo"] = None


class ArgumentError(Error, ValueError):
    """An argument the library refuses (``UER_BADPARM``: crypto mode 2 or
    out of range, no key directory where one is needed), or a query string
    it cannot encode (``UER_BADURL``: no ``PID``, a bad ``CRYPTO``)."""


class Decoded(NamedTuple):
    """An opened token: the query string (``str`` when the token was given
    as ``str``, else ``bytes``) and the token's crypto mode."""

    query: Union[str, bytes]
    mode: int


class KeyInfo(NamedTuple):
    """The descriptive fields of a key record; never key material."""

    key_id: str  #: the identifier asked for (at most 15 characters)
    key_size: int  #: bytes read from the key record; 38 for a well-formed one
    id: str  #: the record's magic, "ZEM" for a valid record
    version: int  #: the record's version
    market_id: str  #: the identifier stored in the record
    creation_time: int  #: seconds since 1970-01-01 00:00:00 UTC

    @property
    def created(self) -> datetime.datetime:
        """``creation_time`` as an aware UTC datetime."""
        return datetime.datetime.fromtimestamp(self.creation_time, datetime.timezone.utc)


_ERROR_TYPES = {1: InvalidToken, 2: KeyFileError, 3: ArgumentError}


def _error(code: int, *, decoding: bool = False, key_dir_given: bool = False) -> Error:
    """The exception for a result code, as the library's code tables sort it."""
    _, message, kind = _native.code_info(code, decoding, key_dir_given)
    return _ERROR_TYPES.get(kind, Error)(code, message)


def _text_bytes(value: Union[str, bytes], what: str) -> bytes:
    # str is taken as UTF-8; lone surrogates from a surrogateescape decode
    # go back to the bytes they stood for.
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")


def _key_dir_bytes(key_dir: Optional[KeyDir]) -> Optional[bytes]:
    if key_dir is None:
        return None
    if isinstance(key_dir, (str, bytes, os.PathLike)):
        return os.fsencode(key_dir)
    raise TypeError(f"key directory must be a path or None, not {type(key_dir).__name__}")


def _modes_mask(modes: Optional[Iterable[int]]) -> int:
    if modes is None:
        return _native.ALL_MODES
    if isinstance(modes, (str, bytes)):
        raise TypeError("modes must be an iterable of int")
    mask = 0
    for mode in modes:
        if not isinstance(mode, int) or isinstance(mode, bool):
            raise TypeError(f"a crypto mode is an int, not {type(mode).__name__}")
        if not 0 <= mode <= 3:
            raise ValueError(f"crypto mode {mode} does not exist (0 to 3)")
        mask |= 1 << mode
    if mask == 0:
        raise ValueError("modes accepts no crypto mode")
    return mask


@overload
def encode(query: str, mode: int = 1, key_dir: Optional[KeyDir] = None) -> str: ...
@overload
def encode(query: bytes, mode: int = 1, key_dir: Optional[KeyDir] = None) -> bytes: ...


def encode(query: Union[str, bytes], mode: int = 1, key_dir: Optional[KeyDir] = None) -> Union[str, bytes]:
    """Build a token from a query string that holds a ``PID`` parameter.

    ``mode`` is the crypto mode (0 checksummed, 1 enciphered under the
    partner's key, 3 plain); a ``CRYPTO`` parameter in the query string
    wins over it.  ``key_dir`` is the directory of the key files, needed in
    mode 1 (the key file is ``<key_dir>/<first 3 characters of PID>.des``).
    The token is ``str`` when ``query`` is ``str``.

    Raises :class:`ArgumentError` (mode 2 or out of range, no ``PID``, a
    bad ``CRYPTO``, no ``key_dir`` in mode 1) and :class:`KeyFileError`.
    """
    if not isinstance(mode, int) or isinstance(mode, bool):
        raise TypeError(f"mode must be an int, not {type(mode).__name__}")
    if not -(2**31) <= mode < 2**31:
        raise ArgumentError(UER_BADPARM, f"crypto mode {mode} does not exist (0 to 3)")
    code, token = _native.encode(_text_bytes(query, "query"), mode, _key_dir_bytes(key_dir))
    if token is None:
        raise _error(code)
    return token.decode("ascii", "surrogateescape") if isinstance(query, str) else token


def decode(
    token: Union[str, bytes],
    key_dir: Union[None, KeyDir, Sequence[Optional[KeyDir]]] = None,
    modes: Optional[Iterable[int]] = None,
) -> Decoded:
    """Open and check a token; return its query string and crypto mode.

    ``key_dir`` is a key directory or a list of them, tried in order until
    one opens the token (key rotation: current keys first, previous keys
    after).  The next directory is tried only when the key is missing or
    unusable in one or the token does not open under it; when all fail, the
    first directory's error is raised.  ``modes``, when given, is the set of
    crypto modes the caller accepts: a token in another mode is an
    :class:`InvalidToken` (so a receiver that expects enciphered tokens
    passes ``modes={1}`` and never accepts a forged mode 0 token).

    The query string is ``str`` when ``token`` is ``str`` (UTF-8; bytes
    that are not UTF-8 come back as lone surrogates, ``surrogateescape``).

    Raises :class:`InvalidToken`, :class:`KeyFileError` and
    :class:`ArgumentError` (no key directory: the library needs one).
    """
    if isinstance(key_dir, (list, tuple)):
        dirs = tuple(_key_dir_bytes(d) for d in key_dir)
        if not dirs:
            raise ValueError("the list of key directories is empty")
    else:
        dirs = (_key_dir_bytes(key_dir),)
    code, query, mode = _native.decode(_text_bytes(token, "token"), dirs, _modes_mask(modes))
    if query is None:
        raise _error(code, decoding=True, key_dir_given=None not in dirs)
    if isinstance(token, str):
        query = query.decode("utf-8", "surrogateescape")
    return Decoded(query, mode)


def key_info(key_id: Union[str, bytes], key_dir: Optional[KeyDir] = None) -> KeyInfo:
    """The descriptive fields of the key record of ``key_id`` in
    ``key_dir`` (never key material).

    Raises :class:`KeyFileError`; for a record that fails the validity rule
    (``UER_BADKEY``) its fields are in the exception's ``info``.
    """
    code, fields = _native.key_info(_text_bytes(key_id, "key_id"), _key_dir_bytes(key_dir))
    if code == UER_OK:
        return KeyInfo(*fields)
    error = _error(code)
    if isinstance(error, KeyFileError) and fields is not None:
        error.info = KeyInfo(*fields)
    raise error


def library_version() -> str:
    """The library's version string ("1.1")."""
    code, version = _native.library_version()
    if version is None:
        raise _error(code)
    return version
