// SPDX-License-Identifier: MIT
// Bit-serial CRC, for any message: the generic CRC's short messages run on
// it, and the tests and fuzz targets hold every other engine against it
// (ownCrcBitSerial, crc_variants.h). The eight steps per byte are ownCrcBitStepsTop
// (crc_paths.h): the register at the top of a 32-bit word, a shift, an AND and
// an XOR per step on the critical path, no branch, no table, whatever w is.
#include "crc/crc_paths.h"

namespace {

inline Nup32u stepByte(Nup32u reg, Nup32u genTop) { return ownCrcBitStepsTop(reg, genTop); }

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
