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

}  // namespace

template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                            int bitLen) {
    const size_t n = ownCrcFieldBytes(bitLen);
    if (n > 16) {
        return clmulFieldLong<C>(src, n, srcBitOffset, dst, dstBitOffset, bitLen);
    }
    // The edge masks as whole words (shortValueTo96): ownCrcFieldKeepFirst and
    // ownCrcFieldKeepLast with every bit above the edge byte set.
    const Nup64u keepFirstWord = ~Nup64u{0} << (srcBitOffset < 8 ? srcBitOffset : 8);
    const Nup64u keepLastWord = ~Nup64u{0xFF} | (Nup64u{0xFF} >> ((8u - static_cast<Nup32u>(bitLen)) & 7u));
    ownCrcPlaceField<C.width>(dst, dstBitOffset, reduce96(C, shortValueTo96(C, src, n, keepFirstWord, keepLastWord)));
    return nupStatusOk;
}

#define NUP_CLMUL_INSTANCES(C)                                                         \
    template NupStatus ownCrcClmulLongBytes<C>(const Nup8u*, size_t, Nup32u*); \
    template NupStatus ownCrcClmulField<C>(const Nup8u*, int, Nup8u*, int, int);
NUP_CLMUL_INSTANCES(kCrc16)
NUP_CLMUL_INSTANCES(kCrc24a)
NUP_CLMUL_INSTANCES(kCrc24b)
NUP_CLMUL_INSTANCES(kCrc24c)
