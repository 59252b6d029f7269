// SPDX-License-Identifier: MIT
// The CRC engines behind the exports. crc_bytes.cpp, crc_bits.cpp and
// crc_generic.cpp own the argument checks, the edge masks, the choice of
// engine and the placement of the result; the engines compute a CRC.
//
// Every fixed-generator engine computes the CRC of the message B[0..n-1] with
// B[i] = src[i], except B[0] = src[0] & keepFirst and B[n-1] = src[n-1] & keepLast
// (both masks on the one byte when n is 1). The byte CRCs pass 0xFF twice; the
// bit-field CRCs pass their edge masks (ownCrcFieldKeepFirst/Last). No engine
// reads outside src[0..n-1].
#pragma once

#include <cstddef>
#include <cstdint>

#include "crc/crc_defs.h"

#define NUP_CLMUL_TARGET __attribute__((target("pclmul")))
// Internal pieces of the engines, inlined so each instance sees its constants.
#define NUP_CLMUL_INLINE __attribute__((target("pclmul"), always_inline)) inline

// Eight bit steps with the register at the top of 32 bits: the bit that leaves
// it is the sign bit, so an arithmetic shift makes the mask of the generator
// below its leading term (genTop, see crcGenTop) and the left shift drops it.
// A shift, an AND and an XOR per step on the critical path, no branch, no table.
__attribute__((always_inline)) inline Nup32u ownCrcBitStepsTop(Nup32u reg, Nup32u genTop) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const Nup32u mask = static_cast<Nup32u>(static_cast<int32_t>(reg) >> 31);
        reg = (reg << 1) ^ (genTop & mask);
    }
    return reg;
}

// The bit-serial kernel with the register at the top of 32 bits: starts from reg,
// returns the register after the last byte (still top-aligned). genTop is the
// generator below its leading term, moved to the top (crcGenTop). Shared with
// the generic CRC. n >= 1.
Nup32u ownCrcBitSerialTop(Nup32u reg, const Nup8u* src, size_t n, Nup32u genTop, Nup8u keepFirst, Nup8u keepLast);

// Without carry-less multiplication (crc_nopclmul.cpp), one instance per CRC
// (kCrc16, kCrc24a, kCrc24b, kCrc24c): ownCrcNoClmulFold, n > 16: folding by
// the generator's sparse multiple (its shifts are the generator's own), the
// last words reduced by constant selection. The short engine, 1 <= n <= 16
// (the n bytes as one number of up to 128 bits, reduced by constant
// selection), is inline in crc_nopclmul_engine.h.
template <const CrcDef& C>
Nup32u ownCrcNoClmulFold(const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// The register of the generic CRC of degree d (8, 16, 24 or 32) after the n >= 1
// bytes, from the register reg below x^d, with the generator's bits below d
// taken from poly: constants derived from poly on each call, then 16 bytes per
// step. Returns the d-bit register.
Nup32u ownCrcNoClmulGeneric(Nup32u reg, const Nup8u* src, size_t n, Nup64u poly, int d);

// The tails of the exports (crc_bytes.cpp, crc_bits.cpp), entered after the
// argument checks and the vector-state gate with the export's own arguments
// (the length as a count): they compute the CRC, write it and return
// nupStatusOk, so that an export reaches them with a jump and keeps nothing
// across a call but the feature query. Without carry-less multiplication
// (crc_nopclmul.cpp): ownCrcNoClmulShortBytes, 1 <= len <= 16 (the export's
// own int, so that the export converts nothing), one copy per width W (16 or
// 24) handed the CRC's definition c; ownCrcNoClmulLongBytes, n > 16;
// ownCrcNoClmulField, any field.
template <int W>
NupStatus ownCrcNoClmulShortBytes(const Nup8u* src, int len, Nup32u* crc, const CrcDef& c);
template <const CrcDef& C>
NupStatus ownCrcNoClmulLongBytes(const Nup8u* src, size_t n, Nup32u* crc);
template <const CrcDef& C>
NupStatus ownCrcNoClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
// With carry-less multiplication (crc_pclmul.cpp), only after the feature
// query said yes: ownCrcClmulLongBytes, n > 16, the four-lane folding path,
// one copy for the four CRCs, handed the CRC's definition c (one of kCrc16,
// kCrc24a, kCrc24b, kCrc24c); ownCrcClmulField, any field: up to 16 bytes
// read as one number of up to 128 bits without touching a byte outside them,
// then the final reduction; longer ones folded with the edge masks.
NUP_CLMUL_TARGET NupStatus ownCrcClmulLongBytes(const Nup8u* src, size_t n, Nup32u* crc, const CrcDef& c);
template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                            int bitLen);

// Bytes of a bit field, ceil(bitLen / 8), for any bitLen >= 0 without overflow.
// (An unsigned sum: bitLen + 7 stays below 2^32.)
constexpr size_t ownCrcFieldBytes(int bitLen) { return (static_cast<Nup32u>(bitLen) + 7u) >> 3; }

// The edge masks of a bit field: the bits of src[0] below srcBitOffset and
// those of src[n-1] above bitLen mod 8 count as zero. A source offset of 8 or
// more clears all of src[0].
constexpr Nup8u ownCrcFieldKeepFirst(int srcBitOffset) {
    return static_cast<Nup8u>(0xFFu << (srcBitOffset < 8 ? srcBitOffset : 8));
}
constexpr Nup8u ownCrcFieldKeepLast(int bitLen) {
    return static_cast<Nup8u>(0xFFu >> ((8u - static_cast<Nup32u>(bitLen)) & 7u));
}
