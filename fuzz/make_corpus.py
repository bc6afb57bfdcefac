#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

Usage: fuzz/make_corpus.py DRELODE TCBCMMT2_RSP

DRELODE is a built drelode program; it makes the real tokens (modes 0, 1
and 3, with the sample key examples/keys/ABC.des).  The triple-DES seeds are
the NIST CAVP vectors of TCBCMMT2_RSP (the file TCBCMMT2.rsp, kept with the
known-answer tests' vectors).  Each seed file
is named after the SHA-1 of its content, as libFuzzer names its own, so
running the script again gives the same files.  Each target's input layout
is described at the top of its source.
"""
import hashlib
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEYS = os.path.join(ROOT, "examples", "keys")
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def write(target, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def token(drelode, query, mode):
    out = subprocess.run([drelode, "-e", "-c", str(mode), "-p", KEYS, "-s", query],
                         stdout=subprocess.PIPE, check=False)
    return out.stdout if out.returncode == 0 else None


QUERIES = [
    b"PID=ABC1234&N=12",
    b"PID=ABC&NOTE=a b",
    b"PID=ABCDEFGHI&AMOUNT=10.50&CUR=EUR&TEXT=line one\nline two",
    b"PID=ABC+%25&X=%0D%0A&Y=\xe9\xff",
    b"X=1&flag&PID=ABC9&B=x=y   ",
    b"PID=ABC&CRYPTO=0&Z=1",
    b"PID=AB&K=v",
]

# Query strings that the receiver reads differently from their writer: a PID
# value ending in blanks, and names holding "%" or "+" that unescape into
# other names (PID, DATA) or swallow the "=" and "&" after them.
AWKWARD_QUERIES = [
    b"N=1&PID=ABC  ",
    b"P%49D=x&PID=ABC1234",
    b"X%=&PID=XYZ&A+=1",
    b"D%41TA=x&PID=ABC1234",
    b"PID=ABC1234&DATA=x",
]


def main():
    drelode, cbc_vectors = sys.argv[1], sys.argv[2]

    # zemDecodeUrl: [flags][key directory][token]
    tokens = []
    for q in QUERIES:
        for mode in (0, 1, 3):
            t = token(drelode, q, mode)
            if t is not None:  # mode 1 needs a key file for the PID
                tokens.append(t)
    # A plain token carrying the DATA text of a mode 1 token.
    sealed = token(drelode, QUERIES[0], 1)
    data = sealed[sealed.index(b"&DATA=") + 6:]
    tokens.append(token(drelode, QUERIES[0] + b"&DATA=" + data, 3))
    # The worked example, reordered, and as mode 2.
    example = b"PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB"
    tokens += [example,
               b"DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB&PID=ABC1234&CRYPTO=0",
               example.replace(b"CRYPTO=0", b"CRYPTO=2"),
               example[:40]]
    for i, t in enumerate(tokens):
        write("decode_url", bytes([i % 64, i % 17]) + t)

    # zemEncodeUrl: [flags][key directory][query]
    for i, q in enumerate(QUERIES):
        for flags in (0x00, 0x01, 0x03, 0x06, 0x07, 0x0B):
            write("encode_url", bytes([flags, i % 4]) + q)
    for q in AWKWARD_QUERIES:
        for flags in (0x00, 0x01, 0x03):
            write("encode_url", bytes([flags, 0]) + q)

    # Base64: [capacity kind][capacity byte][text]
    for text in (b"", b"Zg==", b"Zm8=", b"Zm9v", b"Zm9vYg", b"Zm9vYmE=", b"Zm9vYmFy",
                 b"FPucA9l+", b"FPucA9k=", b"FPucAw==", b" \tQUJD", b"QU JD", b"QUJDR",
                 b"QUJDR=Q", b"\x80QUJD", b"UElEPUFCQzEyMzQmTj0xMj/1UjQB"):
        for kind in range(5):
            write("base64", bytes([kind, 3]) + text)

    # zemGetKeyInfo: [flags][identifier][NUL][key file bytes]
    with open(os.path.join(KEYS, "ABC.des"), "rb") as f:
        abc = f.read()
    for flags, ident, body in ((0, b"ABC", abc), (1, b"abc", abc), (0, b"ABD", abc),
                               (0, b"ABC", abc[:20]), (0, b"ABC", abc + b"\0"),
                               (0, b"ABC", b""), (0, b"../ABC", abc), (4, b"ABC", abc),
                               (3, b"ABC", abc), (0, b"K" * 300, abc),
                               (0, b"ABC", abc[:4] + b"\x00\x03" + abc[6:])):
        write("keyinfo", bytes([flags]) + ident + b"\0" + body)

    # des3CBC: [key 1][key 2][iv][split][data]
    records, current = [], {}
    with open(cbc_vectors) as f:
        for line in list(f) + [""]:
            line = line.strip()
            if " = " in line:
                k, v = line.split(" = ")
                current[k] = v
            elif not line and current:
                records.append(current)
                current = {}
    for i, r in enumerate(records):
        if "PLAINTEXT" in r:
            seed = bytes.fromhex(r["KEY1"] + r["KEY2"] + r["IV"])
            write("des3", seed + bytes([i]) + bytes.fromhex(r["PLAINTEXT"]))
            # decipher paths: [key 1][key 2][iv][repeat][split][data]
            write("des3_paths", seed + bytes([i, 7 * i]) + bytes.fromhex(r["CIPHERTEXT"]))

    # drelode: NUL-separated argument words
    sealed = token(drelode, QUERIES[0], 1)
    for words in ([b"-e", b"-c", b"0", b"-s", QUERIES[0]],
                  [b"-d", b"-s", sealed],
                  [b"-vdc3C", b"-s", b"CRYPTO=3&PID=ABC&NOTE=a+b"],
                  [b"-u", b"-s", b"PID%3DABC%26N%3Da+b%0D%0Ac%0d"],
                  [b"-u", b"-s", b"PID=ABC&X=%4"],
                  [b"-i", b"-m", b"ABC"],
                  [b"-ij", b"-mMAG"],
                  [b"-i"],
                  [b"-x", b"-V"],
                  [b"-v", b"-h"],
                  [b"-S", b"-V"],
                  [b"-dV", b"-x"],
                  [b"-c"],
                  [b"--", b"-e"],
                  [b"-e", b"operand"],
                  [b"-c", b" -12x", b"-s", b"PID=ABC"],
                  [b"-s", b"PID=ABC"]):
        write("tool", b"\0".join(words))


if __name__ == "__main__":
    main()
