"""The C extension drelocrypt._native, built on the limited API (abi3).

The library is found with pkg-config (package dreloCrypt): an installed tree
through PKG_CONFIG_PATH=<prefix>/lib/pkgconfig, a CMake build tree through
PKG_CONFIG_PATH=<build dir> (its dreloCrypt-uninstalled.pc).  The library's
directory goes into the extension's run path, so the package finds the
library it was built against without LD_LIBRARY_PATH.
"""
import os
import shlex
import subprocess

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))


def pkg_config(option):
    try:
        result = subprocess.run(["pkg-config", option, "dreloCrypt"], check=True,
                                capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(
            "pkg-config cannot find dreloCrypt; set PKG_CONFIG_PATH to the build "
            "directory or to <prefix>/lib/pkgconfig of an installed tree "
            f"({error})") from error
    return shlex.split(result.stdout)


def strip(flags, prefix):
    return [flag[len(prefix):] for flag in flags if flag.startswith(prefix)]


library_dirs = strip(pkg_config("--libs-only-L"), "-L")
native = Extension(
    "drelocrypt._native",
    sources=["src/drelocrypt/_native.c"],
    include_dirs=[os.path.join(HERE, "..", "common")] + strip(pkg_config("--cflags-only-I"), "-I"),
    library_dirs=library_dirs,
    libraries=strip(pkg_config("--libs-only-l"), "-l"),
    runtime_library_dirs=library_dirs,
    extra_compile_args=["-std=c11", "-Wall", "-Wextra"],
    py_limited_api=True,
)

# The wheel tag matches Py_LIMITED_API in _native.c: Python 3.8 and later.
setup(
    packages=["drelocrypt"],
    package_dir={"": "src"},
    package_data={"drelocrypt": ["py.typed", "_native.pyi"]},
    include_package_data=False,  # the C source stays out of the wheel
    ext_modules=[native],
    options={"bdist_wheel": {"py_limited_api": "cp38"}},
)
