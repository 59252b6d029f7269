// SPDX-License-Identifier: MIT
// The CRC engines without carry-less multiplication: SSE2 and plain 64-bit
// integer code, no table indexed by the message, no multiplication at all.
//
// Notation as in crc_pclmul_engine.h: M is the message read as a polynomial, w the
// width and G the generator; the CRC is M x^w mod G.
//
// Reduction of a value V of up to 256 bits (the short engine, the end of the
// long one, every step of the generic CRC). V x^w mod G is linear in the bits
// of V: it is the XOR of C_i = x^(i+w) mod G over the set bits i of V. The C_i
// are constants (w bits each), stored as byte planes: for the 16 bits
// 16g..16g+15 of V, plane b of group g holds byte b of C_16g ... C_16g+15.
// The two bytes of V that hold those bits are spread over the 16 byte lanes
// (lane l gets bit l of the group after an AND with 1, 2, ..., 128, 1, ...,
// 128), a byte compare turns each lane into all ones or zero, and an AND with
// each plane selects the constants, which are XORed up; the bytes of each
// plane's sum are then XORed together. That is 2 + 2 w/8 SSE2 operations per
// 16 bits of V, all independent but the final sums: about 70 operations for
// 128 bits of a 24-bit CRC where the bit-serial path needs 128 dependent
// steps. No multiplier is involved, which matters on the in-order Atom cores
// of the target class, where a 64-bit multiplication takes about 12 cycles
// (and a double shift, shrd, about 9).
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
#include "crc/crc_paths.h"

