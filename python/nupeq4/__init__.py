# SPDX-License-Identifier: MIT
"""Python bindings of nupeq4 (ctypes and numpy).

One function per export of the C library, taking numpy arrays in the
library's own layouts:

======================  ==========================================
C export                Python function
======================  ==========================================
nupeGetLibVersion       get_lib_version()
nupsCRC16_8u ...        crc16_8u(src), crc24a_8u, crc24b_8u, crc24c_8u
nupsCRC16_1u ...        crc16_1u(src, src_bit_offset, dst, dst_bit_offset, bit_len), crc24a_1u, ...
nupsCRC_8u              crc_8u(src, poly, prepared_poly=None, init=0)
nupsGenCRCOptPoly_8u    gen_crc_opt_poly_8u(poly)
nupsMimoMMSE_1X2_16sc   mimo_mmse_1x2_16sc(channel, channel_symbol_stride, ...)
nupsMimoMMSE_1X4_16sc   mimo_mmse_1x4_16sc(...)
nupsMimoMMSE_2X2_16sc   mimo_mmse_2x2_16sc(...)  -> the two SINR estimates
nupsMimoMMSE_2X4_16sc   mimo_mmse_2x4_16sc(...)  -> the two SINR estimates
======================  ==========================================

Complex 16-bit samples are arrays of the structured dtype ``c16`` (fields
``re`` and ``im``, int16) or int16 arrays whose last axis has length 2; both
have the memory layout of ``Nup16sc``. Strides are in bytes, exactly as in C.

A status other than ``nupStatusOk`` raises the exception named after it
(``NupStatusSizeError``, ``NupStatusNullPointer``, ...), all subclasses of
``NupStatusError``. Passing ``None`` for a pointer argument passes a null
pointer. Before a call that would read or write memory the bindings check
that every row, stream and output element the library will touch lies inside
the arrays given (``ValueError`` otherwise), so a wrong stride cannot crash
the interpreter.

The library is found, in this order: the path in the environment variable
``NUPEQ4_LIBRARY``; the library the module was built or installed with (the
build tree's ``python/`` copy loads that build's library, an installed module
the library of its own prefix); then the library's SONAME through the
system's dynamic loader (``LD_LIBRARY_PATH``, ``ldconfig``). When none loads,
``ImportError`` lists every place tried. ``library_path()`` tells which one
was taken.

numpy is needed for everything but the version query and the byte CRCs over
``bytes``-like objects; without it those still work and the other functions
raise ``ImportError`` saying so.

Every integer argument is taken through ``operator.index`` (a float raises
``TypeError``) and checked against the C type it is passed as (``OverflowError``
outside it); nothing is computed on a truncated value.
"""

import collections
import ctypes
import operator
import os

try:
    import numpy as np
except ImportError:  # the byte CRCs and the version query work without it
    np = None

try:
    from . import _config  # written by the build or the installation
except ImportError:  # the module's sources, not a built or installed copy
    _config = None

__all__ = [
    "c16", "to_c16", "from_c16", "output_index", "library_path", "EXPORTS", "NEW_BUFFER",
    "NupStatusError", "NupStatusContextMismatch", "NupStatusSizeError", "NupStatusNullPointer",
    "NupStatusOffsetError", "NupStatusPolynomialError",
    "LibVersion", "get_lib_version",
    "crc16_8u", "crc24a_8u", "crc24b_8u", "crc24c_8u",
    "crc16_1u", "crc24a_1u", "crc24b_1u", "crc24c_1u",
    "crc_8u", "gen_crc_opt_poly_8u",
    "mimo_mmse_1x2_16sc", "mimo_mmse_1x4_16sc", "mimo_mmse_2x2_16sc", "mimo_mmse_2x4_16sc",
]

#: Version of the module, the same as the library's it was made with.
__version__ = _config.VERSION if _config else "0+source"
#: File name under which the system's loader knows the library.
SONAME = _config.SONAME if _config else None

if np is not None:
    #: numpy dtype of one ``Nup16sc``: real part, then imaginary part, int16 each.
    c16 = np.dtype([("re", "<i2"), ("im", "<i2")])


def _need_numpy(what):
    if np is None:
        raise ImportError(f"nupeq4.{what} needs numpy (Debian: python3-numpy); only the version "
                          "query and the byte CRCs over bytes-like objects work without it")


