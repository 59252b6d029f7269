// SPDX-License-Identifier: MIT
// The library's carry-less engines, one instance per CRC (the derivation is
// in crc_pclmul_engine.h). Each carries the pclmul target and runs only after
// the feature query said yes; checks, masks and placement are the callers'
// (crc_bytes.cpp, crc_bits.cpp).
#include "crc/crc_pclmul_engine.h"

using namespace crc_clmul;

// Four lanes keep the multiplier busy on the cores this build targets: eight
// run no faster in the long loop and spill registers in the merge (SSE has
// sixteen), which costs at a few hundred bytes.
template <const CrcDef& C>
NUP_CLMUL_TARGET Nup32u ownCrcClmulFold(const Nup8u* src, size_t n) {
    return reduce(C, foldEngine<4, false>(C, src, n, __m128i(), __m128i()));
}

template <const CrcDef& C>
NUP_CLMUL_TARGET Nup32u ownCrcClmulFoldMasked(const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return reduce(C, foldEngine<4, true>(C, src, n, clearVec(keepFirst), clearVec(keepLast)));
}

template <const CrcDef& C>
NUP_CLMUL_TARGET Nup32u ownCrcClmulShort(const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return reduce(C, shortValue(src, n, clearOf(keepFirst), clearOf(keepLast)));
}

#define NUP_CLMUL_INSTANCES(C)                                                         \
    template Nup32u ownCrcClmulFold<C>(const Nup8u*, size_t);                         \
    template Nup32u ownCrcClmulFoldMasked<C>(const Nup8u*, size_t, Nup8u, Nup8u); \
    template Nup32u ownCrcClmulShort<C>(const Nup8u*, size_t, Nup8u, Nup8u);
NUP_CLMUL_INSTANCES(kCrc16)
NUP_CLMUL_INSTANCES(kCrc24a)
NUP_CLMUL_INSTANCES(kCrc24b)
NUP_CLMUL_INSTANCES(kCrc24c)
