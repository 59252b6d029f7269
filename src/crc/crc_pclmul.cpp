// SPDX-License-Identifier: MIT
// Folding path and short path: carry-less multiplication. Every function here
// carries the pclmul target and runs only after the feature query said yes.
//
// Notation: M is the message as a polynomial, w the CRC width, G the generator
// and G' = G x^(32-w), of degree 32. Since M x^32 mod G' = (M x^w mod G) x^(32-w),
// the remainder modulo G' is the CRC at the top of 32 bits: every step below
// keeps its value congruent modulo G', and the very last one shifts right by
// 32 - w. Writing x^(k-32+w) = c + qG with c = x^(k-32+w) mod G and multiplying
// by x^(32-w) shows that c x^(32-w), a 32-bit number, is congruent to x^k
// modulo G'. Hence the constants of crc_defs.h:
//   K1 = (x^(96+w) mod G) x^(32-w)  ≡ x^128      K2 = (x^(160+w) mod G) x^(32-w) ≡ x^192
//   K3 = (x^(64+w) mod G) x^(32-w)  ≡ x^96       K4 = (x^(32+w) mod G) x^(32-w)  ≡ x^64
// and, for the lanes, fold[j] ≡ {x^D, x^(D+64)} with D = 128 (j+1); fold[0] = {K1, K2}.
//
// Blocks of 16 bytes are read as 128-bit numbers, first byte most significant
// (an unaligned load, then a byte reversal).
//
// Fold by D bits: a 128-bit A = A.hi x^64 + A.lo standing for the message read
// so far becomes A x^D + B when the block B lies D bits further on, and
// A x^D = A.lo x^D + A.hi x^(D+64) ≡ clmul(A.lo, x^D) + clmul(A.hi, x^(D+64)):
// two products of at most 96 bits, so the sum stays within 128 bits.
//
// Lanes: with L lanes, lane j starts with block j and takes blocks j + L,
// j + 2L, ...; each step folds every lane by D = 128 L bits and adds its next
// block. The L chains do not depend on each other, so their products overlap in
// the multiplier instead of each waiting for the one before. When fewer than L
// whole blocks remain, K of them, lanes 0 to K-1 take one more step each. The
// message so far is then the sum of the lanes, each multiplied by x^128 once
// per block that follows its last block: (K-1-j) mod L blocks for lane j, so
// every lane is folded once by fold[that - 1] (or not at all) and the sum
// continues to the tail. A message of fewer than L whole blocks folds each
// block straight to the end the same way. Either way every block but the last
// costs one fold, as in the single chain, but the folds no longer wait in line.
//
// Tail: the last r bytes (1 to 16; a message that ends on a block boundary
// keeps its last whole block for this step) come from the one 16-byte load that
// ends at the last byte, with the bytes in front of them masked off. A x^(8r)
// plus the tail is X0 x^128 + X1 with X0 = A >> 8(16-r) and X1 = (A << 8r) plus
// the tail (byte shuffles taken from a sliding window); folding X0 by 128 bits
// onto X1 gives the 128-bit T that the reduction takes.
//
// Reduction of T to T x^32 mod G':
//   V = clmul(T.hi, K3) + T.lo x^32          ≡ T x^32, at most 96 bits
//   U = clmul(V >> 64, K4) + (V mod x^64)     ≡ T x^32, at most 64 bits
//   q = clmul(U >> 32, mu) >> 32 with mu = floor(x^(32+w) / G) = floor(x^64 / G');
//   for U below x^64 that is exactly floor(U / G') (Barrett), so the low
//   32 bits of U + clmul(q, G') are the remainder.
#include <emmintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>

#include "crc/crc_paths.h"