namespace {

using U64Unaligned = CrcU64Unaligned;
using U32Unaligned = CrcU32Unaligned;

#define NUP_NOCL_INLINE __attribute__((always_inline)) inline

// The reduction constants: NB = ceil(w/8) byte planes for Groups groups of 16 bits.
template <int NB, int Groups>
struct CrcMatrix {
    alignas(16) Nup8u m[Groups][NB][16];
};

// C_i = x^(i+w) mod G for i < 16 Groups, in byte planes; gen's bits above w are ignored.
template <int NB, int Groups>
constexpr CrcMatrix<NB, Groups> makeMatrix(Nup64u gen, int w) {
    CrcMatrix<NB, Groups> t{};
    const Nup64u mask = (Nup64u{1} << w) - 1u;
    const Nup64u low = gen & mask;
    Nup64u c = low;
    for (int i = 0; i < 16 * Groups; ++i) {
        for (int b = 0; b < NB; ++b) {
            t.m[i / 16][b][i % 16] = static_cast<Nup8u>(c >> (8 * b));
        }
        c = ((c << 1) & mask) ^ (((c >> (w - 1)) & 1u) != 0 ? low : 0u);
    }
    return t;
}

// The fixed CRCs' constants: 256 bits, enough for the end of the long engine.
template <const CrcDef& C>
struct FixedMatrix {
    static constexpr CrcMatrix<C.width / 8, 16> value = makeMatrix<C.width / 8, 16>(C.gen, C.width);
};

NUP_NOCL_INLINE __m128i loadConst(const Nup8u* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// The 16 bits of group g spread over the lanes (see top): selects and adds the constants.
template <int NB>
NUP_NOCL_INLINE void addGroup(__m128i (&acc)[NB], __m128i spread, const Nup8u (*plane)[16]) {
    const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i sel = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b) {
        acc[b] = _mm_xor_si128(acc[b], _mm_and_si128(sel, loadConst(plane[b])));
    }
}

// The low 16 Groups bits of x (Groups 1 to 8) against groups m[0..Groups-1].
template <int NB, int Groups>
NUP_NOCL_INLINE void addChunk(__m128i (&acc)[NB], __m128i x, const Nup8u (*m)[NB][16]) {
    const __m128i a = _mm_unpacklo_epi8(x, x);
    const __m128i a0 = _mm_unpacklo_epi16(a, a);
    addGroup<NB>(acc, _mm_unpacklo_epi32(a0, a0), m[0]);
    if constexpr (Groups > 1) {
        addGroup<NB>(acc, _mm_unpackhi_epi32(a0, a0), m[1]);
    }
    if constexpr (Groups > 2) {
        const __m128i a1 = _mm_unpackhi_epi16(a, a);
        addGroup<NB>(acc, _mm_unpacklo_epi32(a1, a1), m[2]);
        if constexpr (Groups > 3) {
            addGroup<NB>(acc, _mm_unpackhi_epi32(a1, a1), m[3]);
        }
    }
    if constexpr (Groups > 4) {
        const __m128i b = _mm_unpackhi_epi8(x, x);
        const __m128i b0 = _mm_unpacklo_epi16(b, b);
        addGroup<NB>(acc, _mm_unpacklo_epi32(b0, b0), m[4]);
        if constexpr (Groups > 5) {
            addGroup<NB>(acc, _mm_unpackhi_epi32(b0, b0), m[5]);
        }
        if constexpr (Groups > 6) {
            const __m128i b1 = _mm_unpackhi_epi16(b, b);
            addGroup<NB>(acc, _mm_unpacklo_epi32(b1, b1), m[6]);
            if constexpr (Groups > 7) {
                addGroup<NB>(acc, _mm_unpackhi_epi32(b1, b1), m[7]);
            }
        }
    }
}

// Byte b of the result is the XOR of the 16 bytes of acc[b].
template <int NB>
NUP_NOCL_INLINE Nup32u sumPlanes(const __m128i (&acc)[NB]) {
    if constexpr (NB == 1) {
        __m128i s = _mm_xor_si128(acc[0], _mm_srli_si128(acc[0], 8));
        s = _mm_xor_si128(s, _mm_srli_epi64(s, 32));
        s = _mm_xor_si128(s, _mm_srli_epi64(s, 16));
        s = _mm_xor_si128(s, _mm_srli_epi64(s, 8));
        return static_cast<Nup32u>(_mm_cvtsi128_si32(s)) & 0xFFu;
    } else {
        // Planes 0 and 1 folded to 8 bytes each, side by side; likewise 2 and 3.
        __m128i p01 = _mm_xor_si128(_mm_unpacklo_epi64(acc[0], acc[1]), _mm_unpackhi_epi64(acc[0], acc[1]));
        __m128i p23 = _mm_setzero_si128();
        if constexpr (NB == 3) {
            p23 = _mm_move_epi64(_mm_xor_si128(acc[2], _mm_srli_si128(acc[2], 8)));
        } else if constexpr (NB == 4) {
            p23 = _mm_xor_si128(_mm_unpacklo_epi64(acc[2], acc[3]), _mm_unpackhi_epi64(acc[2], acc[3]));
        }
        p01 = _mm_xor_si128(p01, _mm_srli_epi64(p01, 32));
        p23 = _mm_xor_si128(p23, _mm_srli_epi64(p23, 32));
        // Dwords 0 and 2 of each: planes 0, 1, 2, 3 in dwords 0 to 3.
        __m128i q = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
        q = _mm_xor_si128(q, _mm_srli_epi32(q, 16));
        q = _mm_xor_si128(q, _mm_srli_epi32(q, 8));
        q = _mm_and_si128(q, _mm_set1_epi32(0xFF));
        q = _mm_packs_epi32(q, q);
        q = _mm_packus_epi16(q, q);
        return static_cast<Nup32u>(_mm_cvtsi128_si32(q));
    }
}

// V x^w mod G for the value V = hi x^64 + lo of up to 16 Groups bits (Groups 1 to 8).
template <int NB, int Groups>
NUP_NOCL_INLINE Nup32u reduceValue(Nup64u hi, Nup64u lo, const Nup8u (*m)[NB][16]) {
    __m128i acc[NB];
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b) acc[b] = _mm_setzero_si128();
    const __m128i x = Groups > 4 ? _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo))
                                 : _mm_cvtsi64_si128(static_cast<long long>(lo));
    addChunk<NB, Groups>(acc, x, m);
    return sumPlanes<NB>(acc);
}

// The same for T words, u[0] least significant (T = 3 or 4).
template <int NB, int T>
NUP_NOCL_INLINE Nup32u reduceWords(const Nup64u (&u)[T], const Nup8u (*m)[NB][16]) {
    __m128i acc[NB];
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b) acc[b] = _mm_setzero_si128();
    addChunk<NB, 8>(acc, _mm_set_epi64x(static_cast<long long>(u[1]), static_cast<long long>(u[0])), m);
    if constexpr (T == 3) {
        addChunk<NB, 4>(acc, _mm_cvtsi64_si128(static_cast<long long>(u[2])), m + 8);
    } else {
        addChunk<NB, 8>(acc, _mm_set_epi64x(static_cast<long long>(u[3]), static_cast<long long>(u[2])), m + 8);
    }
    return sumPlanes<NB>(acc);
}