def __getattr__(name):  # nupeq4.c16 without numpy
    if name == "c16":
        _need_numpy("c16")
    raise AttributeError(f"module 'nupeq4' has no attribute {name!r}")


# --------------------------------------------------------------------------
# Statuses


class NupStatusError(RuntimeError):
    """A library call returned a status other than nupStatusOk."""

    status = None
    name = "nupStatus?"

    def __init__(self, status, function):
        self.status = status
        self.function = function
        super().__init__(f"{function} returned {self.name} ({status})")


class NupStatusContextMismatch(NupStatusError):
    """-5: the prepared polynomial differs from the polynomial."""
    status, name = -5, "nupStatusContextMismatch"


class NupStatusSizeError(NupStatusError):
    """-6: a length or count is out of range."""
    status, name = -6, "nupStatusSizeError"


class NupStatusNullPointer(NupStatusError):
    """-8: a required pointer or pointer-table entry is null."""
    status, name = -8, "nupStatusNullPointer"


class NupStatusOffsetError(NupStatusError):
    """-32: a bit offset is negative."""
    status, name = -32, "nupStatusOffsetError"


class NupStatusPolynomialError(NupStatusError):
    """-228: the CRC polynomial's degree is not 8, 16, 24 or 32."""
    status, name = -228, "nupStatusPolynomialError"


_STATUS_ERRORS = {cls.status: cls for cls in (NupStatusContextMismatch, NupStatusSizeError,
                                              NupStatusNullPointer, NupStatusOffsetError,
                                              NupStatusPolynomialError)}


def _check(status, function):
    if status != 0:
        raise _STATUS_ERRORS.get(status, NupStatusError)(status, function)


# --------------------------------------------------------------------------
# Loading the library


def _candidates():
    """(path or name, where it comes from), in the order of the lookup."""
    env = os.environ.get("NUPEQ4_LIBRARY")
    if env:
        yield env, "NUPEQ4_LIBRARY"
        return
    if _config is not None:
        if _config.LIBRARY:
            here = os.path.dirname(os.path.abspath(__file__))
            yield os.path.normpath(os.path.join(here, _config.LIBRARY)), _config.LIBRARY_ORIGIN
        yield _config.SONAME, "the system's loader"


def _load():
    tried = []
    for path, origin in _candidates():
        if os.sep in path and not os.path.exists(path):
            tried.append(f"{path} ({origin}): no such file")
            continue
        try:
            return ctypes.CDLL(path), path
        except OSError as e:
            tried.append(f"{path} ({origin}): {e}")
    if _config is None and not tried:
        tried.append("nothing: these are the module's sources, which do not know the build; import "
                     "the copy in a build tree (PYTHONPATH=<build>/python) or an installed module")
    raise ImportError("nupeq4: cannot load the library; set NUPEQ4_LIBRARY to its path or add its "
                      "directory to LD_LIBRARY_PATH. Tried:\n  " + "\n  ".join(tried))


_lib, _lib_path = _load()


def library_path():
    """The file name the shared library was loaded from."""
    return _lib_path


class _Version(ctypes.Structure):
    _fields_ = [("versionMajor", ctypes.c_int32), ("versionMinor", ctypes.c_int32),
                ("versionPatch", ctypes.c_int32), ("revision", ctypes.c_uint32),
                ("cpuCode", ctypes.c_char * 4), ("libraryName", ctypes.c_char_p),
                ("versionText", ctypes.c_char_p), ("buildDate", ctypes.c_char_p)]


_u8p = ctypes.c_void_p
_int = ctypes.c_int

_lib.nupeGetLibVersion.restype = ctypes.POINTER(_Version)
_lib.nupeGetLibVersion.argtypes = []
for _name in ("nupsCRC16_8u", "nupsCRC24a_8u", "nupsCRC24b_8u", "nupsCRC24c_8u"):
    getattr(_lib, _name).argtypes = [_u8p, _int, ctypes.POINTER(ctypes.c_uint32)]
    getattr(_lib, _name).restype = _int
for _name in ("nupsCRC16_1u", "nupsCRC24a_1u", "nupsCRC24b_1u", "nupsCRC24c_1u"):
    getattr(_lib, _name).argtypes = [_u8p, _int, _u8p, _int, _int]
    getattr(_lib, _name).restype = _int
