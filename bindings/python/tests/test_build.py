"""The package's build as a user meets it: the sdist builds with setuptools
alone (no wheel package, as in a virtual environment of a python.org or
pyenv interpreter), and without the libraries the build says where they
come from.  Both build from a copy of the sources in a scratch folder."""
import os
import shutil
import subprocess
import sys
import tarfile
import venv
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parents[1]
COMMON = PACKAGE.parent / "common"


def copy_sources(into: Path) -> Path:
    """bindings/python and bindings/common side by side, as in the
    repository, without build products."""
    ignore = shutil.ignore_patterns("build", "dist", "*.egg-info", "__pycache__", "*.so")
    shutil.copytree(PACKAGE, into / "python", ignore=ignore)
    shutil.copytree(COMMON, into / "common", ignore=ignore)
    return into / "python"


@pytest.fixture(scope="module")
def library_build():
    """The build tree of the libraries (its -uninstalled.pc files):
    $DRELO_BUILD, else the one drelode came from."""
    given = os.environ.get("DRELO_BUILD") or (
        str(Path(os.environ["DRELODE"]).resolve().parents[1]) if os.environ.get("DRELODE") else "")
    if not given or not Path(given, "dreloToken-uninstalled.pc").exists():
        pytest.skip("no library build tree (set DRELO_BUILD)")
    return given


def test_without_the_libraries_the_build_says_where_they_come_from(tmp_path):
    source = copy_sources(tmp_path)
    empty = tmp_path / "no-pkgconfig"
    empty.mkdir()
    env = dict(os.environ, PKG_CONFIG_PATH="", PKG_CONFIG_LIBDIR=str(empty))
    done = subprocess.run([sys.executable, "setup.py", "-q", "build_ext"], cwd=source, env=env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode != 0
    message = done.stderr + done.stdout
    for words in ("the dreloToken library was not found", "not from Debian",
                  "libdrelotoken-dev", "libdrelocrypt-dev", "scripts/package-deb.sh",
                  "cmake --install", "PKG_CONFIG_PATH=<prefix>/lib/pkgconfig"):
        assert words in message, message
    # Debian carries no such package: the message does not send the user
    # to apt-get for one by name.
    assert "apt-get install libdrelo" not in message


class NoWheelPackage:
    """A folder that, first on PYTHONPATH, makes "import wheel" fail as in
    an environment without the wheel package."""

    def __init__(self, root: Path):
        self.path = root / "no-wheel"
        self.path.mkdir()
        (self.path / "wheel.py").write_text("raise ImportError('no wheel package here')\n")


def test_the_sdist_builds_and_installs_without_the_wheel_package(tmp_path, library_build):
    source = copy_sources(tmp_path)
    subprocess.run([sys.executable, "setup.py", "-q", "sdist", "--dist-dir", str(tmp_path)],
                   cwd=source, check=True, capture_output=True, timeout=300)
    sdist = next(tmp_path.glob("drelocrypt-*.tar.gz"))
    with tarfile.open(sdist) as archive:
        names = archive.getnames()
    assert any(name.endswith("/bdist_wheel.py") for name in names)
    assert any(name.endswith("/common/library_runpath.sh") for name in names)

    # An environment that sees the system's setuptools and pip, with the
    # wheel package out of reach.
    blocked = NoWheelPackage(tmp_path)
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=False)
    python = env_dir / "bin" / "python"
    env = dict(os.environ, PYTHONPATH=str(blocked.path), PKG_CONFIG_PATH=library_build,
               PYTHONDONTWRITEBYTECODE="1")
    check = subprocess.run([str(python), "-c", "import wheel"], env=env, capture_output=True)
    assert check.returncode != 0, "the wheel package is still importable"
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-index",
                           "--no-build-isolation", "--no-deps", "--ignore-installed", str(sdist)],
                          env=env, capture_output=True, text=True, timeout=600, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    run = subprocess.run([str(python), "-c", "import drelocrypt, sys;"
                          "assert drelocrypt.__file__.startswith(sys.prefix), drelocrypt.__file__;"
                          "print(drelocrypt.encode('PID=ABC1234&N=12', 0))"],
                         env=env, capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "PID=ABC1234&CRYPTO=0&DATA=UElEPUFCQzEyMzQmTj0xMj%2F1UjQB"
