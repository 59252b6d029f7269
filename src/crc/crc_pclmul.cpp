// SPDX-License-Identifier: MIT
// The library's carry-less engines (the derivation is in
// crc_pclmul_engine.h): the tails of the exports that take them. Each
// carries the pclmul target and runs only after the feature query said yes;
// the checks are the callers' (crc_bytes.cpp, crc_bits.cpp).
//
// The folding engine depends on its CRC only through the constants of the
// CrcDef it reads, so one copy serves the four CRCs, handed the definition
// (one for bytes, one with the edge masks of bit fields). What a CRC's width
// changes at compile time (the placement of a bit-field CRC) is instantiated
// per width; only the export's short field tail stays one per CRC, where a
// call into a shared copy would cost more than its own few instructions.
#include "crc/crc_field.h"
#include "crc/crc_pclmul_engine.h"

using namespace crc_clmul;

// Four lanes keep the multiplier busy on the cores this build targets: eight
// run no faster in the long loop and spill registers in the merge (SSE has
// sixteen), which costs at a few hundred bytes.
NUP_CLMUL_TARGET NupStatus ownCrcClmulLongBytes(const Nup8u* src, size_t n, Nup32u* crc, const CrcDef& c) {
    *crc = reduce96(c, foldEngine<4, false>(c, src, n, __m128i(), __m128i()));
    return nupStatusOk;
}

namespace {

// The edge masks as shortValueTo96 takes them, for offsets 0 to 8 and bitLen
// mod 8: ownCrcFieldKeepFirst(offset) in the top byte and every bit below it
// set; ownCrcFieldKeepLast(bitLen) in the low byte and every bit above it set.
// For fields of 9 to 16 bytes (bitLen 65 to 128), after[bitLen mod 64] (one
// entry each): the last word's mask for shortTo96, ownCrcFieldKeepLast(bitLen)
// in the low byte and only the n - 8 bytes after the first eight kept, one
// load for both.
struct FieldWordMasks {
    Nup64u first[9];
    Nup64u last[8];
    Nup64u after[64];
};

constexpr FieldWordMasks makeFieldWordMasks() {
    FieldWordMasks m{};
    for (int k = 0; k <= 8; ++k) m.first[k] = Nup64u{ownCrcFieldKeepFirst(k)} << 56 | ~(Nup64u{0xFF} << 56);
    for (int k = 0; k < 8; ++k) m.last[k] = ownCrcFieldKeepLast(k) | ~Nup64u{0xFF};
    for (int bitLen = 65; bitLen <= 128; ++bitLen) {
        const int n = (bitLen + 7) / 8;
        m.after[bitLen % 64] = m.last[bitLen & 7] & (~Nup64u{0} >> (8 * (16 - n)));
    }
    return m;
}

alignas(64) constexpr FieldWordMasks kFieldWordMasks = makeFieldWordMasks();

// Fields of more than 16 bytes, out of line so that the short way keeps its
// few registers; one copy for every CRC, the placement chosen by the width.
__attribute__((noinline)) NUP_CLMUL_TARGET NupStatus clmulFieldLong(const Nup8u* src, int srcBitOffset, Nup8u* dst,
                                                                   int dstBitOffset, int bitLen, const CrcDef& c) {
    const __m128i v = foldEngine<4, true>(c, src, ownCrcFieldBytes(bitLen),
                                          clearVec(ownCrcFieldKeepFirst(srcBitOffset)),
                                          clearVec(ownCrcFieldKeepLast(bitLen)));
    const Nup32u crc = reduce96(c, v);
    if (c.width == 24) {
        ownCrcPlaceField<24>(dst, dstBitOffset, crc);
    } else {
        ownCrcPlaceField<16>(dst, dstBitOffset, crc);
    }
    return nupStatusOk;
}

// Up to 16 bytes: the edge masks as whole words (shortValueTo96), from a table
// indexed by the offset and by bitLen mod 8, two loads where shifts would
// want their count in cl and the moves that go with it. first is the
// offset, at most 8 (ownCrcFieldKeepFirst's clamp).
template <int W>
NUP_CLMUL_INLINE NupStatus clmulFieldShort(const CrcDef& c, const Nup8u* src, size_t n, Nup32u first, Nup8u* dst,
                                           int dstBitOffset, int bitLen) {
    const Nup64u keepFirstTop = kFieldWordMasks.first[first];
    const Nup64u keepLastWord = kFieldWordMasks.last[bitLen & 7];
    ownCrcPlaceField<W>(dst, dstBitOffset, reduce96(c, shortValueTo96(c, src, n, keepFirstTop, keepLastWord)));
    return nupStatusOk;
}

// 9 to 16 bytes (bitLen 65 to 128), a source offset below 8: both masks and
// the head's constant from tables, no shift by a count, so nothing waits for
// cl.
template <int W>
NUP_CLMUL_INLINE NupStatus clmulFieldNineToSixteen(const CrcDef& c, const Nup8u* src, size_t n, Nup32u first,
                                                   Nup8u* dst, int dstBitOffset, int bitLen) {
    const Nup64u head = __builtin_bswap64(*reinterpret_cast<const U64Unaligned*>(src)) & kFieldWordMasks.first[first];
    const Nup64u end = __builtin_bswap64(*reinterpret_cast<const U64Unaligned*>(src + n - 8));
    const Nup64u after = end & kFieldWordMasks.after[bitLen & 63];
    ownCrcPlaceField<W>(dst, dstBitOffset, reduce96(c, shortTo96(c, head, after, n)));
    return nupStatusOk;
}

// Fields of 8 bytes or fewer, and those of up to 16 with a source offset of
// 8 or more (the rare case), out of line: the gather needs more registers
// than the rest, and the offset's clamp stays out of the common way. One copy
// per width.
template <int W>
__attribute__((noinline)) NUP_CLMUL_TARGET NupStatus clmulFieldTiny(const Nup8u* src, int srcBitOffset, Nup8u* dst,
                                                                   int dstBitOffset, int bitLen, const CrcDef& c) {
    const Nup32u first = static_cast<Nup32u>(srcBitOffset);  // not negative: the export's check
    return clmulFieldShort<W>(c, src, ownCrcFieldBytes(bitLen), first < 8u ? first : 8u, dst, dstBitOffset, bitLen);
}

}  // namespace

template <const CrcDef& C>
NUP_CLMUL_TARGET NupStatus ownCrcClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                            int bitLen) {
    const size_t n = ownCrcFieldBytes(bitLen);
    if (n > 16) {
        return clmulFieldLong(src, srcBitOffset, dst, dstBitOffset, bitLen, C);
    }
    // The offset is not negative (the export's check): as unsigned, the table
    // index needs no sign extension.
    const Nup32u first = static_cast<Nup32u>(srcBitOffset);
    if (n <= 8 || first >= 8u) {
        return clmulFieldTiny<C.width>(src, srcBitOffset, dst, dstBitOffset, bitLen, C);
    }
    return clmulFieldNineToSixteen<C.width>(C, src, n, first, dst, dstBitOffset, bitLen);
}

template NupStatus ownCrcClmulField<kCrc16>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcClmulField<kCrc24a>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcClmulField<kCrc24b>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcClmulField<kCrc24c>(const Nup8u*, int, Nup8u*, int, int);