_lib.nupsCRC_8u.argtypes = [_u8p, _int, ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint64),
                            ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32)]
_lib.nupsCRC_8u.restype = _int
_lib.nupsGenCRCOptPoly_8u.argtypes = [ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint64)]
_lib.nupsGenCRCOptPoly_8u.restype = _int
for _name in ("nupsMimoMMSE_1X2_16sc", "nupsMimoMMSE_1X4_16sc", "nupsMimoMMSE_2X2_16sc",
              "nupsMimoMMSE_2X4_16sc"):
    getattr(_lib, _name).argtypes = [ctypes.POINTER(ctypes.c_void_p), _int, _int, _int,
                                     ctypes.POINTER(ctypes.c_void_p), _int, ctypes.c_void_p, _int, _int,
                                     _int, _int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_float)]
    getattr(_lib, _name).restype = _int


# --------------------------------------------------------------------------
# Argument helpers

_INT_MIN, _INT_MAX = -(2 ** 31), 2 ** 31 - 1


def _integer(value, what):
    """value as a Python int; floats and other non-integers raise TypeError."""
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, got {type(value).__name__} {value!r}") from None


def _int32(value, what):
    value = _integer(value, what)
    if not _INT_MIN <= value <= _INT_MAX:
        raise OverflowError(f"{what} = {value} does not fit the library's signed 32-bit int")
    return value


def _uint(value, bits, what):
    value = _integer(value, what)
    if not 0 <= value < 2 ** bits:
        raise OverflowError(f"{what} = {value:#x} does not fit {bits} unsigned bits")
    return value


def _length(n, what):
    """A buffer length passed as the library's int."""
    if n > _INT_MAX:
        raise OverflowError(f"{what} holds {n} bytes; the library takes at most 2^31 - 1 "
                            f"({_INT_MAX}) per call")
    return n


def _ptr(array):
    return None if array is None else array.ctypes.data


class _Bytes:
    """A byte buffer for the library: its address, its size and the object
    that keeps the memory alive."""

    __slots__ = ("address", "size", "keep")

    def __init__(self, address, size, keep):
        self.address, self.size, self.keep = address, size, keep


def _byte_buffer(src, what, writable=False):
    """bytes, bytearray, a contiguous memoryview or buffer, or a contiguous
    uint8/int8 numpy array, without copying; None stays a null pointer."""
    if src is None:
        return None
    if np is not None and isinstance(src, np.ndarray):
        if src.dtype not in (np.uint8, np.int8):
            raise TypeError(f"{what}: expected uint8 data, got dtype {src.dtype}")
        if not src.flags.c_contiguous:
            raise ValueError(f"{what}: the array must be contiguous")
        if writable and not src.flags.writeable:
            raise ValueError(f"{what}: the array is read-only")
        return _Bytes(src.ctypes.data, src.size, src)
    if isinstance(src, bytes):
        if writable:
            raise TypeError(f"{what}: bytes are read-only; pass a bytearray or a uint8 numpy array")
        return _Bytes(ctypes.cast(ctypes.c_char_p(src), ctypes.c_void_p).value, len(src), src)
    try:
        view = memoryview(src)
    except TypeError:
        raise TypeError(f"{what}: expected a bytes-like object or a uint8 numpy array, "
                        f"got {type(src).__name__}") from None
    if not view.contiguous:
        raise ValueError(f"{what}: the buffer must be contiguous")
    view = view.cast("B")
    if view.readonly:
        if writable:
            raise ValueError(f"{what}: the buffer is read-only")
        data = bytes(view)  # read-only buffers other than bytes: read from a copy
        return _Bytes(ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value, len(data), data)
    cbuf = (ctypes.c_ubyte * len(view)).from_buffer(view)
    return _Bytes(ctypes.addressof(cbuf), len(view), (cbuf, view))


def _address(buf):
    return None if buf is None else buf.address


