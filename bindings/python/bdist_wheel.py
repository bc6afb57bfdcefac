"""bdist_wheel for a setuptools without the wheel package.

setuptools before 70.1 takes its bdist_wheel command (and the egg2dist step
of the metadata that pip asks for first) from the separate wheel package.
A virtual environment of a python.org or pyenv interpreter has setuptools
but not wheel, so ``pip install --no-build-isolation drelocrypt-<v>.tar.gz``
failed there with "invalid command 'bdist_wheel'".  setup.py uses this
command only when neither provides one.

It builds the package (build_py, build_ext), writes the .dist-info from
egg_info's metadata and zips both into the wheel the abi3 tag names
(cp310-abi3-<platform>), with its RECORD, as the wheel format lays out
(PEP 427).
"""
import base64
import hashlib
import os
import shutil
import sysconfig
import zipfile

from setuptools import Command


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


class bdist_wheel_without_wheel(Command):
    description = "build a wheel (without the wheel package)"
    user_options = [
        ("dist-dir=", "d", "directory to put the wheel in"),
        ("py-limited-api=", None, "the limited API's Python tag (cp310)"),
    ]

    def initialize_options(self):
        self.dist_dir = None
        self.py_limited_api = None

    def finalize_options(self):
        if self.dist_dir is None:
            self.dist_dir = "dist"
        if not self.py_limited_api:
            self.py_limited_api = "cp310"

    def _names(self):
        name = self.distribution.get_name().replace("-", "_")
        return name, self.distribution.get_version()

    def egg2dist(self, egg_info_dir, dist_info_dir):
        """The .dist-info of egg_info's metadata (PKG-INFO is METADATA
        already; the package has no requirements or entry points)."""
        os.makedirs(dist_info_dir, exist_ok=True)
        shutil.copyfile(os.path.join(egg_info_dir, "PKG-INFO"),
                        os.path.join(dist_info_dir, "METADATA"))
        for licence in self.distribution.metadata.license_files or []:
            if os.path.isfile(licence):
                shutil.copyfile(licence, os.path.join(dist_info_dir, os.path.basename(licence)))

    def run(self):
        self.run_command("build")
        build_lib = self.get_finalized_command("build").build_lib
        egg_info = self.get_finalized_command("egg_info")
        self.run_command("egg_info")

        name, version = self._names()
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        tag = f"{self.py_limited_api}-abi3-{platform}"
        dist_info = f"{name}-{version}.dist-info"
        staging = os.path.join(self.get_finalized_command("build").build_base, "wheel-metadata")
        shutil.rmtree(staging, ignore_errors=True)
        self.egg2dist(egg_info.egg_info, os.path.join(staging, dist_info))
        with open(os.path.join(staging, dist_info, "WHEEL"), "w", encoding="utf-8") as f:
            f.write("Wheel-Version: 1.0\nGenerator: drelocrypt bdist_wheel.py\n"
                    f"Root-Is-Purelib: false\nTag: {tag}\n")

        os.makedirs(self.dist_dir, exist_ok=True)
        wheel_path = os.path.join(self.dist_dir, f"{name}-{version}-{tag}.whl")
        records = []
        with zipfile.ZipFile(wheel_path, "w", compression=zipfile.ZIP_DEFLATED) as wheel:
            for base in (build_lib, staging):
                for directory, _, files in sorted(os.walk(base)):
                    for file in sorted(files):
                        path = os.path.join(directory, file)
                        arcname = os.path.relpath(path, base).replace(os.sep, "/")
                        with open(path, "rb") as f:
                            data = f.read()
                        wheel.writestr(arcname, data)
                        records.append(f"{arcname},{_record_hash(data)},{len(data)}")
            records.append(f"{dist_info}/RECORD,,")
            wheel.writestr(f"{dist_info}/RECORD", "\n".join(records) + "\n")
        self.announce(f"wrote {wheel_path}", level=2)
        self.distribution.dist_files.append(("bdist_wheel", "", wheel_path))
