// SPDX-License-Identifier: MIT
// The CRC engines with a run-time CRC definition, for the tests and the
// benchmarks only (library nupeq4_crc_variants, not part of the shipped
// library): the lane-count variants of the folding path, which exist to be
// compared, and entries that reach each engine of every CRC by its CrcDef.
// Same conventions as crc_paths.h.
#pragma once

#include "crc/crc_paths.h"

// Folding, n > 16: four independent 16-byte lanes (64 bytes per step), merged
// before the tail; the path the exports take (ownCrcClmulLongBytes and the
// long fields of ownCrcClmulField<C>), with edge masks.
NUP_CLMUL_TARGET Nup32u ownCrcFold(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// Folding with a fixed lane count, n > 16: one lane (the plain chain of 16-byte
// folds), four lanes (what ownCrcFold runs) and eight (128 bytes per step).
// All give the same results; they exist side by side to be compared.
NUP_CLMUL_TARGET Nup32u ownCrcFold1(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);
NUP_CLMUL_TARGET Nup32u ownCrcFold4(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);
NUP_CLMUL_TARGET Nup32u ownCrcFold8(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// Short path, 1 <= n <= 16 (what ownCrcClmulField<C> runs for such fields).
NUP_CLMUL_TARGET Nup32u ownCrcShort(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// Final reduction: the CRC of the 128-bit value hi x^64 + lo, that is
// (hi x^64 + lo) x^w mod G.
NUP_CLMUL_TARGET Nup32u ownCrcReduce128(const CrcDef& crc, Nup64u hi, Nup64u lo);

// Bit-serial, any n >= 1: eight shift-and-conditional-XOR steps per byte, no
// table (ownCrcBitSerialTop).
Nup32u ownCrcBitSerial(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);

// The engines without carry-less multiplication of the CRC crc (one of the
// four definitions): ownCrcNoClmulFold<C> for n > 16; for 1 <= n <= 16 the
// short engine of crc_nopclmul_engine.h, the one the exports' short tails
// inline.
Nup32u ownCrcNoClmulFold(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);
Nup32u ownCrcNoClmulShort(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast);
