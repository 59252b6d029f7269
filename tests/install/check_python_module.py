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
# The module is versioned as the tree (2021.2.0+<update>), the library by its
# record (2021.2.0), and the update belongs to the same release.
assert importlib.metadata.version("nupeq4") == nupeq4.__version__
assert nupeq4.__version__.split("+")[0] == nupeq4.library_version()
assert os.path.exists(os.path.join(os.path.dirname(nupeq4.__file__), "py.typed"))
print(nupeq4.get_lib_version().version_text, "from", lib)
