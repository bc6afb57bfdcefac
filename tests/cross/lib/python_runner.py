"""The Python binding's runner of the cross-implementation matrix: one JSON
request a line on standard input, one JSON answer a line on standard output
(tests/cross/README.md).  A null or absent field takes the package's
default."""
import json
import sys

import drelocrypt

# The package's exception classes back to the library's kinds, the most
# specific first.
KINDS = [(drelocrypt.TokenExpired, "expired"), (drelocrypt.InvalidToken, "invalid token"),
         (drelocrypt.KeyFileError, "key"), (drelocrypt.ArgumentError, "argument"),
         (ValueError, "argument"), (TypeError, "argument"), (MemoryError, "no memory")]


def encode(r):
    return {"token": drelocrypt.encode(r["query"], r.get("mode") if r.get("mode") is not None else 1,
                                       r.get("key_dir"), key_ring=r.get("key_ring"),
                                       expires_in=r.get("lifetime"), now=r.get("now"),
                                       integrity=bool(r.get("integrity")))}


def decode(r):
    opened = drelocrypt.decode(r["token"], r.get("key_dirs"), r.get("modes"),
                               key_ring=r.get("key_ring"), now=r.get("now"),
                               require_expiry=bool(r.get("require_expiry")),
                               require_integrity=bool(r.get("require_integrity")),
                               leeway=r.get("leeway") or 0, max_lifetime=r.get("max_lifetime"))
    return {"query": opened.query, "mode": opened.mode, "integrity": opened.integrity,
            "key_index": opened.key_index, "key_stage": opened.key_stage,
            "expires_at": opened.expires_at}


def answer(line):
    try:
        request = json.loads(line)
        op = {"encode": encode, "decode": decode}.get(request.get("op"))
        if op is None:
            return {"error": "argument"}
        return op(request)
    except Exception as error:  # every failure becomes an answer
        for cls, kind in KINDS:
            if isinstance(error, cls):
                return {"error": kind}
        return {"error": "argument", "detail": repr(error)}


def main():
    for line in sys.stdin:
        if line.strip():
            sys.stdout.write(json.dumps(answer(line), ensure_ascii=False) + "\n")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