namespace {

typedef Nup64u U64Unaligned __attribute__((may_alias, aligned(1)));
typedef Nup32u U32Unaligned __attribute__((may_alias, aligned(1)));

alignas(16) const Nup8u kReverse[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// At offset 16 - r: the shuffle that moves a register r bytes up (zeros below).
// At offset 32 - r: the shuffle that moves it 16 - r bytes down (zeros above).
alignas(16) const Nup8u kShiftWindow[48] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// At offset 16 - r: keeps the low r bytes of a register.
alignas(16) const Nup8u kKeepWindow[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

NUP_CLMUL_TARGET inline __m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
NUP_CLMUL_TARGET inline __m128i loadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

NUP_CLMUL_TARGET inline __m128i loadBlock(const Nup8u* p, __m128i rev) { return _mm_shuffle_epi8(loadU(p), rev); }

// a x^D for the constant pair k = {x^D, x^(D+64)}.
NUP_CLMUL_TARGET inline __m128i fold(__m128i a, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

NUP_CLMUL_TARGET inline Nup32u reduce(const CrcDef& crc, __m128i t) {
    const __m128i k34 = load(crc.reduce);
    const __m128i bar = load(crc.barrett);
    const __m128i v = _mm_xor_si128(_mm_clmulepi64_si128(t, k34, 0x01), _mm_slli_si128(_mm_move_epi64(t), 4));
    __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(v, k34, 0x11), _mm_move_epi64(v));
    const __m128i q = _mm_srli_si128(_mm_clmulepi64_si128(_mm_srli_si128(u, 4), bar, 0x00), 4);
    u = _mm_xor_si128(u, _mm_clmulepi64_si128(q, bar, 0x10));
    return static_cast<Nup32u>(_mm_cvtsi128_si32(u)) >> (32 - crc.width);
}

// A register whose byte 0 clears the bits that keep does not keep.
NUP_CLMUL_TARGET inline __m128i edgeClear(Nup8u keep) { return _mm_cvtsi32_si128(keep ^ 0xFF); }

// The end of the lane loop: k more whole blocks (0 <= K < L) go to lanes 0 to
// K-1, one step each, and the lanes are summed, each folded by the number of
// blocks that follow its last one: lane j by (K-1-j) mod L.
template <int L, int K>
NUP_CLMUL_TARGET inline __m128i finishLanes(__m128i (&lane)[L], const Nup8u* p, __m128i rev, __m128i kStep,
                                            const CrcDef& crc) {
#pragma GCC unroll 8
    for (int j = 0; j < K; ++j) {
        lane[j] = _mm_xor_si128(fold(lane[j], kStep), loadBlock(p + 16 * j, rev));
    }
    __m128i a = lane[(K + L - 1) % L];
#pragma GCC unroll 8
    for (int j = 0; j < L; ++j) {
        const int blocksAfter = (K + 2 * L - 1 - j) % L;
        if (blocksAfter != 0) {
            a = _mm_xor_si128(a, fold(lane[j], load(crc.fold[blocksAfter - 1])));
        }
    }
    return a;
}

// Fewer than L whole blocks in all (1 <= B < L): each is folded straight to
// the end, block i by B-1-i blocks, and all are summed.
template <int B>
NUP_CLMUL_TARGET inline __m128i foldFew(__m128i first, const Nup8u* p, __m128i rev, const CrcDef& crc) {
    if constexpr (B == 1) {
        return first;
    } else {
        __m128i a = _mm_xor_si128(loadBlock(p + 16 * (B - 2), rev), fold(first, load(crc.fold[B - 2])));
#pragma GCC unroll 8
        for (int i = 1; i < B - 1; ++i) {
            a = _mm_xor_si128(a, fold(loadBlock(p + 16 * (i - 1), rev), load(crc.fold[B - 2 - i])));
        }
        return a;
    }
}

// Run-time count to compile-time count: the merges above are straight-line code.
template <int L, int K = 0>
NUP_CLMUL_TARGET inline __m128i finishLanesFor(size_t k, __m128i (&lane)[L], const Nup8u* p, __m128i rev,
                                               __m128i kStep, const CrcDef& crc) {
    if constexpr (K + 1 < L) {
        if (k != K) {
            return finishLanesFor<L, K + 1>(k, lane, p, rev, kStep, crc);
        }
    }
    return finishLanes<L, K>(lane, p, rev, kStep, crc);
}

template <int L, int B = 1>
NUP_CLMUL_TARGET inline __m128i foldFewFor(size_t b, __m128i first, const Nup8u* p, __m128i rev, const CrcDef& crc) {
    if constexpr (B + 1 < L) {
        if (b != B) {
            return foldFewFor<L, B + 1>(b, first, p, rev, crc);
        }
    }
    return foldFew<B>(first, p, rev, crc);
}

// The folding path with L lanes (L = 1: the plain chain of 16-byte folds).
// The message is its whole blocks but the last 1 to 16 bytes ("body", at
// least one block since n > 16), then those bytes as the tail.
template <int L>
NUP_CLMUL_TARGET inline Nup32u foldEngine(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst,
                                          Nup8u keepLast) {
    const __m128i rev = load(kReverse);
    const size_t body = (n - 1) / 16;
    const size_t r = n - 16 * body;
    const __m128i first = _mm_shuffle_epi8(_mm_andnot_si128(edgeClear(keepFirst), loadU(src)), rev);
    const __m128i k12 = load(crc.fold[0]);
    __m128i a;
    if constexpr (L == 1) {
        a = first;
        for (size_t i = 1; i < body; ++i) {
            a = _mm_xor_si128(fold(a, k12), loadBlock(src + 16 * i, rev));
        }
    } else if (body < static_cast<size_t>(L)) {
        a = foldFewFor<L>(body, first, src + 16, rev, crc);
    } else {
        __m128i lane[L];
        lane[0] = first;
#pragma GCC unroll 8
        for (int j = 1; j < L; ++j) {
            lane[j] = loadBlock(src + 16 * j, rev);
        }
        const Nup8u* p = src + 16 * L;
        size_t left = body - L;
        const __m128i kStep = load(crc.fold[L - 1]);
        for (; left >= static_cast<size_t>(L); left -= L, p += 16 * L) {
#pragma GCC unroll 8
            for (int j = 0; j < L; ++j) {
                lane[j] = _mm_xor_si128(fold(lane[j], kStep), loadBlock(p + 16 * j, rev));
            }
        }
        a = finishLanesFor<L>(left, lane, p, rev, kStep, crc);
    }

    __m128i tail = _mm_shuffle_epi8(loadU(src + n - 16), rev);
    tail = _mm_and_si128(tail, loadU(kKeepWindow + 16 - r));
    tail = _mm_andnot_si128(edgeClear(keepLast), tail);
    const __m128i x0 = _mm_shuffle_epi8(a, loadU(kShiftWindow + 32 - r));
    const __m128i x1 = _mm_xor_si128(_mm_shuffle_epi8(a, loadU(kShiftWindow + 16 - r)), tail);
    return reduce(crc, _mm_xor_si128(fold(x0, k12), x1));
}

// Big-endian number of the k bytes at p (1 <= k <= 8), reading only them:
// two overlapping loads, or three single bytes below four.
inline Nup64u gatherBigEndian(const Nup8u* p, size_t k) {
    if (k >= 4) {
        const Nup64u head = __builtin_bswap32(*reinterpret_cast<const U32Unaligned*>(p));
        const Nup64u end = __builtin_bswap32(*reinterpret_cast<const U32Unaligned*>(p + k - 4));
        return (head << (8 * (k - 4))) | end;
    }
    return (static_cast<Nup64u>(p[0]) << (8 * (k - 1))) | (static_cast<Nup64u>(p[k / 2]) << (8 * (k - 1 - k / 2))) |
           p[k - 1];
}

}  // namespace

// Four lanes keep the multiplier busy on the cores this build targets: eight
// run no faster in the long loop and spill registers in the merge (SSE has
// sixteen), which costs at a few hundred bytes.
Nup32u ownCrcFold(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return foldEngine<4>(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcFold1(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return foldEngine<1>(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcFold4(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return ownCrcFold(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcFold8(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    return foldEngine<8>(crc, src, n, keepFirst, keepLast);
}

Nup32u ownCrcShort(const CrcDef& crc, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    Nup64u hi = 0;
    Nup64u lo;
    if (n > 8) {
        hi = gatherBigEndian(src, n - 8);
        lo = __builtin_bswap64(*reinterpret_cast<const U64Unaligned*>(src + n - 8));
        hi &= ~(static_cast<Nup64u>(keepFirst ^ 0xFF) << (8 * (n - 9)));
    } else {
        lo = gatherBigEndian(src, n);
        lo &= ~(static_cast<Nup64u>(keepFirst ^ 0xFF) << (8 * (n - 1)));
    }
    lo &= ~static_cast<Nup64u>(keepLast ^ 0xFF);
    return reduce(crc, _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
}

Nup32u ownCrcReduce128(const CrcDef& crc, Nup64u hi, Nup64u lo) {
    return reduce(crc, _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
}
