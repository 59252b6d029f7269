// SPDX-License-Identifier: MIT
// The CRC engines without carry-less multiplication: SSE2 and plain 64-bit
// integer code, no table indexed by the message, no multiplication at all.
//
// Notation as in crc_pclmul_engine.h: M is the message read as a polynomial, w the
// width and G the generator; the CRC is M x^w mod G.
//
// Reduction of a value V of up to 256 bits (the short engine, the end of the
// long one, every step of the generic CRC): constant selection, see
// crc_nopclmul_engine.h.
//
// Folding by a sparse multiple (messages of more than 16 bytes). Each CRC has
// a multiple Z = x^D + x^e_k + ... + x^e_1 + 1 of G with few terms
// (CrcDef::sparse, checked against G in crc_defs.h). Z = 0 modulo G, so a
// message word W standing at x^p, p >= D, may be replaced by W x^(p-D) (x^e_k +
// ... + 1): the word moves on by D - e_j bits for every lower term of Z, and
// each move is two shifts into the two 64-bit words it falls on (one word when
// D - e_j is a multiple of 64). The message is taken as 64-bit words, most
// significant first, with its first n mod 8 bytes (or 8) as a zero-extended
// head word; every word but the last ceil(D/64) is folded away, and those
// last words, with what was folded onto them, are reduced as above. Every
// e_j is at most D - 128, so a word lands at least two words on: the word
// being folded never waits for the one just before it, and the loop runs at
// the rate of its shifts and XORs. The right parts of the moves are taken in
// one chain (v >> 10, then that >> 4 more, ...) and the left parts in another,
// so a part costs a shift and an XOR, with no copy of v: 21 instructions per
// 8 bytes for CRC24a, with the load, the byte swap and the XOR that adds what
// earlier words left on this one. The words still to receive contributions
// sit in a ring of ceil(D/64) + 1 registers, unrolled so that every index is
// fixed.
//
// No read leaves the message: the head is gathered from its own bytes, and
// every other word lies inside.
#include <emmintrin.h>

#include <utility>

#include "crc/crc_field.h"
#include "crc/crc_load.h"
#include "crc/crc_nopclmul_engine.h"
#include "crc/crc_paths.h"

using namespace crc_nocl;

