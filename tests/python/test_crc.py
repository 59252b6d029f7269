# SPDX-License-Identifier: MIT
"""CRC bindings: check values, and every result and status equal to the same
call made from C, over random messages and bit fields."""
import mmap

import numpy as np
import pytest

import nupeq4
from conftest import c_batch, hexarg

BYTE_CRCS = {"16": nupeq4.crc16_8u, "24a": nupeq4.crc24a_8u, "24b": nupeq4.crc24b_8u,
             "24c": nupeq4.crc24c_8u}
BIT_CRCS = {"16": (nupeq4.crc16_1u, 16), "24a": (nupeq4.crc24a_1u, 24),
            "24b": (nupeq4.crc24b_1u, 24), "24c": (nupeq4.crc24c_1u, 24)}
DIGITS = b"123456789"


def status_of(call):
    """(status, value) of a binding call: 0 and its value, or the error's status."""
    try:
        return 0, call()
    except nupeq4.NupStatusError as e:
        return e.status, None


def test_check_values_and_input_kinds():
    expected = {"16": 0x9867, "24a": 0xCDE703, "24b": 0x23EF52, "24c": 0xF48279}
    for w, fn in BYTE_CRCS.items():
        for src in (DIGITS, bytearray(DIGITS), memoryview(DIGITS),
                    np.frombuffer(DIGITS, np.uint8).copy()):
            assert fn(src) == expected[w], (w, type(src))
    assert nupeq4.crc_8u(DIGITS, 0x11021, init=0xFFFF) == 0x29B1
    assert nupeq4.crc_8u(DIGITS, 0x104C11DB7, init=0xFFFFFFFF) == 0x0376E6E7
    dst = np.zeros(3, np.uint8)
    nupeq4.crc16_1u(np.array([0xAB, 0xCD], np.uint8), 0, dst, 5, 12)
    assert list(dst) == [0x00, 0x43, 0x08]


def test_byte_crcs_match_c(cref):
    rng = np.random.default_rng(7)
    messages = [rng.integers(0, 256, n, dtype=np.uint8)
                for n in list(range(1, 70)) + [127, 128, 129, 1000, 4097]]
    messages += [np.zeros(33, np.uint8), np.full(40, 0xFF, np.uint8)]
    lines, expected = [], []
    for w, fn in BYTE_CRCS.items():
        for m in messages:
            lines.append(f"crc8 {w} {hexarg(m)} {m.size}")
            expected.append(f"0 {fn(m)}")
        # Status of an empty message.
        lines.append(f"crc8 {w} . 0")
        expected.append(f"{status_of(lambda: fn(b''))[0]}")
    answers = c_batch(cref, lines)
    for line, got, want in zip(lines, answers, expected):
        if " " in want:
            assert got == want, line[:60]
        else:  # a failing call: only the status is compared
            assert got.split()[0] == want, line[:60]


