# SPDX-License-Identifier: MIT
"""Run by test_mimo.py in a child process: one detector call whose channel
entries, received rows and output each end right before an inaccessible page,
sized exactly as the bindings say the library reads and writes. A read or
write past them kills this process (SIGSEGV) instead of passing. Then the
same call with every received row one sample short must be refused.

    python3 guarded_call.py NAME NUM_SUBCARRIERS"""
import ctypes
import mmap
import sys

import numpy as np

import nupeq4

PAGE = mmap.PAGESIZE
_libc = ctypes.CDLL(None, use_errno=True)
_libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
_keep = []


def guarded(n):
    """A c16 array of n elements whose last byte is followed by a page that
    cannot be read or written."""
    nbytes = 4 * n
    span = -(-nbytes // PAGE) * PAGE
    mm = mmap.mmap(-1, span + PAGE)
    base = ctypes.addressof(ctypes.c_char.from_buffer(mm))
    if _libc.mprotect(base + span, PAGE, 0) != 0:
        raise OSError(ctypes.get_errno(), "mprotect")
    _keep.append(mm)
    return np.frombuffer(mm, dtype=nupeq4.c16, count=n, offset=span - nbytes)


def main():
    name, nsc = sys.argv[1], int(sys.argv[2])
    layers, antennas = int(name[0]), int(name[2])
    nsym = 5
    rng = np.random.default_rng(nsc)
    row = 4 * nsc
    # Channel: symbol-major rows, antenna stride = layers rows.
    L, A = row, layers * row
    S = 2 * A
    entries = []
    for _ in range(2 if antennas == 4 else 1):
        e = guarded((nsym - 1) * S // 4 + 2 * A // 4)
        e["re"] = rng.integers(-9000, 9000, e.size)
        e["im"] = rng.integers(-9000, 9000, e.size)
        entries.append(e)
    if antennas == 2:
        entries.append(entries[0])
    rx = [None] * 48
    for a in range(antennas):
        for i in range(nsym):
            r = guarded(nsc)
            r["re"] = rng.integers(-9000, 9000, nsc)
            r["im"] = rng.integers(-9000, 9000, nsc)
            rx[12 * a + i] = r
    out_span = nsc if layers == 2 else -(-nsc // 4) * 4
    group = 16 * out_span
    groups = -(-nsym // 4)
    layer_stride = groups * group
    # Symbol 4 is the last processed: its group row ends 3 elements early.
    dst = guarded(((layers - 1) * layer_stride + (groups - 1) * group) // 4 + 4 * (out_span - 1) + 1)
    fn = getattr(nupeq4, f"mimo_mmse_{name}_16sc")
    fn(entries, S, A, L, rx, 3000, dst, layer_stride, group, nsym, nsc)
    short = [None if r is None else r[:-1] for r in rx]
    try:
        fn(entries, S, A, L, short, 3000, dst, layer_stride, group, nsym, nsc)
    except ValueError as e:
        assert "rx[" in str(e), e
    else:
        raise AssertionError("rows one sample short were accepted")
    print("ok")


main()