// The last words of the long engine, u0 least significant (u3 unused for T = 3):
// one copy per CRC, shared by every way into it.
template <const CrcDef& C>
__attribute__((noinline)) Nup32u reduceTail(Nup64u u0, Nup64u u1, Nup64u u2, Nup64u u3) {
    constexpr int T = (C.sparse.degree + 63) / 64;
    if constexpr (T == 3) {
        const Nup64u u[3] = {u0, u1, u2};
        return reduceWords<C.width / 8, 3>(u, FixedMatrix<C>::value.m);
    } else {
        const Nup64u u[4] = {u0, u1, u2, u3};
        return reduceWords<C.width / 8, 4>(u, FixedMatrix<C>::value.m);
    }
}

NUP_NOCL_INLINE Nup64u loadBigEndian(const Nup8u* p) { return __builtin_bswap64(*reinterpret_cast<const U64Unaligned*>(p)); }


NUP_NOCL_INLINE Nup64u clearOf(Nup8u keep) { return static_cast<Nup64u>(keep ^ 0xFFu); }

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
    return reduceTail<C>(u[0], u[1], u[2], T > 3 ? u[T - 1] : 0);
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
        return reduceTail<C>(u[0], u[1], u[2], T > 3 ? u[T - 1] : 0);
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

// The n bytes (1 <= n <= 16) as one number, reduced with 2, 4 or 8 groups of
// 16 bits. From 9 bytes on, the high word is the 8-byte load at src moved
// down by 16 - n bytes (it stays inside the message), the low word the last
// eight bytes.
template <const CrcDef& C>
NUP_NOCL_INLINE Nup32u shortEngine(const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    constexpr int NB = C.width / 8;
    const auto* m = FixedMatrix<C>::value.m;
    const Nup64u clearLast = clearOf(keepLast);
    if (n > 8) {
        const Nup64u head = loadBigEndian(src) & ~(clearOf(keepFirst) << 56);
        const Nup64u lo = loadBigEndian(src + n - 8) & ~clearLast;
        return reduceValue<NB, 8>(head >> (8 * (16 - n)), lo, m);
    }
    const Nup64u lo = ownCrcGatherBigEndian(src, n) & ~(clearOf(keepFirst) << (8 * (n - 1))) & ~clearLast;
    if (n > 4) {
        return reduceValue<NB, 4>(0, lo, m);
    }
    return reduceValue<NB, 2>(0, lo, m);
}

}  // namespace

template <const CrcDef& C>
Nup32u ownCrcNoClmulShort(const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return shortEngine<C>(src, n, keepFirst, keepLast);
}

template <const CrcDef& C>
NupStatus ownCrcNoClmulShortBytes(const Nup8u* src, size_t n, Nup32u* crc) {
    *crc = n > 1 ? shortEngine<C>(src, n, 0xFF, 0xFF) : ownCrcOneByte<C>(src[0]);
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
    const Nup8u keepFirst = ownCrcFieldKeepFirst(srcBitOffset);
    const Nup8u keepLast = ownCrcFieldKeepLast(bitLen);
    const Nup32u c = n == 1    ? ownCrcOneByte<C>(static_cast<Nup8u>(src[0] & keepFirst & keepLast))
                     : n <= 16 ? shortEngine<C>(src, n, keepFirst, keepLast)
                               : ownCrcNoClmulFold<C>(src, n, keepFirst, keepLast);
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
template Nup32u ownCrcNoClmulShort<kCrc16>(const Nup8u*, size_t, Nup8u, Nup8u);
template Nup32u ownCrcNoClmulShort<kCrc24a>(const Nup8u*, size_t, Nup8u, Nup8u);
template Nup32u ownCrcNoClmulShort<kCrc24b>(const Nup8u*, size_t, Nup8u, Nup8u);
template Nup32u ownCrcNoClmulShort<kCrc24c>(const Nup8u*, size_t, Nup8u, Nup8u);
template NupStatus ownCrcNoClmulShortBytes<kCrc16>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulLongBytes<kCrc16>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc16>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulShortBytes<kCrc24a>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulLongBytes<kCrc24a>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc24a>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulShortBytes<kCrc24b>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulLongBytes<kCrc24b>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc24b>(const Nup8u*, int, Nup8u*, int, int);
template NupStatus ownCrcNoClmulShortBytes<kCrc24c>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulLongBytes<kCrc24c>(const Nup8u*, size_t, Nup32u*);
template NupStatus ownCrcNoClmulField<kCrc24c>(const Nup8u*, int, Nup8u*, int, int);
