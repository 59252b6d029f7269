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

template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                            int bitLen) {
    const size_t n = ownCrcFieldBytes(bitLen);
    const Nup8u keepFirst = ownCrcFieldKeepFirst(srcBitOffset);
    const Nup8u keepLast = ownCrcFieldKeepLast(bitLen);
    const __m128i v = n <= 16 ? shortValueTo96(C, src, n, keepFirst, keepLast)
                              : foldEngine<4, true>(C, src, n, clearVec(keepFirst), clearVec(keepLast));
    ownCrcPlaceField<C.width>(dst, dstBitOffset, reduce96(C, v));
    return nupStatusOk;
}

#define NUP_CLMUL_INSTANCES(C)                                                         \
    template NupStatus ownCrcClmulLongBytes<C>(const Nup8u*, size_t, Nup32u*); \
    template NupStatus ownCrcClmulField<C>(const Nup8u*, int, Nup8u*, int, int);
NUP_CLMUL_INSTANCES(kCrc16)
NUP_CLMUL_INSTANCES(kCrc24a)
NUP_CLMUL_INSTANCES(kCrc24b)
NUP_CLMUL_INSTANCES(kCrc24c)