def _c16_array(a, what, writable=False, rows=False):
    """A c16 array or an int16 array whose last axis is 2. The whole array
    must be C-contiguous, since strides are byte offsets from its first
    element; with rows=True only each row (the last axis of samples) must."""
    if a is None:
        return None
    _need_numpy("mimo_mmse_*")
    if not isinstance(a, np.ndarray):
        raise TypeError(f"{what}: expected a numpy array of dtype c16 or int16 (..., 2)")
    if np.iscomplexobj(a):
        raise TypeError(f"{what}: complex values are not 16-bit samples; convert them with "
                        f"nupeq4.to_c16(z, scale) first (scale = sample units per 1.0)")
    if a.dtype == c16:
        samples = a
    elif a.dtype == np.int16 and a.ndim >= 1 and a.shape[-1] == 2:
        samples = a.view(c16)[..., 0] if a.flags.c_contiguous or a.strides[-1] == 2 else None
        if samples is None:
            raise ValueError(f"{what}: the real and imaginary parts must be adjacent")
    else:
        raise TypeError(f"{what}: expected dtype c16 or int16 with a last axis of 2, "
                        f"got {a.dtype} of shape {a.shape}")
    if rows:
        if samples.ndim and samples.shape[-1] > 1 and samples.strides[-1] != 4:
            raise ValueError(f"{what}: the samples of a row must be adjacent")
    elif not a.flags.c_contiguous:
        raise ValueError(f"{what}: the array must be C-contiguous (strides are byte offsets)")
    if writable and not a.flags.writeable:
        raise ValueError(f"{what}: the array is read-only")
    return samples


def to_c16(z, scale=1.0):
    """Complex values times scale, rounded and saturated to 16 bits, as a c16 array."""
    _need_numpy("to_c16")
    z = np.asarray(z) * scale
    out = np.empty(z.shape, dtype=c16)
    out["re"] = np.clip(np.rint(z.real), -32768, 32767)
    out["im"] = np.clip(np.rint(z.imag), -32768, 32767)
    return out


def from_c16(a):
    """A c16 or int16 (..., 2) array as complex128 values."""
    _need_numpy("from_c16")
    a = np.asarray(a)
    if a.dtype == c16:
        return a["re"].astype(np.float64) + 1j * a["im"].astype(np.float64)
    if a.dtype == np.int16 and a.shape[-1] == 2:
        return a[..., 0].astype(np.float64) + 1j * a[..., 1].astype(np.float64)
    raise TypeError(f"expected dtype c16 or int16 (..., 2), got {a.dtype}")


def output_index(symbol, subcarrier, layer, dst_layer_stride, dst_symbol_group_stride):
    """Element (Nup16sc) index of a detector output, counted from pDst."""
    return ((symbol >> 2) * (dst_symbol_group_stride >> 2) + 4 * subcarrier + (symbol & 3) +
            layer * (dst_layer_stride >> 2))


# --------------------------------------------------------------------------
# Version


LibVersion = collections.namedtuple(
    "LibVersion", "version_major version_minor version_patch revision cpu_code library_name "
                  "version_text build_date")


def get_lib_version():
    """nupeGetLibVersion: the library's constant version record."""
    v = _lib.nupeGetLibVersion().contents
    return LibVersion(v.versionMajor, v.versionMinor, v.versionPatch, v.revision,
                      bytes(v.cpuCode).decode("ascii"), v.libraryName.decode(),
                      v.versionText.decode(), v.buildDate.decode())


# --------------------------------------------------------------------------
# CRCs


def _crc_bytes(cname, pyname, doc):
    fn = getattr(_lib, cname)

    def crc(src):
        buf = _byte_buffer(src, "src")
        n = 0 if buf is None else _length(buf.size, "src")
        out = ctypes.c_uint32(0)
        _check(fn(_address(buf), n, ctypes.byref(out)), cname)
        return out.value

    crc.__name__ = crc.__qualname__ = pyname
    crc.__doc__ = doc
    return crc


crc16_8u = _crc_bytes("nupsCRC16_8u", "crc16_8u",
                      "nupsCRC16_8u: 16-bit CRC, generator 0x11023, of the bytes of src.")
crc24a_8u = _crc_bytes("nupsCRC24a_8u", "crc24a_8u", "nupsCRC24a_8u: CRC24A (0x1864CFB) of the bytes of src.")
crc24b_8u = _crc_bytes("nupsCRC24b_8u", "crc24b_8u", "nupsCRC24b_8u: CRC24B (0x1800063) of the bytes of src.")
crc24c_8u = _crc_bytes("nupsCRC24c_8u", "crc24c_8u", "nupsCRC24c_8u: CRC24C (0x1B2B117) of the bytes of src.")