namespace {

// The last T words of the long engine (T = 3 or 4), u0 least significant (u3
// unused for T = 3), against the constants of c: one copy per byte-plane count
// and T, shared by every CRC and way into it.
template <int NB, int T>
__attribute__((noinline)) Nup32u reduceTail(Nup64u u0, Nup64u u1, Nup64u u2, Nup64u u3, const CrcDef& c) {
    if constexpr (T == 3) {
        const Nup64u u[3] = {u0, u1, u2};
        return reduceWords<NB, 3>(u, c.planes.m);
    } else {
        const Nup64u u[4] = {u0, u1, u2, u3};
        return reduceWords<NB, 4>(u, c.planes.m);
    }
}

// The reduction of the long engine's last words for the CRC C.
template <const CrcDef& C, int T>
NUP_NOCL_INLINE Nup32u reduceTailOf(Nup64u u0, Nup64u u1, Nup64u u2, Nup64u u3) {
    return reduceTail<C.width / 8, T>(u0, u1, u2, u3, C);
}

// ---- folding by the sparse multiple ----

// The moves of a word, D - e for every lower term e of Z (0 included), as
// (words, bits) = divmod(D - e, 64): v >> bits lands on the word that many
// words on, v << (64 - bits) on the next one (none when bits is 0). Sorted by
// bits, so that each right shift continues from the one before and each left
// shift from the one after: one shift per part instead of a copy and a shift.
struct Moves {
    int count;
    int dist[5];
};

template <const CrcDef& C>
constexpr Moves sortedMoves() {
    Moves m{C.sparse.terms + 1, {}};
    m.dist[0] = C.sparse.degree;
    for (int j = 0; j < C.sparse.terms; ++j) m.dist[j + 1] = C.sparse.degree - C.sparse.e[j];
    for (int i = 1; i < m.count; ++i) {
        for (int k = i; k > 0 && m.dist[k] % 64 < m.dist[k - 1] % 64; --k) {
            const int t = m.dist[k];
            m.dist[k] = m.dist[k - 1];
            m.dist[k - 1] = t;
        }
    }
    return m;
}

template <const CrcDef& C>
struct MovePlan {
    static constexpr Moves value = sortedMoves<C>();
};

// t shifted further and added to d, as one unit that the compiler keeps as it
// is: merged back into one shift of the original word, the chain would need a
// copy of that word per part on two-operand x86, a third more instructions.
template <int K>
NUP_NOCL_INLINE void shiftRightAdd(Nup64u& t, Nup64u& d) {
    __asm__("shrq %2, %0\n\txorq %0, %1" : "+r"(t), "+r"(d) : "n"(K));
}
template <int K>
NUP_NOCL_INLINE void shiftLeftAdd(Nup64u& t, Nup64u& d) {
    __asm__("shlq %2, %0\n\txorq %0, %1" : "+r"(t), "+r"(d) : "n"(K));
}

// Right parts, bits ascending: t = v >> bits, shifted further for each next move.
template <int J, int R, int Prev, int Dist, int... Rest>
NUP_NOCL_INLINE void rightParts(Nup64u (&ring)[R], Nup64u t) {
    constexpr int q = Dist / 64;
    constexpr int bits = Dist % 64;
    static_assert(q >= 2 && q + (bits != 0) < R, "a word lands two to R-1 words on");
    if constexpr (bits == Prev) {
        ring[(J + q) % R] ^= t;
    } else {
        shiftRightAdd<bits - Prev>(t, ring[(J + q) % R]);
    }
    if constexpr (sizeof...(Rest) > 0) {
        rightParts<J, R, bits, Rest...>(ring, t);
    }
}

// Left parts, 64 - bits ascending (bits descending), the moves by whole words left out.
template <int J, int R, int Prev, int Dist, int... Rest>
NUP_NOCL_INLINE void leftParts(Nup64u (&ring)[R], Nup64u t) {
    constexpr int q = Dist / 64;
    constexpr int bits = Dist % 64;
    if constexpr (bits != 0) {
        shiftLeftAdd<(64 - bits) - Prev>(t, ring[(J + q + 1) % R]);
    }
    if constexpr (sizeof...(Rest) > 0) {
        leftParts<J, R, bits != 0 ? 64 - bits : Prev, Rest...>(ring, t);
    }
}

template <const CrcDef& C, int J, int R, size_t... I>
NUP_NOCL_INLINE void moveByTerms(Nup64u (&ring)[R], Nup64u v, std::index_sequence<I...>) {
    constexpr Moves m = MovePlan<C>::value;
    rightParts<J, R, 0, m.dist[I]...>(ring, v);
    leftParts<J, R, 0, m.dist[sizeof...(I) - 1 - I]...>(ring, v);
}

// Folds the message word of ring slot J away.
template <const CrcDef& C, int J, int R>
NUP_NOCL_INLINE void foldWord(Nup64u (&ring)[R], Nup64u word) {
    const Nup64u v = word ^ ring[J];
    ring[J] = 0;
    moveByTerms<C, J, R>(ring, v, std::make_index_sequence<static_cast<size_t>(C.sparse.terms + 1)>());
}

template <const CrcDef& C, int R, int... J>
NUP_NOCL_INLINE void foldWords(Nup64u (&ring)[R], const Nup8u* p, std::integer_sequence<int, J...>) {
    (foldWord<C, J, R>(ring, loadBigEndian(p + 8 * J)), ...);
}

// The last M words to fold (slots 0 to M-1), then the T words left, the last
// one masked, with what the ring holds for them.
template <const CrcDef& C, int M, int T, int R>
NUP_NOCL_INLINE Nup32u finishFold(Nup64u (&ring)[R], const Nup8u* p, Nup64u clearLast) {
    foldWords<C, R>(ring, p, std::make_integer_sequence<int, M>());
    p += 8 * M;
    Nup64u u[T];
#pragma GCC unroll 4
    for (int k = 0; k < T; ++k) {
        const Nup64u word = loadBigEndian(p + 8 * k) & (k == T - 1 ? ~clearLast : ~Nup64u{0});
        u[T - 1 - k] = word ^ ring[(M + k) % R];
    }
    return reduceTailOf<C, T>(u[0], u[1], u[2], T > 3 ? u[T - 1] : 0);
}

template <const CrcDef& C, int T, int R, int M = 0>
NUP_NOCL_INLINE Nup32u finishFoldFor(size_t m, Nup64u (&ring)[R], const Nup8u* p, Nup64u clearLast) {
    if constexpr (M + 1 < R) {
        if (m != M) {
            return finishFoldFor<C, T, R, M + 1>(m, ring, p, clearLast);
        }
    }
    return finishFold<C, M, T>(ring, p, clearLast);
}

}  // namespace

