# SPDX-License-Identifier: MIT
"""Shared pieces of the Python tests: the C driver (cref) that makes the same
calls from C, and builders of detector inputs in the library's layouts."""
import os
import struct
import subprocess
import tempfile

import numpy as np
import pytest

import nupeq4

CONFIGS = {  # name: (index in cref, layers, antennas, Python function)
    "1x2": (0, 1, 2, nupeq4.mimo_mmse_1x2_16sc),
    "1x4": (1, 1, 4, nupeq4.mimo_mmse_1x4_16sc),
    "2x2": (2, 2, 2, nupeq4.mimo_mmse_2x2_16sc),
    "2x4": (3, 2, 4, nupeq4.mimo_mmse_2x4_16sc),
}


@pytest.fixture(scope="session")
def cref():
    path = os.environ.get("NUPEQ4_CREF")
    if not path:
        pytest.skip("NUPEQ4_CREF is not set (the tests run through CTest)")
    return path


def hexarg(data):
    if data is None:
        return "-"
    data = bytes(data)
    return data.hex() if data else "."


def c_batch(cref, lines):
    """Runs CRC commands through the C driver; one answer line per command."""
    out = subprocess.run([cref, "batch"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout.splitlines()
    assert len(out) == len(lines)
    return out


def c_mimo(cref, name, channel, strides, rx, noise, dst, nsym, nsc, layer_result):
    """The detector call of the Python arguments, made by the C driver.
    Returns (status, layer_result float32[2], dst bytes after the call)."""
    index = CONFIGS[name][0]
    flags = 0
    entries = [None, None]
    if channel is None:
        flags |= 1
    else:
        entries = [channel, channel] if isinstance(channel, np.ndarray) else list(channel)
    if entries[0] is None:
        flags |= 2
    if entries[1] is None:
        flags |= 4
    rows = [None] * 48 if rx is None else list(rx)
    if rx is None:
        flags |= 8
    if dst is None:
        flags |= 16
    if layer_result is None:
        flags |= 32
        layer_result = np.zeros(2, np.float32)
    blob, offsets = bytearray(), []
    for row in rows:
        if row is None:
            offsets.append(-1)
        else:
            offsets.append(len(blob))
            blob += row.tobytes()
    blobs = [b"" if e is None else e.tobytes() for e in entries] + [bytes(blob)]
    blobs.append(b"" if dst is None else dst.tobytes())
    header = struct.pack("<10i", index, strides[0], strides[1], strides[2], noise, strides[3],
                         strides[4], nsym, nsc, flags) + layer_result.astype(np.float32).tobytes()
    with tempfile.TemporaryDirectory() as tmp:
        req, res = os.path.join(tmp, "req"), os.path.join(tmp, "res")
        with open(req, "wb") as f:
            f.write(header)
            f.write(struct.pack("<4Q", *[len(b) for b in blobs]))
            f.write(struct.pack("<48q", *offsets))
            for b in blobs:
                f.write(b)
        subprocess.run([cref, "mimo", req, res], check=True)
        with open(res, "rb") as f:
            data = f.read()
    status = struct.unpack("<i", data[:4])[0]
    return status, np.frombuffer(data[4:12], np.float32).copy(), data[12:]


class Case:
    """Detector arguments in the library's layouts, with free strides.

    Channel entry e holds the rows of antennas 2e and 2e+1; the row of symbol
    i, antenna a of the pair and layer l starts i*S + a*A + l*L bytes after the
    entry's first element. Received rows are separate arrays. The output has
    room for every element the strides reach, filled with a sentinel pattern.
    """

    def __init__(self, name, nsym, nsc, rng, *, pad=(0, 0, 0), odd=0, shared_symbol=False,
                 extremes=False, amplitude=6000, noise=None):
        _, self.layers, self.antennas, self.fn = CONFIGS[name]
        self.name, self.nsym, self.nsc = name, nsym, nsc
        span = nsc if self.layers == 2 else (nsc + 3) // 4 * 4
        row = 4 * span
        layer = row + 4 * pad[0]
        antenna = self.layers * layer + 4 * pad[1]
        symbol = 0 if shared_symbol else 2 * antenna + 4 * pad[2]
        entry_bytes = (nsym - 1) * symbol + antenna + (self.layers - 1) * layer + row
        # Odd byte strides act as the even stride below them.
        self.channel_strides = (symbol + (odd & 1 if symbol else 0), antenna + (odd & 1), layer + (odd & 1))
        self.channel = [self._samples(rng, entry_bytes // 4, extremes, amplitude)
                        for _ in range(2 if self.antennas == 4 else 1)]
        if self.antennas == 2:
            self.channel.append(self.channel[0])
        self.rx = [None] * 48
        for a in range(self.antennas):
            for i in range(nsym):
                self.rx[12 * a + i] = self._samples(rng, span, extremes, amplitude)
        groups = (nsym + 3) // 4
        group = 16 * span + 4 * pad[2]
        dst_layer = groups * group + 4 * pad[0]
        self.dst_strides = (dst_layer + (odd & 3), group + (odd & 3))
        self.dst = np.empty(self.layers * dst_layer // 4 + 4, dtype=nupeq4.c16)
        self.dst["re"] = 0x5A5A - 0x10000 + (np.arange(self.dst.size) % 7)
        self.dst["im"] = -0x5A5B
        if noise is None:
            noise = int(rng.integers(0, 2 ** 22))
        self.noise = noise

    @staticmethod
    def _samples(rng, n, extremes, amplitude):
        a = np.empty(n, dtype=nupeq4.c16)
        if extremes:
            pick = rng.integers(0, 4, size=(n, 2))
            values = np.where(pick == 0, -32768, np.where(pick == 1, 32767,
                              rng.integers(-32768, 32768, size=(n, 2))))
        else:
            values = np.clip(np.rint(rng.normal(0, amplitude, size=(n, 2))), -32768, 32767)
        a["re"], a["im"] = values[:, 0], values[:, 1]
        return a

    @property
    def strides(self):
        return (*self.channel_strides, *self.dst_strides)

    def call_python(self, dst=None, **overrides):
        args = dict(channel=self.channel, rx=self.rx, noise_variance=self.noise,
                    dst=self.dst.copy() if dst is None else dst, num_symbols=self.nsym,
                    num_subcarriers=self.nsc)
        args.update(overrides)
        s = self.strides
        result = self.fn(args["channel"], s[0], s[1], s[2], args["rx"], args["noise_variance"],
                         args["dst"], s[3], s[4], args["num_symbols"], args["num_subcarriers"])
        return result, args["dst"]

    def output(self, dst, symbol, subcarrier, layer):
        return dst[nupeq4.output_index(symbol, subcarrier, layer, self.dst_strides[0],
                                       self.dst_strides[1])]