_BITS_DOC = (": CRC of the bit field of bit_len bits at src (the src_bit_offset low bits of "
             "src[0] and the bits above bit_len mod 8 of the last byte count as zero), written "
             "into dst (a bytearray or a writable uint8 array) shifted left by dst_bit_offset, "
             "little-endian; with a nonzero offset the first and last byte are ORed. Returns dst.")


def _crc_bits(cname, pyname, width):
    fn = getattr(_lib, cname)

    def crc(src, src_bit_offset, dst, dst_bit_offset, bit_len):
        s = _byte_buffer(src, "src")
        d = _byte_buffer(dst, "dst", writable=True)
        src_bit_offset = _int32(src_bit_offset, "src_bit_offset")
        dst_bit_offset = _int32(dst_bit_offset, "dst_bit_offset")
        bit_len = _int32(bit_len, "bit_len")
        if s is not None and d is not None and bit_len > 0 and src_bit_offset >= 0 and dst_bit_offset >= 0:
            need_src = (bit_len + 7) // 8
            need_dst = width // 8 + (1 if dst_bit_offset else 0)
            if s.size < need_src:
                raise ValueError(f"src holds {s.size} bytes, bit_len {bit_len} reads {need_src}")
            if d.size < need_dst:
                raise ValueError(f"dst holds {d.size} bytes, the CRC field takes {need_dst}")
        _check(fn(_address(s), src_bit_offset, _address(d), dst_bit_offset, bit_len), cname)
        return dst

    crc.__name__ = crc.__qualname__ = pyname
    crc.__doc__ = cname + _BITS_DOC
    return crc


crc16_1u = _crc_bits("nupsCRC16_1u", "crc16_1u", 16)
crc24a_1u = _crc_bits("nupsCRC24a_1u", "crc24a_1u", 24)
crc24b_1u = _crc_bits("nupsCRC24b_1u", "crc24b_1u", 24)
crc24c_1u = _crc_bits("nupsCRC24c_1u", "crc24c_1u", 24)


def crc_8u(src, poly, prepared_poly=None, init=0):
    """nupsCRC_8u: CRC of src with generator poly (bit i = coefficient of x^i, degree 8,
    16, 24 or 32) and initial register init. prepared_poly, if given, must equal poly
    (as made by gen_crc_opt_poly_8u)."""
    buf = _byte_buffer(src, "src")
    n = 0 if buf is None else _length(buf.size, "src")
    poly = _uint(poly, 64, "poly")
    init = _uint(init, 32, "init")
    prepared = None
    if prepared_poly is not None:
        prepared = ctypes.c_uint64(_uint(prepared_poly, 64, "prepared_poly"))
    out = ctypes.c_uint32(0)
    _check(_lib.nupsCRC_8u(_address(buf), n, poly,
                           None if prepared is None else ctypes.byref(prepared), init,
                           ctypes.byref(out)), "nupsCRC_8u")
    return out.value


def gen_crc_opt_poly_8u(poly):
    """nupsGenCRCOptPoly_8u: checks poly's degree; returns the prepared polynomial."""
    out = ctypes.c_uint64(0)
    _check(_lib.nupsGenCRCOptPoly_8u(_uint(poly, 64, "poly"), ctypes.byref(out)),
           "nupsGenCRCOptPoly_8u")
    return out.value


# --------------------------------------------------------------------------
# Detectors


class _NewBuffer:
    """Default of layer_result: a fresh float32 array of two elements."""

    def __repr__(self):
        return "NEW_BUFFER"


#: Default of ``layer_result``: the call makes a fresh float32 array of two.
NEW_BUFFER = _NewBuffer()


def _extent(offsets, length):
    return min(offsets), max(offsets) + length


