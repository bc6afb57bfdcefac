"""Checked and enciphered query-string tokens for URLs.

A sending web application turns a query string that carries a partner id
``PID`` into a token with :func:`encode`; the receiving application opens it
with :func:`decode` (the raw query string) or :func:`decode_params` (the
parameters a web framework parsed), which check it and give the query
string back.  Everything is done by the C library libdrelotoken (key
rotation, key rings, accepted modes, lifetimes, the integrity tag, the
grouping of failures); this package converts the arguments and raises the
exceptions.

>>> token = encode(b"PID=ABC1234&N=12", mode=0)
>>> token
b'PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB'
>>> decode(token, modes={0})
drelocrypt.Decoded(query=b'PID=ABC1234&N=12', mode=0)

The calls release the interpreter lock while the library may read a key
file or works on a text of 2 KB or more, so threads may encode and decode
at the same time.
"""
from __future__ import annotations

import datetime
import os
from typing import (TYPE_CHECKING, AnyStr, Iterable, Mapping, NamedTuple, Optional, Sequence,
                    Tuple, Union, overload)

from . import _native

__version__ = "1.2.0"  #: the package's version, the library release it belongs to

__all__ = [
    "__version__",
    "encode",
    "decode",
    "decode_params",
    "key_info",
    "library_version",
    "project_version",
    "Decoded",
    "KeyInfo",
    "Error",
    "InvalidToken",
    "TokenExpired",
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
KeyDirs = Union[None, KeyDir, Sequence[KeyDir]]
Text = Union[str, bytes]
Params = Union[Mapping[AnyStr, Union[AnyStr, Sequence[AnyStr]]], Iterable[Tuple[AnyStr, AnyStr]]]


class Error(Exception):
    """A failure reported by the library.

    ``code`` is the library's ``UER_*`` result code behind it (0 when there
    is none), ``name`` its name (``"UER_NOFILE"``, ``None`` for 0), and
    ``reason`` the one cause (``"padding"``, ``"tag mismatch"``, ``"expired"``,
    ...), for logs: never show it to a remote party.
    """

    code: int
    name: Optional[str]
    reason: str = "none"

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = code
        self.name = _native.result_name(code) if code != 0 else None

    def __reduce__(self):
        # Rebuilt from its arguments, so errors cross process boundaries
        # (multiprocessing, concurrent.futures) intact.
        return type(self), (self.code, str(self)), self.__dict__


class InvalidToken(Error):
    """A token the caller must not trust: malformed, bad padding, bad
    checksum, a tag that does not match, in crypto mode 2, in a crypto mode
    the caller does not accept, needing a key when no key directory was
    given, with a parameter given twice, with a malformed ``EXP`` or
    ``MAC``, or without a tag or ``EXP`` where one is required.

    The message is the same for all of them ("invalid token"), so that an
    error page does not tell an attacker which check failed; ``reason`` and
    ``code`` tell it to the logs.
    """


class TokenExpired(InvalidToken):
    """A token past its lifetime: ``now > expired_at + leeway``.  The
    message is "token expired"; ``reason`` is ``"expired"``."""

    expired_at: int  #: the token's EXP, Unix seconds

    def __init__(self, code: int, message: str, expired_at: int = 0) -> None:
        super().__init__(code, message)
        self.expired_at = expired_at


class KeyFileError(Error):
    """The partner's key record is missing or unusable (``UER_NOFILE``,
    ``UER_NOKEY``, ``UER_BADKEY``).  From :func:`key_info`, ``info`` holds
    the fields of a record that fails the validity rule, else ``None``."""

    info: Optional["KeyInfo"] = None


class ArgumentError(Error, ValueError):
    """An argument the library refuses; the message names the one cause
    (crypto mode 2 or out of range, no key directory where a key is
    needed, a ``None`` entry in a list of key directories, a lifetime or tag
    in crypto mode 3, a query string without ``PID`` or already holding
    ``EXP`` or ``MAC``, ...)."""


if TYPE_CHECKING:
    from typing import Generic

    class Decoded(NamedTuple, Generic[AnyStr]):
        query: AnyStr
        mode: int

        @property
        def expires_at(self) -> Optional[int]: ...
        @property
        def integrity(self) -> str: ...
        @property
        def key_index(self) -> Optional[int]: ...
        @property
        def key_stage(self) -> Optional[str]: ...

else:
    # An opened token: the query string (str when the token was given as
    # str, else bytes) and the token's crypto mode, and as attributes outside
    # the tuple expires_at, integrity, key_index and key_stage.  A struct
    # sequence the extension fills without running Python code; made here to
    # behave as a named tuple: Decoded(query, mode, ...), _fields, pickling.
    Decoded = _native.Decoded

    def _decoded(cls, query, mode, expires_at=None, integrity="none", key_index=None,
                 key_stage=None):
        return _native.make_decoded(query, mode, expires_at, integrity, key_index, key_stage)

    Decoded.__new__ = _decoded
    Decoded.__reduce__ = lambda self: (Decoded, (*self, self.expires_at, self.integrity,
                                                 self.key_index, self.key_stage))
    Decoded._fields = ("query", "mode")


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


_native.register(Error, InvalidToken, TokenExpired, KeyFileError, ArgumentError)

if TYPE_CHECKING:

    @overload
    def encode(query: str, mode: int = 1, key_dir: Optional[KeyDir] = None, *,
               expires_in: Optional[int] = None, now: Optional[int] = None,
               integrity: bool = False, key_ring: Optional[KeyDir] = None) -> str: ...

    @overload
    def encode(query: bytes, mode: int = 1, key_dir: Optional[KeyDir] = None, *,
               expires_in: Optional[int] = None, now: Optional[int] = None,
               integrity: bool = False, key_ring: Optional[KeyDir] = None) -> bytes: ...

    def encode(query: Text, mode: int = 1, key_dir: Optional[KeyDir] = None, *,
               expires_in: Optional[int] = None, now: Optional[int] = None,
               integrity: bool = False, key_ring: Optional[KeyDir] = None) -> Text:
        """Build a token from a query string that holds a ``PID``."""

    @overload
    def decode(token: str, key_dir: KeyDirs = None, modes: Optional[Iterable[int]] = None, *,
               require_expiry: bool = False, leeway: int = 0, now: Optional[int] = None,
               require_integrity: bool = False, max_lifetime: Optional[int] = None,
               key_ring: Optional[KeyDir] = None) -> Decoded[str]: ...

    @overload
    def decode(token: bytes, key_dir: KeyDirs = None, modes: Optional[Iterable[int]] = None, *,
               require_expiry: bool = False, leeway: int = 0, now: Optional[int] = None,
               require_integrity: bool = False, max_lifetime: Optional[int] = None,
               key_ring: Optional[KeyDir] = None) -> Decoded[bytes]: ...

    def decode(token: Text, key_dir: KeyDirs = None, modes: Optional[Iterable[int]] = None, *,
               require_expiry: bool = False, leeway: int = 0, now: Optional[int] = None,
               require_integrity: bool = False, max_lifetime: Optional[int] = None,
               key_ring: Optional[KeyDir] = None) -> Decoded:
        """Open and check a token; return its query string and mode."""

else:
    # The calls themselves are the extension's: no Python frame between the
    # caller and the library (see _native.c for their documentation).
    encode = _native.encode
    decode = _native.decode


def _pairs(params) -> list:
    """The (name, value) pairs of parsed parameters, in their order: every
    value of a multi-value dict (Werkzeug's MultiDict, Django's QueryDict,
    which keep a list per name), the values of a list in a mapping
    (``parse_qs``), or the pairs of a sequence (``parse_qsl``)."""
    if hasattr(params, "lists") and callable(params.lists):
        return [(name, value) for name, values in params.lists() for value in values]
    pairs: list = []
    if isinstance(params, Mapping):
        for name, value in params.items():
            if isinstance(value, (list, tuple)):
                pairs.extend((name, v) for v in value)
            else:
                pairs.append((name, value))
        return pairs
    if isinstance(params, (str, bytes)):
        raise TypeError("params must be a mapping or a sequence of (name, value) pairs, not a "
                        "text: pass a query string to decode()")
    for pair in params:
        if not isinstance(pair, (tuple, list)) or len(pair) != 2:
            raise TypeError("params must be a mapping or a sequence of (name, value) pairs")
        pairs.append((pair[0], pair[1]))
    return pairs


@overload
def decode_params(params: Params[str], key_dir: KeyDirs = None,
                  modes: Optional[Iterable[int]] = None, *, require_expiry: bool = False,
                  leeway: int = 0, now: Optional[int] = None, require_integrity: bool = False,
                  max_lifetime: Optional[int] = None,
                  key_ring: Optional[KeyDir] = None) -> Decoded[str]: ...
@overload
def decode_params(params: Params[bytes], key_dir: KeyDirs = None,
                  modes: Optional[Iterable[int]] = None, *, require_expiry: bool = False,
                  leeway: int = 0, now: Optional[int] = None, require_integrity: bool = False,
                  max_lifetime: Optional[int] = None,
                  key_ring: Optional[KeyDir] = None) -> Decoded[bytes]: ...


def decode_params(params, key_dir=None, modes=None, *, require_expiry=False, leeway=0, now=None,
                  require_integrity=False, max_lifetime=None, key_ring=None):
    """Open a token from the parameters a web framework parsed out of its
    URL: ``request.args`` (Flask, Werkzeug), ``request.GET`` (Django), a
    ``dict``, or a list of (name, value) pairs (``urllib.parse.parse_qsl``
    with ``keep_blank_values=True``).

    The library rebuilds the token as the encoder wrote it from the
    parameters in their order and opens it as :func:`decode` opens it, with
    the same arguments, results and errors.  For a crypto mode 0 or 1 token
    only ``PID``, ``CRYPTO`` and ``DATA`` are used, so parameters a
    framework or a proxy added (``utm_source``) do not matter; a mode 3
    token is its parameters, and an added one joins the query string.
    ``PID``, ``CRYPTO`` or ``DATA`` given twice is an invalid token.  The
    query string is ``str`` when the names and values are ``str``.
    """
    pairs = _pairs(params)
    as_str = not pairs or isinstance(pairs[0][0], str)
    return _native.decode_pairs(pairs, as_str, key_dir, modes, require_expiry, leeway, now,
                                require_integrity, max_lifetime, key_ring)


def key_info(key_id: Union[str, bytes], key_dir: Optional[KeyDir] = None) -> KeyInfo:
    """The descriptive fields of the key record of ``key_id`` in
    ``key_dir`` (never key material).

    Raises :class:`KeyFileError`; for a record that fails the validity rule
    (``UER_BADKEY``) its fields are in the exception's ``info``.  Without
    ``key_dir``: :class:`ArgumentError`.
    """
    if isinstance(key_id, str):
        key_id = key_id.encode("utf-8", "surrogateescape")
    elif not isinstance(key_id, bytes):
        raise TypeError(f"key_id must be str or bytes, not {type(key_id).__name__}")
    fields = _native.key_info(key_id, key_dir)
    if isinstance(fields[0], Error):
        error, fields = fields
        error.info = KeyInfo(*fields)
        raise error
    return KeyInfo(*fields)


def library_version() -> str:
    """The version text of the seed library libdreloCrypt ("1.1")."""
    return _native.library_version()


def project_version() -> str:
    """The project version of the libdrelotoken the package runs on
    ("1.1.0"; ``__version__`` is the package's own)."""
    return _native.project_version()
