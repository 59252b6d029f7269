// SPDX-License-Identifier: MIT
// The library's carry-less engines, one instance per CRC (the derivation is
// in crc_pclmul_engine.h): the tails of the exports that take them. Each
// carries the pclmul target and runs only after the feature query said yes;
// the checks are the callers' (crc_bytes.cpp, crc_bits.cpp).
#include "crc/crc_field.h"
#include "crc/crc_pclmul_engine.h"

using namespace crc_clmul;

// Four lanes keep the multiplier busy on the cores this build targets: eight
// run no faster in the long loop and spill registers in the merge (SSE has
// sixteen), which costs at a few hundred bytes.
template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcClmulLongBytes(const Nup8u* src, size_t n, Nup32u* crc) {
    *crc = reduce96(C, foldEngine<4, false>(C, src, n, __m128i(), __m128i()));
    return nupStatusOk;
}

namespace {

// ownCrcFieldKeepFirst(offset) and ownCrcFieldKeepLast(bitLen) with every bit
// above the edge byte set, for offsets 0 to 8 and bitLen mod 8.
struct FieldWordMasks {
    Nup64u first[9];
    Nup64u last[8];
};

constexpr FieldWordMasks makeFieldWordMasks() {
    FieldWordMasks m{};
    for (int k = 0; k <= 8; ++k) m.first[k] = ownCrcFieldKeepFirst(k) | ~Nup64u{0xFF};
    for (int k = 0; k < 8; ++k) m.last[k] = ownCrcFieldKeepLast(k) | ~Nup64u{0xFF};
    return m;
}

alignas(64) constexpr FieldWordMasks kFieldWordMasks = makeFieldWordMasks();

// Fields of more than 16 bytes, out of line so that the short way keeps its
// few registers.
template <const CrcDef& C>
__attribute__((noinline)) NUP_CLMUL_TARGET NupStatus clmulFieldLong(const Nup8u* src, size_t n, int srcBitOffset,
                                                                   Nup8u* dst, int dstBitOffset, int bitLen) {
    const __m128i v = foldEngine<4, true>(C, src, n, clearVec(ownCrcFieldKeepFirst(srcBitOffset)),
                                          clearVec(ownCrcFieldKeepLast(bitLen)));
    ownCrcPlaceField<C.width>(dst, dstBitOffset, reduce96(C, v));
    return nupStatusOk;
}

// Up to 16 bytes: the edge masks as whole words (shortValueTo96), from a table
// indexed by the offset and by bitLen mod 8, two loads where shifts would
// want their count in cl and the moves that go with it.
template <const CrcDef& C>
NUP_CLMUL_INLINE NupStatus clmulFieldShort(const Nup8u* src, size_t n, int srcBitOffset, Nup8u* dst,
                                           int dstBitOffset, int bitLen) {
    const Nup64u keepFirstWord = kFieldWordMasks.first[srcBitOffset < 8 ? srcBitOffset : 8];
    const Nup64u keepLastWord = kFieldWordMasks.last[bitLen & 7];
    ownCrcPlaceField<C.width>(dst, dstBitOffset, reduce96(C, shortValueTo96(C, src, n, keepFirstWord, keepLastWord)));
    return nupStatusOk;
}

// Fields of fewer than 8 bytes, out of line: their gather needs more
// registers than the rest.
template <const CrcDef& C>
__attribute__((noinline)) NUP_CLMUL_TARGET NupStatus clmulFieldTiny(const Nup8u* src, size_t n, int srcBitOffset,
                                                                   Nup8u* dst, int dstBitOffset, int bitLen) {
    return clmulFieldShort<C>(src, n, srcBitOffset, dst, dstBitOffset, bitLen);
}

}  // namespace

template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                            int bitLen) {
    const size_t n = ownCrcFieldBytes(bitLen);
    if (n > 16) {
        return clmulFieldLong<C>(src, n, srcBitOffset, dst, dstBitOffset, bitLen);
    }
    if (n < 8) {
        return clmulFieldTiny<C>(src, n, srcBitOffset, dst, dstBitOffset, bitLen);
    }
    return clmulFieldShort<C>(src, n, srcBitOffset, dst, dstBitOffset, bitLen);
}

#define NUP_CLMUL_INSTANCES(C)                                                         \
    template NupStatus ownCrcClmulLongBytes<C>(const Nup8u*, size_t, Nup32u*); \
    template NupStatus ownCrcClmulField<C>(const Nup8u*, int, Nup8u*, int, int);
NUP_CLMUL_INSTANCES(kCrc16)
NUP_CLMUL_INSTANCES(kCrc24a)
NUP_CLMUL_INSTANCES(kCrc24b)
NUP_CLMUL_INSTANCES(kCrc24c)
