// SPDX-License-Identifier: MIT
// Test and benchmark build only: see crc_variants.h.
#include "crc/crc_variants.h"

#include "crc/crc_nopclmul_engine.h"
#include "crc/crc_pclmul_engine.h"

using namespace crc_clmul;

Nup32u ownCrcFold(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return reduce96(crc, foldEngine<4, true>(crc, src, n, clearVec(keepFirst), clearVec(keepLast)));
}

Nup32u ownCrcFold1(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return reduce96(crc, foldEngine<1, true>(crc, src, n, clearVec(keepFirst), clearVec(keepLast)));
}

Nup32u ownCrcFold4(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return ownCrcFold(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcFold8(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return reduce96(crc, foldEngine<8, true>(crc, src, n, clearVec(keepFirst), clearVec(keepLast)));
}

Nup32u ownCrcShort(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return reduce96(crc, shortValueTo96(crc, src, n, keepFirst, keepLast));
}

Nup32u ownCrcReduce128(const CrcDef& crc, Nup64u hi, Nup64u lo) {
    return reduce(crc, _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
}

namespace {

using Engine = Nup32u (*)(const Nup8u*, size_t, Nup8u, Nup8u);

template <Engine E16, Engine E24a, Engine E24b, Engine E24c>
Nup32u byDefinition(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    const Engine e = &crc == &kCrc16 ? E16 : &crc == &kCrc24a ? E24a : &crc == &kCrc24b ? E24b : E24c;
    return e(src, n, keepFirst, keepLast);
}

}  // namespace

Nup32u ownCrcNoClmulFold(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return byDefinition<ownCrcNoClmulFold<kCrc16>, ownCrcNoClmulFold<kCrc24a>, ownCrcNoClmulFold<kCrc24b>,
                        ownCrcNoClmulFold<kCrc24c>>(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcNoClmulShort(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return crc.width == 24 ? crc_nocl::shortEngine<3>(crc, src, n, keepFirst, keepLast)
                           : crc_nocl::shortEngine<2>(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcBitSerial(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return ownCrcBitSerialTop(0, src, n, crcGenTop(crc), keepFirst, keepLast) >> (32 - crc.width);
}
