// SPDX-License-Identifier: MIT
// The CRC paths behind the exports, callable on their own (tests, benchmarks).
//
// Every fixed-generator path computes the CRC of the message B[0..n-1] with
// B[i] = src[i], except B[0] = src[0] & keepFirst and B[n-1] = src[n-1] & keepLast
// (both masks on the one byte when n is 1). The byte CRCs pass 0xFF twice; the
// bit-field CRCs pass their edge masks. No path reads outside src[0..n-1].
#pragma once

#include <cstddef>

#include "crc/crc_defs.h"

#define NUP_CLMUL_TARGET __attribute__((target("pclmul")))
// Internal pieces of the paths, inlined so each instance sees its constants.
#define NUP_CLMUL_INLINE __attribute__((target("pclmul"), always_inline)) inline

// Bit-serial, any n >= 1: eight shift-and-conditional-XOR steps per byte, no table.
Nup32u ownCrcBitSerial(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// The bit-serial kernel with the register at the top of 32 bits: starts from reg,
// returns the register after the last byte (still top-aligned). genTop is the
// generator below its leading term, moved to the top (crcGenTop). Shared with
// the generic CRC. n >= 1.
Nup32u ownCrcBitSerialTop(Nup32u reg, const Nup8u* src, size_t n, Nup32u genTop, Nup8u keepFirst, Nup8u keepLast);

// The paths below need carry-less multiplication: call them only after
// ownGetFeature(NUP_FEATURE_CLMUL) answered nonzero.

// Folding, n > 16: four independent 16-byte lanes (64 bytes per step), merged
// before the tail. The path the exports take.
NUP_CLMUL_TARGET Nup32u ownCrcFold(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// Folding with a fixed lane count, n > 16: one lane (the plain chain of 16-byte
// folds), four lanes (what ownCrcFold runs) and eight (128 bytes per step).
// All give the same results; they exist side by side to be compared.
NUP_CLMUL_TARGET Nup32u ownCrcFold1(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);
NUP_CLMUL_TARGET Nup32u ownCrcFold4(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);
NUP_CLMUL_TARGET Nup32u ownCrcFold8(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// Short path, 1 <= n <= 16: the n bytes as one number of up to 128 bits, read
// without touching any byte outside them, then the final reduction.
NUP_CLMUL_TARGET Nup32u ownCrcShort(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// The exports' folding and short paths, one instance per CRC (kCrc16, kCrc24a,
// kCrc24b, kCrc24c), both returning nupStatusOk. ownCrcFoldBytes: n > 16 bytes,
// stores the CRC to *crc. ownCrcFieldClmul: the whole bit-field CRC after the
// argument checks, with the export's arguments (edge masks as in crc_bits.cpp,
// folding for more than 16 bytes, the short path otherwise, the CRC placed as
// by ownCrcPlaceField).
template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcFoldBytes(const Nup8u* src, size_t n, Nup32u* crc);
template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcFieldClmul(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                            int bitLen);

// Final reduction: the CRC of the 128-bit value hi x^64 + lo, that is
// (hi x^64 + lo) x^w mod G.
NUP_CLMUL_TARGET Nup32u ownCrcReduce128(const CrcDef& crc, Nup64u hi, Nup64u lo);

// Bytes of a bit field, ceil(bitLen / 8), for any bitLen >= 0 without overflow.
// (An unsigned sum: bitLen + 7 stays below 2^32.)
constexpr size_t ownCrcFieldBytes(int bitLen) { return (static_cast<Nup32u>(bitLen) + 7u) >> 3; }
