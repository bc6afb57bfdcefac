"""What a type checker (mypy) reads from the package: str in gives str out,
bytes in gives bytes out, for encode, decode and decode_params."""
import sys
import textwrap

from mypy import api

PROGRAM = textwrap.dedent("""
    from typing import List, Tuple
    import drelocrypt
    reveal_type(drelocrypt.encode("PID=ABC", 0))
    reveal_type(drelocrypt.encode(b"PID=ABC", 0))
    reveal_type(drelocrypt.decode("PID=ABC").query)
    reveal_type(drelocrypt.decode(b"PID=ABC").query)
    reveal_type(drelocrypt.decode("PID=ABC", ["keys", "old"], {1}, now=5).mode)
    opened = drelocrypt.decode(b"PID=ABC", key_ring="ring", require_integrity=True,
                               max_lifetime=600)
    reveal_type(opened.integrity)
    reveal_type(opened.key_index)
    reveal_type(opened.expires_at)
    reveal_type(drelocrypt.encode("PID=ABC", 0, "keys", integrity=True))
    text: List[Tuple[str, str]] = []
    raw: List[Tuple[bytes, bytes]] = []
    reveal_type(drelocrypt.decode_params(text).query)
    reveal_type(drelocrypt.decode_params(raw).query)
""")


def test_str_in_gives_str_out(tmp_path):
    program = tmp_path / "program.py"
    program.write_text(PROGRAM)
    # The package is found where this interpreter imports it from.
    out, err, status = api.run(["--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                                "--python-executable", sys.executable, str(program)])
    revealed = [line.split('Revealed type is "')[1].rstrip('"') for line in out.splitlines()
                if "Revealed type" in line]
    assert revealed == ["builtins.str", "builtins.bytes", "builtins.str", "builtins.bytes",
                        "builtins.int", "builtins.str", "Union[builtins.int, None]",
                        "Union[builtins.int, None]", "builtins.str", "builtins.str",
                        "builtins.bytes"], out + err
    assert status == 0, out + err
