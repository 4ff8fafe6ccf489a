"""The package's version is the project's release, set once in project() of
the top CMakeLists.txt; an sdist, built away from that file, carries it in
its PKG-INFO. Everything else is in pyproject.toml."""

import pathlib
import re

from setuptools import setup

HERE = pathlib.Path(__file__).resolve().parent


def release_version():
    cmake_lists = HERE.parent.parent / "CMakeLists.txt"
    if cmake_lists.is_file():
        found = re.search(r"^project\(taverlin VERSION ([0-9.]+)", cmake_lists.read_text(), re.MULTILINE)
        if found:
            return found.group(1)
    pkg_info = HERE / "PKG-INFO"
    if pkg_info.is_file():
        found = re.search(r"^Version: (\S+)$", pkg_info.read_text(), re.MULTILINE)
        if found:
            return found.group(1)
    raise SystemExit(f"no release version: neither {cmake_lists} nor {pkg_info} names one")


setup(version=release_version())
