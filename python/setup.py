# SPDX-License-Identifier: MIT
"""Builds the module from this source tree: its version and the library's
SONAME are read from the public header's version macros (../include/nupeq4.h)
and written into nupeq4/_config.py of the build; the installed module then
loads the library through the system's loader or NUPEQ4_LIBRARY."""
import os
import re

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def header_version():
    header = os.path.join(HERE, "..", "include", "nupeq4.h")
    with open(header) as f:
        text = f.read()
    parts = [re.search(rf"#define NUPEQ4_VERSION_{p}\s+(\d+)", text).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts), parts[0]


VERSION, MAJOR = header_version()


class BuildWithConfig(build_py):
    def run(self):
        super().run()
        with open(os.path.join(HERE, "nupeq4", "_config.py.in")) as f:
            text = f.read()
        facts = {"PROJECT_VERSION": VERSION, "NUPEQ4_SONAME": f"libnupeq4.so.{MAJOR}",
                 "NUPEQ4_PY_LIBRARY": "", "NUPEQ4_PY_LIBRARY_ORIGIN": ""}
        for key, value in facts.items():
            text = text.replace(f"@{key}@", value)
        out = os.path.join(self.build_lib, "nupeq4", "_config.py")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w") as f:
            f.write(text)


setup(version=VERSION, cmdclass={"build_py": BuildWithConfig})