def _detector(cname, layers, antennas):
    fn = getattr(_lib, cname)

    def detect(channel, channel_symbol_stride, channel_antenna_stride, channel_layer_stride,
               rx, noise_variance, dst, dst_layer_stride, dst_symbol_group_stride,
               num_symbols, num_subcarriers, layer_result=NEW_BUFFER):
        _need_numpy(f"mimo_mmse_{layers}x{antennas}_16sc")
        strides = [_int32(v, n) for v, n in (
            (channel_symbol_stride, "channel_symbol_stride"),
            (channel_antenna_stride, "channel_antenna_stride"),
            (channel_layer_stride, "channel_layer_stride"),
            (dst_layer_stride, "dst_layer_stride"),
            (dst_symbol_group_stride, "dst_symbol_group_stride"))]
        noise_variance = _int32(noise_variance, "noise_variance")
        num_symbols = _int32(num_symbols, "num_symbols")
        num_subcarriers = _int32(num_subcarriers, "num_subcarriers")

        # Channel: two entries (a single array serves as both), or None.
        if channel is None:
            entries = None
        elif isinstance(channel, np.ndarray):
            entries = [_c16_array(channel, "channel")] * 2
        else:
            channel = list(channel)
            if len(channel) != 2:
                raise ValueError("channel: expected two entries (or one array for both)")
            entries = [_c16_array(c, f"channel[{j}]") for j, c in enumerate(channel)]

        # Received rows: 48 entries (12 * antenna + symbol), or an array
        # (antennas, symbols, subcarriers) whose rows fill the table; only
        # each row need be contiguous.
        if rx is None:
            table = None
        elif isinstance(rx, np.ndarray):
            a = _c16_array(rx, "rx", rows=True)
            if a.ndim != 3 or a.shape[0] > 4 or a.shape[1] > 12:
                raise ValueError("rx: an array must have the shape (antennas <= 4, symbols <= 12, "
                                 "subcarriers)")
            table = [None] * 48
            for ant in range(a.shape[0]):
                for sym in range(a.shape[1]):
                    table[12 * ant + sym] = a[ant, sym]
        else:
            table = list(rx)
            if len(table) != 48:
                raise ValueError(f"rx: the table has 48 entries, got {len(table)}")
            table = [_c16_array(r, f"rx[{j}]", rows=True) for j, r in enumerate(table)]

        d = _c16_array(dst, "dst", writable=True)
        if layer_result is NEW_BUFFER:
            layer_result = np.zeros(2, dtype=np.float32)
        elif layer_result is not None:
            if (not isinstance(layer_result, np.ndarray) or layer_result.dtype != np.float32 or
                    layer_result.size < 2 or not layer_result.flags.c_contiguous or
                    not layer_result.flags.writeable):
                raise TypeError("layer_result: expected a writable float32 array of two elements")

        # Only a call that passes the library's checks touches memory; only
        # then must every access lie inside the arrays.
        passes = (entries is not None and entries[0] is not None and entries[1] is not None and
                  table is not None and d is not None and 1 <= num_symbols <= 12 and
                  1 <= num_subcarriers <= 32764 and
                  (layers == 1 or num_subcarriers % 4 == 0) and layer_result is not None)
        if passes:
            _check_bounds(cname, layers, antennas, entries, table, d, strides, num_symbols,
                          num_subcarriers)

        chan_table = None
        if entries is not None:
            chan_table = (ctypes.c_void_p * 2)(*[_ptr(e) for e in entries])
        rx_table = None
        if table is not None:
            rx_table = (ctypes.c_void_p * 48)(*[_ptr(r) for r in table])
        result_ptr = None
        if layer_result is not None:
            result_ptr = layer_result.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
        status = fn(chan_table, strides[0], strides[1], strides[2], rx_table, noise_variance,
                    _ptr(d), strides[3], strides[4], num_symbols, num_subcarriers, None, result_ptr)
        _check(status, cname)
        return layer_result if layers == 2 else None

    detect.__name__ = detect.__qualname__ = f"mimo_mmse_{layers}x{antennas}_16sc"
    detect.__doc__ = (
        f"{cname}: MMSE detection of {layers} layer(s) on {antennas} receive antennas.\n\n"
        "channel: two c16 arrays (entry 0: antennas 0 and 1, entry 1: antennas 2 and 3), or one\n"
        "    array used for both; the row of symbol i, antenna a (within its pair) and layer l\n"
        "    starts i * channel_symbol_stride + a * channel_antenna_stride + l * channel_layer_stride\n"
        "    bytes after the entry's first element; each entry must be C-contiguous.\n"
        "rx: 48 rows (entry 12 * antenna + symbol; rows not read may be None) or an array\n"
        "    (antennas, symbols, subcarriers) whose rows are contiguous.\n"
        "noise_variance: the noise term (squared sample units; see docs/fixed-point.md).\n"
        "dst: writable, C-contiguous c16 output; symbol i, subcarrier k, layer l at element\n"
        "    output_index(i, k, l, dst_layer_stride, dst_symbol_group_stride), 2048 = 1.0.\n"
        "Complex arrays are refused: convert them with to_c16 first.\n"
        + ("Returns the float32 array of the two per-layer SINR estimates (layer_result; by\n"
           "default a new one).\n"
           if layers == 2 else "Returns None; layer_result is required but left alone.\n"))
    return detect


