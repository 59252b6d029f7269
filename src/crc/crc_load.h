// SPDX-License-Identifier: MIT
// Unaligned loads of message bytes, shared by every CRC path: the types that
// let a load start at any byte, and the big-endian gather of a short run that
// reads only its own bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nupeq4.h"

typedef Nup64u CrcU64Unaligned __attribute__((may_alias, aligned(1)));
typedef Nup32u CrcU32Unaligned __attribute__((may_alias, aligned(1)));
typedef uint16_t CrcU16Unaligned __attribute__((may_alias, aligned(1)));

// Big-endian number of the k bytes at p (1 <= k <= 8), reading only them:
// two overlapping loads, or three single bytes below four.
__attribute__((always_inline)) inline Nup64u ownCrcGatherBigEndian(const Nup8u* p, size_t k) {
    if (k >= 4) {
        const Nup64u head = __builtin_bswap32(*reinterpret_cast<const CrcU32Unaligned*>(p));
        const Nup64u end = __builtin_bswap32(*reinterpret_cast<const CrcU32Unaligned*>(p + k - 4));
        return (head << (8 * (k - 4))) | end;
    }
    return (static_cast<Nup64u>(p[0]) << (8 * (k - 1))) | (static_cast<Nup64u>(p[k / 2]) << (8 * (k - 1 - k / 2))) |
           p[k - 1];
}
