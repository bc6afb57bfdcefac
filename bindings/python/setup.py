"""The C extension drelocrypt._native, built on the limited API (abi3).

The library is found with pkg-config (package dreloCrypt): the system's
library (Debian's libdrelocrypt-dev), an installed tree through
PKG_CONFIG_PATH=<prefix>/lib/pkgconfig, a CMake build tree through
PKG_CONFIG_PATH=<build dir> (its dreloCrypt-uninstalled.pc).  The extension
records a run path only for a library directory the dynamic linker does not
search by itself (common/library_runpath.sh decides), so a module built
against the system's library follows it through upgrades, and one built
against a private prefix or a build tree loads the library it was built
against without LD_LIBRARY_PATH.

The helpers shared by the language bindings (bindings/common in the
repository) travel inside the sdist as common/, so the sdist builds on its
own, away from any checkout.
"""
import os
import shlex
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.join(HERE, "..", "..")
# Inside an sdist, then beside this directory in a checkout.
COMMON = next((d for d in (os.path.join(HERE, "common"), os.path.join(HERE, "..", "common"))
               if os.path.isdir(d)), None)


def pkg_config(option):
    try:
        result = subprocess.run(["pkg-config", option, "dreloCrypt"], check=True,
                                capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(
            "the dreloCrypt library was not found (pkg-config dreloCrypt): install it "
            "(Debian: apt-get install libdrelocrypt-dev) or set PKG_CONFIG_PATH to "
            "<prefix>/lib/pkgconfig of an installed tree or to a CMake build directory "
            f"({error})") from error
    return shlex.split(result.stdout)


def strip(flags, prefix):
    return [flag[len(prefix):] for flag in flags if flag.startswith(prefix)]


def run_path(library_dir):
    """The run path a module linked from library_dir needs: [] or [directory]."""
    result = subprocess.run(["sh", os.path.join(COMMON, "library_runpath.sh"), library_dir],
                            check=True, capture_output=True, text=True)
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
            extension.runtime_library_dirs += [p for d in library_dirs for p in run_path(d)]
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
    include_dirs=[COMMON],
    extra_compile_args=["-std=c11", "-Wall", "-Wextra"],
    py_limited_api=True,
)

# The wheel tag matches Py_LIMITED_API in _native.c: Python 3.10 and later.
setup(
    packages=["drelocrypt"],
    package_dir={"": "src"},
    package_data={"drelocrypt": ["py.typed", "_native.pyi"]},
    include_package_data=False,  # the C source stays out of the wheel
    ext_modules=[native],
    cmdclass={"build_ext": build_ext_against_library, "sdist": sdist_self_contained},
    options={"bdist_wheel": {"py_limited_api": "cp310"}},
)