template <const CrcDef& C>
Nup32u ownCrcNoClmulFold(const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    constexpr int T = (C.sparse.degree + 63) / 64;  // words left for the reduction
    constexpr int R = T + 1;                        // ring slots
    const size_t h = ((n - 1) & 7) + 1;             // head bytes, 1 to 8
    const Nup64u head = ownCrcGatherBigEndian(src, h) & ~(clearOf(keepFirst) << (8 * (h - 1)));
    const size_t words = 1 + (n - h) / 8;  // the head and the whole words after it, 3 or more
    const Nup8u* p = src + h;
    const Nup64u clearLast = clearOf(keepLast);
    if (words <= static_cast<size_t>(T)) {
        // Words counted from the end: u[0] the last, then back to the head, zeros above it.
        Nup64u u[T];
        u[0] = loadBigEndian(src + n - 8) & ~clearLast;
#pragma GCC unroll 4
        for (int k = 1; k < T; ++k) {
            const size_t at = static_cast<size_t>(k);
            u[k] = at + 1 < words ? loadBigEndian(src + n - 8 * (at + 1)) : at + 1 == words ? head : 0;
        }
        return reduceTailOf<C, T>(u[0], u[1], u[2], T > 3 ? u[T - 1] : 0);
    }
    // The head takes the last slot, so that word 1 starts the ring at slot 0.
    Nup64u ring[R] = {};
    foldWord<C, R - 1, R>(ring, head);
    size_t left = words - T - 1;  // words after the head to fold
    for (; left >= static_cast<size_t>(R); left -= R, p += 8 * R) {
        foldWords<C, R>(ring, p, std::make_integer_sequence<int, R>());
    }
    return finishFoldFor<C, T, R>(left, ring, p, clearLast);
}

namespace {

// The CRC of the one byte b, bit-serially, for the CRC c of width W.
template <int W>
NUP_NOCL_INLINE Nup32u oneByte(const CrcDef& c, Nup8u b) {
    return ownCrcBitStepsTop(static_cast<Nup32u>(b) << 24, c.genTop) >> (32 - W);
}

// Bit fields of up to 16 bytes, one copy per width: the engine depends on its
// CRC only through the constants of c.
template <int W>
__attribute__((noinline)) NupStatus noClmulFieldShort(const Nup8u* src, int srcBitOffset, Nup8u* dst,
                                                      int dstBitOffset, int bitLen, const CrcDef& c) {
    const size_t n = ownCrcFieldBytes(bitLen);
    const Nup8u keepFirst = ownCrcFieldKeepFirst(srcBitOffset);
    const Nup8u keepLast = ownCrcFieldKeepLast(bitLen);
    const Nup32u crc = n == 1 ? oneByte<W>(c, static_cast<Nup8u>(src[0] & keepFirst & keepLast))
                              : shortEngine<W / 8>(c, src, n, keepFirst, keepLast);
    ownCrcPlaceField<W>(dst, dstBitOffset, crc);
    return nupStatusOk;
}

}  // namespace

