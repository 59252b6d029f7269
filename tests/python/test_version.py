# SPDX-License-Identifier: MIT
"""The version record, one binding for every export of the header, how the
module finds the library, how it installs, and what works without numpy."""
import os
import re
import shutil
import subprocess
import sys

import pytest

import nupeq4

HEADER = os.environ.get("NUPEQ4_HEADER", "")


def header_version():
    with open(HEADER) as f:
        text = f.read()
    return tuple(int(re.search(rf"#define NUPEQ4_VERSION_{p}\s+(\d+)", text).group(1))
                 for p in ("MAJOR", "MINOR", "PATCH"))


def test_version_record():
    v = nupeq4.get_lib_version()
    assert (v.version_major, v.version_minor, v.version_patch) == (2021, 2, 0)
    assert v.revision == 0xF3439343 and v.cpu_code == "q4"
    assert v.library_name == "nupE Lumo (q4)"
    assert v.version_text == "2021.2 (r0xf3439343)"
    assert v.build_date == "Feb 26 2021"
    assert header_version() == (2021, 2, 0)
    assert nupeq4.__version__ == "2021.2.0"
    assert nupeq4.SONAME == "libnupeq4.so.2021"


def test_every_export_has_a_binding():
    assert HEADER, "NUPEQ4_HEADER is not set (the tests run through CTest)"
    with open(HEADER) as f:
        names = set(re.findall(r"NUPEQ4_API\s+[^;(]*?\b(nup[es]\w+)\s*\(", f.read()))
    assert len(names) == 15
    assert names == set(nupeq4.EXPORTS)
    assert all(callable(fn) for fn in nupeq4.EXPORTS.values())


def python(code, **env):
    """Runs code in a fresh interpreter with the given environment changes
    (None removes a variable)."""
    e = dict(os.environ)
    for k, v in env.items():
        if v is None:
            e.pop(k, None)
        else:
            e[k] = v
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=e)


def test_the_library_is_found_and_misses_are_listed():
    want = os.environ.get("NUPEQ4_EXPECT_LIBRARY")
    assert want, "NUPEQ4_EXPECT_LIBRARY is not set (the tests run through CTest)"
    # The build tree's module loads that build's library by itself.
    assert os.path.realpath(nupeq4.library_path()) == os.path.realpath(want)
    # NUPEQ4_LIBRARY comes first; a wrong one is an error naming it.
    r = python("import nupeq4", NUPEQ4_LIBRARY="/nonexistent/libnupeq4.so.2021")
    assert r.returncode != 0
    assert "/nonexistent/libnupeq4.so.2021 (NUPEQ4_LIBRARY): no such file" in r.stderr, r.stderr
    r = python("import nupeq4; print(nupeq4.library_path())", NUPEQ4_LIBRARY=want)
    assert r.returncode == 0 and r.stdout.strip() == want, r.stderr
    # The module's sources alone know no library and say where to look.
    src = os.path.join(os.environ["NUPEQ4_SOURCE_DIR"], "python")
    r = python("import nupeq4", PYTHONPATH=src, NUPEQ4_LIBRARY=None)
    assert r.returncode != 0 and "PYTHONPATH=<build>/python" in r.stderr, r.stderr


def test_byte_crcs_without_numpy():
    r = python("import sys; sys.modules['numpy'] = None\n"
               "import nupeq4\n"
               "assert nupeq4.crc24a_8u(b'123456789') == 0xCDE703\n"
               "assert nupeq4.crc_8u(bytearray(b'123456789'), 0x11021, init=0xFFFF) == 0x29B1\n"
               "assert nupeq4.get_lib_version().version_text.startswith('2021.2')\n"
               "for f in (lambda: nupeq4.c16, lambda: nupeq4.to_c16([1j])):\n"
               "    try:\n"
               "        f()\n"
               "    except ImportError as e:\n"
               "        assert 'needs numpy' in str(e), e\n"
               "    else:\n"
               "        raise AssertionError('no ImportError')\n")
    assert r.returncode == 0, r.stderr


def test_pip_installs_offline(tmp_path):
    """pip install --no-build-isolation of the module's sources, without any
    index: the installed module knows its version and the library's SONAME
    and loads it through the system's loader."""
    root = os.environ["NUPEQ4_SOURCE_DIR"]
    # A copy of the two directories the build reads, so that the source tree
    # stays clean.
    shutil.copytree(os.path.join(root, "python"), tmp_path / "src" / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copytree(os.path.join(root, "include"), tmp_path / "src" / "include")
    target = tmp_path / "site"
    r = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                        "--no-deps", "--quiet", "--target", str(target),
                        str(tmp_path / "src" / "python")], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    libdir = os.path.dirname(os.environ["NUPEQ4_EXPECT_LIBRARY"])
    r = python("import nupeq4; print(nupeq4.__version__, nupeq4.library_path(), "
               "hex(nupeq4.crc24a_8u(b'123456789')))",
               PYTHONPATH=str(target), NUPEQ4_LIBRARY=None, LD_LIBRARY_PATH=libdir)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["2021.2.0", "libnupeq4.so.2021", "0xcde703"]