def _check_bounds(cname, layers, antennas, entries, table, d, strides, nsym, nsc):
    cs, ca, cl = ((s >> 1) * 2 for s in strides[:3])  # the library rounds to even bytes
    # Every detector reads exactly nsc samples of each channel and received
    # row. The single-layer detectors write their outputs in whole blocks of
    # four subcarriers, so a partial last block still writes four.
    row_bytes = nsc * 4
    out_span = nsc if layers == 2 else (nsc + 3) // 4 * 4
    offsets = [i * cs + a * ca + l * cl for i in range(nsym) for a in range(2) for l in range(layers)]
    lo, hi = _extent(offsets, row_bytes)
    used_entries = (0, 1) if antennas == 4 else (0,)
    for e in used_entries:
        if lo < 0 or hi > entries[e].nbytes:
            raise ValueError(f"{cname}: channel[{e}] holds {entries[e].nbytes} bytes but the channel "
                             f"rows span bytes {lo} to {hi} of it")
    for ant in range(antennas):
        for sym in range(nsym):
            row = table[12 * ant + sym]
            if row is None:
                raise ValueError(f"{cname}: rx[{12 * ant + sym}] (antenna {ant}, symbol {sym}) is read "
                                 "but is None")
            if row.nbytes < row_bytes:
                raise ValueError(f"{cname}: rx[{12 * ant + sym}] holds {row.nbytes} bytes, "
                                 f"{row_bytes} are read")
    p, q = strides[4] >> 2, strides[3] >> 2
    sym_terms = [(i >> 2) * p + (i & 3) for i in range(nsym)]
    layer_terms = [0, q] if layers == 2 else [0]
    lo = min(sym_terms) + min(layer_terms)
    hi = max(sym_terms) + 4 * (out_span - 1) + max(layer_terms) + 1
    elements = d.nbytes // 4
    if lo < 0 or hi > elements:
        raise ValueError(f"{cname}: dst holds {elements} elements but the outputs span elements "
                         f"{lo} to {hi}")


mimo_mmse_1x2_16sc = _detector("nupsMimoMMSE_1X2_16sc", 1, 2)
mimo_mmse_1x4_16sc = _detector("nupsMimoMMSE_1X4_16sc", 1, 4)
mimo_mmse_2x2_16sc = _detector("nupsMimoMMSE_2X2_16sc", 2, 2)
mimo_mmse_2x4_16sc = _detector("nupsMimoMMSE_2X4_16sc", 2, 4)

#: The C export behind each Python function.
EXPORTS = {
    "nupeGetLibVersion": get_lib_version,
    "nupsCRC16_1u": crc16_1u, "nupsCRC16_8u": crc16_8u,
    "nupsCRC24a_1u": crc24a_1u, "nupsCRC24a_8u": crc24a_8u,
    "nupsCRC24b_1u": crc24b_1u, "nupsCRC24b_8u": crc24b_8u,
    "nupsCRC24c_1u": crc24c_1u, "nupsCRC24c_8u": crc24c_8u,
    "nupsCRC_8u": crc_8u, "nupsGenCRCOptPoly_8u": gen_crc_opt_poly_8u,
    "nupsMimoMMSE_1X2_16sc": mimo_mmse_1x2_16sc, "nupsMimoMMSE_1X4_16sc": mimo_mmse_1x4_16sc,
    "nupsMimoMMSE_2X2_16sc": mimo_mmse_2x2_16sc, "nupsMimoMMSE_2X4_16sc": mimo_mmse_2x4_16sc,
}
