# SPDX-License-Identifier: MIT
"""The installed Python module loads the library of its own prefix (no
environment variable), computes a CRC with it, and its metadata is found."""
import importlib.metadata
import os
import sys

import nupeq4

prefix = os.path.realpath(sys.argv[1])
lib = os.path.realpath(nupeq4.library_path())
assert lib.startswith(prefix + os.sep), f"module loaded {lib}, not the one under {prefix}"
assert nupeq4.crc24a_8u(b"123456789") == 0xCDE703
assert importlib.metadata.version("nupeq4") == nupeq4.__version__ == nupeq4.library_version()
assert os.path.exists(os.path.join(os.path.dirname(nupeq4.__file__), "py.typed"))
print(nupeq4.get_lib_version().version_text, "from", lib)