def test_bit_crcs_match_c(cref):
    rng = np.random.default_rng(11)
    cases = []
    for w in BIT_CRCS:
        for bit_len in list(range(1, 40)) + [127, 128, 129, 300, 1031]:
            src = rng.integers(0, 256, (bit_len + 7) // 8, dtype=np.uint8)
            cases.append((w, src, int(rng.integers(0, 8)), int(rng.integers(0, 8)), bit_len))
        src = rng.integers(0, 256, 4, dtype=np.uint8)
        # Bad arguments in the library's order of checks.
        cases += [(w, src, -1, 0, 20), (w, src, 0, -3, 20), (w, src, 0, 0, 0), (w, src, -1, 0, -5),
                  (w, src, 0, 0, -1)]
    lines, expected = [], []
    for w, src, soff, doff, bit_len in cases:
        fn, width = BIT_CRCS[w]
        dst = rng.integers(0, 256, width // 8 + 1, dtype=np.uint8)
        lines.append(f"crc1 {w} {hexarg(src)} {soff} {hexarg(dst)} {doff} {bit_len}")
        mine = dst.copy()
        status, _ = status_of(lambda: fn(src, soff, mine, doff, bit_len))
        expected.append(f"{status} {hexarg(mine)}")
    for line, got, want in zip(lines, c_batch(cref, lines), expected):
        assert got == want, line[:80]


def test_generic_crc_and_prepared_polynomial_match_c(cref):
    rng = np.random.default_rng(3)
    msg = rng.integers(0, 256, 50, dtype=np.uint8)
    cases = [(0x11021, None, 0), (0x11021, None, 0xFFFF), (0x104C11DB7, 0x104C11DB7, 0xFFFFFFFF),
             (0x107, None, 0x100), (0x1864CFB, None, 0xB704CE), (0x11023, None, 0),
             (0x3FFFF, None, 0), (0, None, 0), (1 << 33, None, 0),
             (0x104C11DB7, 0x11021, 0), ((1 << 40) | 0x11021, 0x11021, 0)]
    lines, expected = [], []
    for poly, prep, init in cases:
        lines.append(f"crcgen {hexarg(msg)} {msg.size} {poly:#x} "
                     f"{'null' if prep is None else hex(prep)} {init:#x}")
        status, value = status_of(lambda: nupeq4.crc_8u(msg, poly, prep, init))
        expected.append((status, value))
        lines.append(f"genpoly {poly:#x}")
        expected.append(status_of(lambda: nupeq4.gen_crc_opt_poly_8u(poly)))
    for line, got, (status, value) in zip(lines, c_batch(cref, lines), expected):
        c_status, c_value = got.split()
        assert int(c_status) == status, line[:60]
        if status == 0:
            assert int(c_value) == value, line[:60]


def test_errors_are_named_after_the_status():
    with pytest.raises(nupeq4.NupStatusSizeError) as e:
        nupeq4.crc24a_8u(b"")
    assert e.value.status == -6 and "nupsCRC24a_8u" in str(e.value)
    assert e.value.export == "nupsCRC24a_8u" and isinstance(e.value, ValueError)
    with pytest.raises(nupeq4.NupStatusOffsetError):
        nupeq4.crc24b_1u(b"\x01\x02", -1, np.zeros(4, np.uint8), 0, 9)
    with pytest.raises(nupeq4.NupStatusPolynomialError):
        nupeq4.gen_crc_opt_poly_8u(0x3FFFF)
    with pytest.raises(nupeq4.NupStatusContextMismatch):
        nupeq4.crc_8u(DIGITS, 0x11021, prepared_poly=0x11023)
    # Buffers too small for what the library would touch never reach it.
    with pytest.raises(ValueError):
        nupeq4.crc16_1u(b"\x01", 0, np.zeros(4, np.uint8), 0, 9)
    with pytest.raises(ValueError):
        nupeq4.crc24a_1u(b"\x01\x02", 0, np.zeros(3, np.uint8), 1, 9)
    with pytest.raises(TypeError):
        nupeq4.crc16_8u(np.zeros(4, np.int32))


@pytest.mark.parametrize("size", [2 ** 32 + 9, 2 ** 31 + 9, 2 ** 31])
def test_lengths_beyond_int_are_refused(size):
    """A length the library's int cannot hold is refused, never truncated
    (2^32 + 9 would otherwise be the CRC of the first nine bytes). The pages
    are mapped but never touched."""
    with mmap.mmap(-1, size) as mm:
        mm[:9] = DIGITS
        big = np.frombuffer(mm, dtype=np.uint8)
        for call in (lambda: nupeq4.crc24a_8u(big), lambda: nupeq4.crc_8u(big, 0x11021),
                     lambda: nupeq4.crc16_8u(memoryview(mm))):
            with pytest.raises(OverflowError, match="2147483647"):
                call()
        del big


def test_integer_arguments_are_integers_in_range():
    bad = [  # (call, exception)
        (lambda: nupeq4.crc_8u(DIGITS, 69665.7), TypeError),
        (lambda: nupeq4.crc_8u(DIGITS, 0x11021, init=1.0), TypeError),
        (lambda: nupeq4.crc_8u(DIGITS, 2 ** 64), OverflowError),
        (lambda: nupeq4.crc_8u(DIGITS, -1), OverflowError),
        (lambda: nupeq4.crc_8u(DIGITS, 0x11021, init=2 ** 32), OverflowError),
        (lambda: nupeq4.gen_crc_opt_poly_8u("0x11021"), TypeError),
        (lambda: nupeq4.crc16_1u(DIGITS, 0, bytearray(3), 0, 9.0), TypeError),
        (lambda: nupeq4.crc16_1u(DIGITS, 2 ** 31, bytearray(3), 0, 9), OverflowError),
        (lambda: nupeq4.crc16_1u(DIGITS, 0, bytearray(3), -2 ** 31 - 1, 9), OverflowError),
    ]
    for call, exc in bad:
        with pytest.raises(exc):
            call()
    assert nupeq4.crc_8u(DIGITS, np.uint64(0x11021), init=np.uint16(0xFFFF)) == 0x29B1


def test_writable_buffers():
    want = np.zeros(3, np.uint8)
    nupeq4.crc16_1u(b"\xab\xcd", 0, want, 5, 12)
    for dst in (bytearray(3), memoryview(bytearray(3))):
        assert nupeq4.crc16_1u(b"\xab\xcd", 0, dst, 5, 12) is dst
        assert bytes(dst) == want.tobytes()
    for dst in (bytes(3), memoryview(bytes(3))):
        with pytest.raises((TypeError, ValueError)):
            nupeq4.crc16_1u(b"\xab\xcd", 0, dst, 5, 12)
