// SPDX-License-Identifier: MIT
// Bit-serial CRC: the path for short messages and for processors without
// carry-less multiplication. The register is kept at the top of a 32-bit word
// (a w-bit CRC in bits 32-w to 31), so the bit that leaves the register is the
// sign bit: an arithmetic shift turns it into the mask of the generator, and
// the left shift drops it. One step is then a shift, an AND and an XOR on the
// critical path, with no branch and no table, whatever w is.
#include "crc/crc_paths.h"

namespace {

inline Nup32u stepByte(Nup32u reg, Nup32u genTop) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const Nup32u mask = static_cast<Nup32u>(static_cast<int32_t>(reg) >> 31);
        reg = (reg << 1) ^ (genTop & mask);
    }
    return reg;
}

inline Nup32u feed(Nup32u reg, Nup8u b) { return reg ^ (static_cast<Nup32u>(b) << 24); }

}  // namespace

Nup32u ownCrcBitSerialTop(Nup32u reg, const Nup8u* src, size_t n, Nup32u genTop, Nup8u keepFirst, Nup8u keepLast) {
    if (n == 1) {
        return stepByte(feed(reg, static_cast<Nup8u>(src[0] & keepFirst & keepLast)), genTop);
    }
    reg = stepByte(feed(reg, static_cast<Nup8u>(src[0] & keepFirst)), genTop);
    for (size_t i = 1; i + 1 < n; ++i) {
        reg = stepByte(feed(reg, src[i]), genTop);
    }
    return stepByte(feed(reg, static_cast<Nup8u>(src[n - 1] & keepLast)), genTop);
}

Nup32u ownCrcBitSerial(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return ownCrcBitSerialTop(0, src, n, crcGenTop(crc), keepFirst, keepLast) >> (32 - crc.width);
}
