// SPDX-License-Identifier: MIT
// Writing a bit-field CRC into its destination, shared by every path of the
// bit-field CRCs.
#pragma once

#include <cstdint>

#include "crc/crc_load.h"
#include "nupeq4.h"


// Writes c << dstBitOffset little-endian: w/8 bytes when the offset is 0;
// otherwise w/8 + 1 bytes, the first and the last of them ORed into what is
// there and the ones between overwritten. The shift is made in 64 bits; an
// offset of 32 or more leaves no CRC bit in the (at most 32) bits written, so
// it is clamped to 32 and no shift reaches the operand's width.
template <int W>
inline void ownCrcPlaceField(Nup8u* dst, int dstBitOffset, Nup32u c) {
    using U16Unaligned = CrcU16Unaligned;
    using U32Unaligned = CrcU32Unaligned;
    if (dstBitOffset == 0) {
        *reinterpret_cast<U16Unaligned*>(dst) = static_cast<uint16_t>(c);
        if constexpr (W == 24) {
            dst[2] = static_cast<Nup8u>(c >> 16);
        }
        return;
    }
    const unsigned shift = dstBitOffset < 32 ? static_cast<unsigned>(dstBitOffset) : 32u;
    const Nup64u v = static_cast<Nup64u>(c) << shift;
    if constexpr (W == 24) {
        U32Unaligned* d = reinterpret_cast<U32Unaligned*>(dst);
        *d = (*d & 0xFF0000FFu) | static_cast<Nup32u>(v);
    } else {
        U16Unaligned* d = reinterpret_cast<U16Unaligned*>(dst);
        *d = static_cast<uint16_t>((*d & 0x00FFu) | static_cast<uint16_t>(v));
        dst[2] = static_cast<Nup8u>(dst[2] | static_cast<Nup8u>(v >> 16));
    }
}
