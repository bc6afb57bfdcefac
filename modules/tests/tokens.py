"""Tokens made and judged by libdrelotoken, through token_tool (one process
for a whole run, one request a line)."""

import subprocess


class TokenTool:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, encoding="ascii")

    def _ask(self, *fields):
        self.proc.stdin.write("\t".join(str(f) for f in fields) + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().rstrip("\n").split("\t")

    def encode(self, query, key_dir=None, mode=1, lifetime=None, tag=False, now=0):
        """The token of query (bytes or str); raises on any refusal."""
        if isinstance(query, str):
            query = query.encode()
        answer = self._ask("encode", mode, key_dir or "-", "-" if lifetime is None else lifetime,
                           int(tag), now, query.hex())
        if answer[0] != "ok":
            raise ValueError(f"encode {query!r}: {answer[1:]}")
        return answer[1]

    def decode(self, token, key_dirs=(), modes="1"):
        """(True, query bytes) or (False, kind)."""
        answer = self._ask("decode", ":".join(key_dirs) or "-", modes, token.encode().hex())
        if answer[0] == "ok":
            return True, bytes.fromhex(answer[1])
        return False, answer[1]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)
