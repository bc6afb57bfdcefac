"""The C extension drelocrypt._native, built on the limited API (abi3).

The libraries are found with pkg-config (packages dreloToken and
dreloCrypt): this project's Debian packages libdrelotoken-dev and
libdrelocrypt-dev (made by scripts/package-deb.sh; Debian itself does not
carry them), an installed tree through PKG_CONFIG_PATH=<prefix>/lib/pkgconfig
(cmake --install build --prefix <prefix>), or a CMake build tree through
PKG_CONFIG_PATH=<build dir> (its -uninstalled.pc files).  The extension
records a run path only for a library directory the dynamic linker does not
search by itself (common/library_runpath.sh decides), so a module built
against the system's library follows it through upgrades, and one built
against a private prefix or a build tree loads the library it was built
against without LD_LIBRARY_PATH.

The helper shared by the language bindings (bindings/common in the
repository) travels inside the sdist as common/, so the sdist builds on its
own, away from any checkout.  Building a wheel needs setuptools alone: when
the wheel package is missing (a virtual environment of a python.org or
pyenv interpreter has setuptools but not wheel), bdist_wheel.py here makes
the wheel.
"""
import os
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.join(HERE, "..", "..")
# Inside an sdist, then beside this directory in a checkout.
COMMON = next((d for d in (os.path.join(HERE, "common"), os.path.join(HERE, "..", "common"))
               if os.path.isdir(d)), None)


# libdrelotoken does the work; libdreloCrypt gives the result code names and
# library_version().
LIBRARIES = ["dreloToken", "dreloCrypt"]
MISSING_LIBRARY = (
    "the dreloToken library was not found (pkg-config dreloToken dreloCrypt). It comes from "
    "the dreloCrypt project, not from Debian: install the project's Debian packages "
    "libdrelotoken-dev and libdrelocrypt-dev (built by scripts/package-deb.sh in its "
    "repository: apt-get install ./libdrelotoken1_*.deb ./libdrelotoken-dev_*.deb "
    "./libdrelocrypt1_*.deb ./libdrelocrypt-dev_*.deb), or install it with cmake --install "
    "build --prefix <prefix> and set PKG_CONFIG_PATH=<prefix>/lib/pkgconfig (a CMake build "
    "directory works too: PKG_CONFIG_PATH=<build dir>)")


def pkg_config(option):
    try:
        result = subprocess.run(["pkg-config", option, *LIBRARIES], check=True,
                                capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", None) or str(error)
        raise SystemExit(f"{MISSING_LIBRARY}\n({detail.strip()})") from error
    return shlex.split(result.stdout)


def strip(flags, prefix):
    return [flag[len(prefix):] for flag in flags if flag.startswith(prefix)]


def run_path(library_dir):
    """The run path a module linked from library_dir needs: [] or [directory]."""
    result = subprocess.run(["sh", os.path.join(COMMON, "library_runpath.sh"), library_dir,
                             "libdrelotoken.so.1"], check=True, capture_output=True, text=True)
    return result.stdout.split("\n")[:1] if result.stdout.strip() else []


class build_ext_against_library(build_ext):
    """Finds the library with pkg-config when the extension is built (an
    sdist needs no library), and compiles and links on every build: a
    build/ folder left by an earlier build against another library must
    never stand in for this one."""

    def initialize_options(self):
        super().initialize_options()
        self.force = True

    def run(self):
        library_dirs = strip(pkg_config("--libs-only-L"), "-L")
        for extension in self.extensions:
            extension.include_dirs += strip(pkg_config("--cflags-only-I"), "-I")
            extension.library_dirs += library_dirs
            extension.libraries += strip(pkg_config("--libs-only-l"), "-l")
            extension.runtime_library_dirs += list(dict.fromkeys(
                p for d in library_dirs for p in run_path(d)))
        super().run()


class sdist_self_contained(sdist):
    """Puts the shared helpers and the licence into the source tree of the
    sdist."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        if os.path.realpath(COMMON) != os.path.realpath(os.path.join(HERE, "common")):
            shutil.copytree(COMMON, os.path.join(base_dir, "common"))
        licence = os.path.join(REPOSITORY, "LICENSE")
        if not os.path.exists(os.path.join(base_dir, "LICENSE")) and os.path.exists(licence):
            shutil.copyfile(licence, os.path.join(base_dir, "LICENSE"))


if COMMON is None:
    raise SystemExit("bindings/common not found: build from a checkout or from the sdist")

native = Extension(
    "drelocrypt._native",
    sources=["src/drelocrypt/_native.c"],
    extra_compile_args=["-std=c11", "-Wall", "-Wextra"],
    py_limited_api=True,
)

commands = {"build_ext": build_ext_against_library, "sdist": sdist_self_contained}
try:  # setuptools' own bdist_wheel (from 70.1 on), or the wheel package's
    import setuptools.command.bdist_wheel  # noqa: F401
except ImportError:
    try:
        import wheel.bdist_wheel  # noqa: F401
    except ImportError:
        wheel = None
if "wheel" in globals() and wheel is None:
    sys.path.insert(0, HERE)
    from bdist_wheel import bdist_wheel_without_wheel

    commands["bdist_wheel"] = bdist_wheel_without_wheel

# The wheel tag matches Py_LIMITED_API in _native.c: Python 3.10 and later.
setup(
    packages=["drelocrypt"],
    package_dir={"": "src"},
    package_data={"drelocrypt": ["py.typed", "_native.pyi"]},
    include_package_data=False,  # the C source stays out of the wheel
    ext_modules=[native],
    cmdclass=commands,
    options={"bdist_wheel": {"py_limited_api": "cp310"}},
)