template <int W>
NupStatus ownCrcNoClmulShortBytes(const Nup8u* src, int len, Nup32u* crc, const CrcDef& c) {
    const size_t n = static_cast<Nup32u>(len);
    *crc = n > 1 ? shortEngine<W / 8>(c, src, n, 0xFF, 0xFF) : oneByte<W>(c, src[0]);
    return nupStatusOk;
}

template <const CrcDef& C>
NupStatus ownCrcNoClmulLongBytes(const Nup8u* src, size_t n, Nup32u* crc) {
    *crc = ownCrcNoClmulFold<C>(src, n, 0xFF, 0xFF);
    return nupStatusOk;
}

template <const CrcDef& C>
NupStatus ownCrcNoClmulField(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    const size_t n = ownCrcFieldBytes(bitLen);
    if (n <= 16) {
        return noClmulFieldShort<C.width>(src, srcBitOffset, dst, dstBitOffset, bitLen, C);
    }
    const Nup32u c =
        ownCrcNoClmulFold<C>(src, n, ownCrcFieldKeepFirst(srcBitOffset), ownCrcFieldKeepLast(bitLen));
    ownCrcPlaceField<C.width>(dst, dstBitOffset, c);
    return nupStatusOk;
}

namespace {

// The constants of makeMatrix for 128 bits at run time, d = 8 NB: the chain
// of C_i = x C_(i-1) mod G with the register at the top of 32 bits (one bit
// step each, as in ownCrcBitStepsTop, one store), then each 16 of them cut
// into their byte planes with SSE2 (shift, mask, two packs), so that the
// chain, three dependent operations per constant, sets the pace.
template <int NB>
NUP_NOCL_INLINE void deriveMatrix(CrcMatrix<NB, 8>& k, Nup64u poly) {
    constexpr int d = 8 * NB;
    const Nup32u genTop = static_cast<Nup32u>(poly << (32 - d));
    alignas(16) Nup32u c[128];
    Nup32u r = genTop;  // x^d mod G
#pragma GCC unroll 8
    for (int i = 0; i < 128; ++i) {
        c[i] = r;
        r = (r << 1) ^ (genTop & static_cast<Nup32u>(static_cast<int32_t>(r) >> 31));
    }
    const __m128i ff = _mm_set1_epi32(0xFF);
    for (int g = 0; g < 8; ++g) {
        const __m128i* q = reinterpret_cast<const __m128i*>(c + 16 * g);
        const __m128i a0 = _mm_load_si128(q);
        const __m128i a1 = _mm_load_si128(q + 1);
        const __m128i a2 = _mm_load_si128(q + 2);
        const __m128i a3 = _mm_load_si128(q + 3);
#pragma GCC unroll 4
        for (int b = 0; b < NB; ++b) {
            const int shift = 32 - d + 8 * b;  // byte b of the constant
            const __m128i lo = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a0, shift), ff),
                                               _mm_and_si128(_mm_srli_epi32(a1, shift), ff));
            const __m128i hi = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a2, shift), ff),
                                               _mm_and_si128(_mm_srli_epi32(a3, shift), ff));
            _mm_store_si128(reinterpret_cast<__m128i*>(k.m[g][b]), _mm_packus_epi16(lo, hi));
        }
    }
}

