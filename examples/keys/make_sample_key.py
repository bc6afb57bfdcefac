#!/usr/bin/env python3
"""Writes a 38-byte dreloCrypt key record (a key file) from its fields.

Layout, big-endian:
    0  4  magic          "ZEM" and a NUL
    4  2  version        unsigned, 2
    6  4  marketId       the key identifier, NUL-terminated inside the field
   10  4  creationTime   signed seconds since 1970-01-01 00:00:00 UTC
   14  8  userKey1       first DES key (K1)
   22  8  userKey2       second DES key (K2)
   30  8  iv             CBC initialisation vector

Without --key1/--key2/--iv the key material is drawn from the operating
system's random source and the DES keys get odd parity.  The file is
created with mode 0600 and an existing file is never overwritten.

    make_sample_key.py OUT.des --market-id ABC [--time SECONDS]
        [--key1 HEX16] [--key2 HEX16] [--iv HEX16]

The two sample keys beside this script were made with:

    make_sample_key.py ABC.des --market-id ABC --time 1600000000 \\
        --key1 80941aa81c04040d --key2 9257d913a151b925 --iv 7bda5659e3d1d5de
    make_sample_key.py XYZ.des --market-id XYZ --time 1262304000 \\
        --key1 a7d62f8cd0208c9e --key2 f43ef4d99d976b46 --iv 17088e81c1f1938f
"""

import argparse
import os
import secrets
import struct
import sys
import time


def odd_parity(key: bytes) -> bytes:
    """Sets the lowest bit of each byte so that it has an odd number of ones."""
    out = bytearray()
    for b in key:
        upper = b & 0xFE
        out.append(upper | (0 if bin(upper).count("1") % 2 else 1))
    return bytes(out)


def eight_bytes(text: str) -> bytes:
    value = bytes.fromhex(text)
    if len(value) != 8:
        raise argparse.ArgumentTypeError("expected 16 hexadecimal digits")
    return value


def key_record(market_id: str, creation_time: int, key1: bytes, key2: bytes, iv: bytes,
               version: int = 2, magic: bytes = b"ZEM\0") -> bytes:
    market = market_id.encode("ascii")
    if len(market) > 3:
        raise ValueError("a marketId has at most 3 characters and its NUL")
    record = (magic + struct.pack(">H", version) + market.ljust(4, b"\0")
              + struct.pack(">i", creation_time) + key1 + key2 + iv)
    assert len(record) == 38
    return record


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="key file to create, normally <marketId>.des")
    parser.add_argument("--market-id", required=True)
    parser.add_argument("--time", type=int, default=int(time.time()),
                        help="creation time, seconds since the epoch (default: now)")
    parser.add_argument("--key1", type=eight_bytes)
    parser.add_argument("--key2", type=eight_bytes)
    parser.add_argument("--iv", type=eight_bytes)
    args = parser.parse_args()

    key1 = args.key1 or odd_parity(secrets.token_bytes(8))
    key2 = args.key2 or odd_parity(secrets.token_bytes(8))
    iv = args.iv or secrets.token_bytes(8)
    record = key_record(args.market_id, args.time, key1, key2, iv)

    try:
        fd = os.open(args.out, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        print(f"{args.out}: already exists, not overwritten", file=sys.stderr)
        return 1
    with os.fdopen(fd, "wb") as f:
        f.write(record)
    return 0


if __name__ == "__main__":
    sys.exit(main())
