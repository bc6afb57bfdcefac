"""Shared fixtures: the sample keys, key directories made for a test, and
the other programs that open tokens (drelode, the PHP extension)."""
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import pytest


def _repository() -> Path:
    """The first directory above the tests that holds the sample keys (the
    tests may run from a copy inside a build directory)."""
    for directory in Path(__file__).resolve().parents:
        if (directory / "examples" / "keys").is_dir():
            return directory
    raise RuntimeError("examples/keys not found above the tests")


REPO = _repository()
SAMPLE_KEYS = REPO / "examples" / "keys"



def key_record(market_id: str, creation_time: int, key1: bytes, key2: bytes, iv: bytes,
               version: int = 2, magic: bytes = b"ZEM\0") -> bytes:
    """The 38 bytes of a key record: magic, version (big-endian), marketId
    padded with NULs to 4 bytes, creation time (big-endian, signed), K1, K2,
    IV.  Tests need records drelokey would refuse to make (other versions,
    magics, marketIds), so they are written here."""
    market = market_id.encode("ascii")
    if len(market) > 3:
        raise ValueError("a marketId has at most 3 characters and its NUL")
    record = (magic + struct.pack(">H", version) + market.ljust(4, b"\0")
              + struct.pack(">i", creation_time) + key1 + key2 + iv)
    assert len(record) == 38
    return record

# Every crypto mode a token can carry, for decode(modes=...): a decode that
# names none accepts mode 1 alone.
ALL_MODES = frozenset({0, 1, 3})

# The worked examples with the sample key ABC.des.
QUERY = b"PID=ABC1234&N=12"
MODE0_TOKEN = b"PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB"
MODE1_TOKEN = b"PID=ABC1234&CRYPTO=1&DATA=XSBZ%2FZrys9RB6OSifyrHUNXLoAxWXHF5AwMD"


def write_key(directory: Path, key_id: str = "ABC", *, market_id=None, version=2,
              magic=b"ZEM\0", seed=1, extra=b"") -> Path:
    """Writes <directory>/<key_id>.des with keys derived from seed."""
    directory.mkdir(parents=True, exist_ok=True)
    key1 = bytes((seed * 37 + i * 11) & 0xFF for i in range(8))
    key2 = bytes((seed * 53 + i * 7 + 1) & 0xFF for i in range(8))
    iv = bytes((seed * 19 + i * 5 + 3) & 0xFF for i in range(8))
    record = key_record(market_id or key_id, 1700000000 + seed, key1, key2, iv, version, magic)
    path = directory / f"{key_id}.des"
    path.write_bytes(record + extra)
    return path


@pytest.fixture
def keys() -> str:
    """The sample key directory (ABC.des and XYZ.des)."""
    return str(SAMPLE_KEYS)


@pytest.fixture
def new_keys(tmp_path) -> str:
    """A key directory whose ABC and XYZ keys differ from the samples."""
    write_key(tmp_path / "new", "ABC", seed=7)
    write_key(tmp_path / "new", "XYZ", seed=8)
    return str(tmp_path / "new")


def _find_drelode():
    candidate = os.environ.get("DRELODE")
    if candidate:
        return candidate
    for build in sorted((REPO / "build").glob("*/tool/drelode")):
        return str(build)
    return shutil.which("drelode")


@pytest.fixture(scope="session")
def drelode():
    """Runs drelode with arguments and returns (exit status, stdout bytes).
    The program is $DRELODE, else one from a build tree of the repository."""
    program = _find_drelode()
    if not program:
        pytest.skip("drelode not found (set DRELODE)")

    def run(*args):  # str or bytes, passed to the program unchanged
        done = subprocess.run([program, *args], capture_output=True, timeout=60)
        return done.returncode, done.stdout

    return run


@pytest.fixture(scope="session")
def php():
    """Runs a PHP snippet with the drelocrypt extension loaded; the snippet
    reads its input from standard input and returns standard output.  The
    extension is $DRELO_PHP_EXTENSION (a path to drelocrypt.so)."""
    extension = os.environ.get("DRELO_PHP_EXTENSION")
    if not extension:
        pytest.skip("DRELO_PHP_EXTENSION not set")

    def run(code: str, stdin: bytes = b""):
        done = subprocess.run(["php", "-n", "-d", f"extension={extension}", "-r", code],
                              input=stdin, capture_output=True, timeout=60)
        assert done.returncode == 0, done.stderr.decode(errors="replace") + done.stdout.decode(errors="replace")
        return done.stdout

    return run
