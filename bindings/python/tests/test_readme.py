"""The package's README (its PyPI page) documents every name the package
exports, every parameter of every call, every field of its results and
every exception class, read from the package itself."""
import inspect
import re
from pathlib import Path

import pytest

import drelocrypt

README = (Path(__file__).resolve().parents[1] / "README.md").read_text(encoding="utf-8")
CALLS = [drelocrypt.encode, drelocrypt.decode, drelocrypt.decode_params, drelocrypt.key_info,
         drelocrypt.library_version, drelocrypt.project_version]


def documented(name: str) -> bool:
    """The name in code spans or code blocks of the README."""
    return re.search(r"`[^`]*\b" + re.escape(name) + r"\b[^`]*`", README) is not None


@pytest.mark.parametrize("name", drelocrypt.__all__)
def test_every_export(name):
    assert documented(name), f"the README does not mention {name}"


@pytest.mark.parametrize("call", CALLS, ids=lambda c: c.__name__)
def test_every_parameter(call):
    for parameter in inspect.signature(call).parameters:
        assert documented(parameter), f"the README does not mention {call.__name__}({parameter})"
    assert re.search(r"^###.*`" + call.__name__ + r"\(", README, re.M), (
        f"the README has no section for {call.__name__}")


def test_every_result_field_and_error_class():
    fields = [*drelocrypt.Decoded(b"", 0)._fields, "expires_at", "integrity", "key_index",
              "key_stage", *drelocrypt.KeyInfo._fields, "created"]
    errors = [cls.__name__ for cls in vars(drelocrypt).values()
              if isinstance(cls, type) and issubclass(cls, drelocrypt.Error)]
    attributes = ["code", "name", "reason", "expired_at", "info"]
    missing = [n for n in fields + errors + attributes if not documented(n)]
    assert missing == []
    assert set(errors) == {"Error", "InvalidToken", "TokenExpired", "KeyFileError",
                           "ArgumentError"}