// The generic CRC with degree d = 8 NB: the constants come from the generator
// here, for 128 bits; the message goes through in 16-byte steps. A step adds
// the register R to the top d bits of the next 16 bytes B and reduces; since
// the reduction is linear, the part of B is summed while the step before still
// runs, and only the groups of R (the top 32 bits, 16 for d <= 16) wait for it.
template <int NB>
Nup32u genericNoClmul(Nup32u reg, const Nup8u* src, size_t n, Nup64u poly) {
    constexpr int d = 8 * NB;
    CrcMatrix<NB, 8> k;
    deriveMatrix<NB>(k, poly);
    const Nup64u mask = (Nup64u{1} << d) - 1u;
    // The first r = 1..16 bytes, T: the register R becomes (R x^(8r) + T x^d) mod G,
    // that is the reduction of T + R x^(8r-d), plus R x^(8r) mod x^d when 8r < d.
    const size_t r = n - 16 * ((n - 1) / 16);
    unsigned __int128 t = r > 8 ? (static_cast<unsigned __int128>(ownCrcGatherBigEndian(src, r - 8)) << 64) |
                                      loadBigEndian(src + r - 8)
                                : ownCrcGatherBigEndian(src, r);
    Nup64u low = 0;
    if (8 * r >= static_cast<size_t>(d)) {
        t ^= static_cast<unsigned __int128>(reg) << (8 * r - d);
    } else {
        t ^= reg >> (d - 8 * r);
        low = (static_cast<Nup64u>(reg) << (8 * r)) & mask;
    }
    Nup32u c = reduceValue<NB, 8>(static_cast<Nup64u>(t >> 64), static_cast<Nup64u>(t), k.m) ^ static_cast<Nup32u>(low);
    for (const Nup8u* p = src + r; p != src + n; p += 16) {
        __m128i acc[NB];
#pragma GCC unroll 4
        for (int b = 0; b < NB; ++b) acc[b] = _mm_setzero_si128();
        addChunk<NB, 8>(acc, _mm_set_epi64x(static_cast<long long>(loadBigEndian(p)), static_cast<long long>(loadBigEndian(p + 8))), k.m);
        // R x^(128-d): R at the top of the dword that stands for bits 96..127.
        const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c << (32 - d))), _mm_cvtsi32_si128(static_cast<int>(c << (32 - d))));
        const __m128i top0 = _mm_unpacklo_epi16(top, top);
        if constexpr (NB > 2) {
            addGroup<NB>(acc, _mm_unpacklo_epi32(top0, top0), k.m[6]);
        }
        addGroup<NB>(acc, _mm_unpackhi_epi32(top0, top0), k.m[7]);
        c = sumPlanes<NB>(acc);
    }
    return c;
}

}  // namespace

Nup32u ownCrcNoClmulGeneric(Nup32u reg, const Nup8u* src, size_t n, Nup64u poly, int d) {
    switch (d) {
        case 8:
            return genericNoClmul<1>(reg, src, n, poly);
        case 16:
            return genericNoClmul<2>(reg, src, n, poly);
        case 24:
            return genericNoClmul<3>(reg, src, n, poly);
        default:
            return genericNoClmul<4>(reg, src, n, poly);
    }
}

template Nup32u ownCrcNoClmulFold<kCrc16>(const Nup8u*, size_t, Nup8u, Nup8u);
template Nup32u ownCrcNoClmulFold<kCrc24a>(const Nup8u*, size_t, Nup8u, Nup8u);
template Nup32u ownCrcNoClmulFold<kCrc24b>(const Nup8u*, size_t, Nup8u, Nup8u);
template Nup32u ownCrcNoClmulFold<kCrc24c>(const Nup8u*, size_t, Nup8u, Nup8u);
template NupStatus ownCrcNoClmulLongBytes<kCrc16>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc16>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulLongBytes<kCrc24a>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc24a>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulLongBytes<kCrc24b>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc24b>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulLongBytes<kCrc24c>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc24c>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulShortBytes<16>(const Nup8u*, int, Nup32u*, const CrcDef&);
template NupStatus ownCrcNoClmulShortBytes<24>(const Nup8u*, int, Nup32u*, const CrcDef&);
