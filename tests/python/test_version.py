# SPDX-License-Identifier: MIT
"""The version record, and one binding for every export of the header."""
import os
import re

import nupeq4


def test_version_record():
    v = nupeq4.get_lib_version()
    assert (v.version_major, v.version_minor, v.version_patch) == (2021, 2, 0)
    assert v.revision == 0xF3439343 and v.cpu_code == "q4"
    assert v.library_name == "nupE Lumo (q4)"
    assert v.version_text == "2021.2 (r0xf3439343)"
    assert v.build_date == "Feb 26 2021"


def test_every_export_has_a_binding():
    header = os.environ.get("NUPEQ4_HEADER")
    assert header, "NUPEQ4_HEADER is not set (the tests run through CTest)"
    with open(header) as f:
        names = set(re.findall(r"NUPEQ4_API\s+[^;(]*?\b(nup[es]\w+)\s*\(", f.read()))
    assert len(names) == 15
    assert names == set(nupeq4.EXPORTS)
    assert all(callable(fn) for fn in nupeq4.EXPORTS.values())
