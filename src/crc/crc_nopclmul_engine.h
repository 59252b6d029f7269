// SPDX-License-Identifier: MIT
// The constant selection of the engines without carry-less multiplication,
// inline: the reduction of a value of up to 256 bits and the short engine.
// Included by crc_nopclmul.cpp (the library's engines and the generic CRC)
// and crc_variants.cpp (the engines by CrcDef of the test and benchmark build).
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
// A value of 9 to 16 bytes in the short engine takes the same constants in
// lane order instead (CrcDef::lanePlanes, reduceLanes): one register holds
// the 16 bytes, and bit k of every byte selects at once, so eight masks
// cover 128 bits and nothing is spread (3 operations per mask instead of
// about 5 per group of 16 bits with the unpacks and their copies).
#pragma once

#include <emmintrin.h>

#include "crc/crc_load.h"
#include "crc/crc_paths.h"

#define NUP_NOCL_INLINE __attribute__((always_inline)) inline

namespace crc_nocl {

using U64Unaligned = CrcU64Unaligned;

// The reduction constants of the generic CRC, derived on each call: NB =
// ceil(w/8) byte planes for Groups groups of 16 bits. The fixed CRCs' come
// with their definition (CrcDef::planes, 256 bits, enough for the end of the
// long engine), three planes per group whatever w; the routines below take
// either, NB saying how many planes of each group they read.
template <int NB, int Groups>
struct CrcMatrix {
    alignas(16) Nup8u m[Groups][NB][16];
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

// Groups 1 to 4 of the bytes spread in h (x unpacked with itself, low or
// high half) against groups m[0..Groups-1].
template <int NB, int Groups, typename M>
NUP_NOCL_INLINE void addHalf(__m128i (&acc)[NB], __m128i h, M m) {
    const __m128i h0 = _mm_unpacklo_epi16(h, h);
    addGroup<NB>(acc, _mm_unpacklo_epi32(h0, h0), m[0]);
    if constexpr (Groups > 1) {
        addGroup<NB>(acc, _mm_unpackhi_epi32(h0, h0), m[1]);
    }
    if constexpr (Groups > 2) {
        const __m128i h1 = _mm_unpackhi_epi16(h, h);
        addGroup<NB>(acc, _mm_unpacklo_epi32(h1, h1), m[2]);
        if constexpr (Groups > 3) {
            addGroup<NB>(acc, _mm_unpackhi_epi32(h1, h1), m[3]);
        }
    }
}

// The low 16 Groups bits of x (Groups 1 to 8) against groups m[0..Groups-1]
// (m points to groups of byte planes, NB or more planes each).
template <int NB, int Groups, typename M>
NUP_NOCL_INLINE void addChunk(__m128i (&acc)[NB], __m128i x, M m) {
    addHalf<NB, (Groups < 4 ? Groups : 4)>(acc, _mm_unpacklo_epi8(x, x), m);
    if constexpr (Groups > 4) {
        addHalf<NB, Groups - 4>(acc, _mm_unpackhi_epi8(x, x), m + 4);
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
        // Planes 0 and 1 folded to 8 bytes each, side by side; likewise 2 and
        // 3 (plane 2 alone: its two halves swapped with one pshufd, which
        // needs no copy, and added, so both halves hold its sum).
        const __m128i p01 = _mm_xor_si128(_mm_unpacklo_epi64(acc[0], acc[1]), _mm_unpackhi_epi64(acc[0], acc[1]));
        __m128i p23 = _mm_setzero_si128();
        if constexpr (NB == 3) {
            p23 = _mm_xor_si128(acc[2], _mm_shuffle_epi32(acc[2], _MM_SHUFFLE(1, 0, 3, 2)));
        } else if constexpr (NB == 4) {
            p23 = _mm_xor_si128(_mm_unpacklo_epi64(acc[2], acc[3]), _mm_unpackhi_epi64(acc[2], acc[3]));
        }
        // 8 bytes to 4: the even dwords of p01 and p23 plus the odd ones,
        // planes 0, 1, 2, 3 in dwords 0 to 3 (for NB = 3 dword 3 repeats plane 2).
        const __m128 a = _mm_castsi128_ps(p01);
        const __m128 b = _mm_castsi128_ps(p23);
        __m128i q = _mm_xor_si128(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                                  _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        q = _mm_xor_si128(q, _mm_srli_epi32(q, 16));
        q = _mm_xor_si128(q, _mm_srli_epi32(q, 8));
        q = _mm_and_si128(q, _mm_set_epi32(NB == 4 ? 0xFF : 0, 0xFF, 0xFF, 0xFF));
        q = _mm_packs_epi32(q, q);
        q = _mm_packus_epi16(q, q);
        return static_cast<Nup32u>(_mm_cvtsi128_si32(q));
    }
}

// V x^w mod G for the value V = hi x^64 + lo of up to 16 Groups bits (Groups 1 to 8).
template <int NB, int Groups, typename M>
NUP_NOCL_INLINE Nup32u reduceValue(Nup64u hi, Nup64u lo, M m) {
    __m128i acc[NB];
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b) acc[b] = _mm_setzero_si128();
    const __m128i x = Groups > 4 ? _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo))
                                 : _mm_cvtsi64_si128(static_cast<long long>(lo));
    addChunk<NB, Groups>(acc, x, m);
    return sumPlanes<NB>(acc);
}

// The same for T words, u[0] least significant (T = 3 or 4).
template <int NB, int T, typename M>
NUP_NOCL_INLINE Nup32u reduceWords(const Nup64u (&u)[T], M m) {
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

NUP_NOCL_INLINE Nup64u loadBigEndian(const Nup8u* p) { return __builtin_bswap64(*reinterpret_cast<const U64Unaligned*>(p)); }

NUP_NOCL_INLINE Nup64u clearOf(Nup8u keep) { return static_cast<Nup64u>(keep ^ 0xFFu); }

// V x^w mod G for the 128-bit V held in x in lane order (CrcLanePlanes: two
// little-endian words, lane i byte 7 - i of V below lane 8, byte 23 - i from
// there). Every lane is one byte of V, so bit k of all 16 bytes selects at
// once: moved to the sign (k = 7 first, then one byte add doubles every
// lane), a compare with zero makes the mask, and an AND with each plane of
// m[k] selects the constants. Eight masks cover the 128 bits with no spread
// of the value over the lanes (addChunk's unpacks and their copies): three
// operations per mask and two per plane.
template <int NB>
NUP_NOCL_INLINE Nup32u reduceLanes(__m128i x, const CrcLanePlanes& p) {
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[NB];
#pragma GCC unroll 4
    for (int b = 0; b < NB; ++b) acc[b] = zero;
#pragma GCC unroll 8
    for (int k = 7; k >= 0; --k) {
        const __m128i sel = _mm_cmpgt_epi8(zero, x);
#pragma GCC unroll 4
        for (int b = 0; b < NB; ++b) {
            acc[b] = _mm_xor_si128(acc[b], _mm_and_si128(sel, loadConst(p.m[k][b])));
        }
        if (k > 0) {
            x = _mm_add_epi8(x, x);
        }
    }
    return sumPlanes<NB>(acc);
}

// The n bytes (1 <= n <= 16) as one number, reduced with 2 or 4 groups of 16
// bits up to 8 bytes, in lane order from 9 bytes on. There the register is
// two little-endian 8-byte loads that stay inside the message: the last
// eight bytes (lanes 0 to 7), and the first eight moved up by 16 - n bytes,
// which drops those the last eight hold too and puts byte n - 9 in lane 15
// whatever n (lanes 8 to 15). No byte swap: the lane order is the table's.
// NB = w/8 byte planes of the constants of c.
template <int NB>
NUP_NOCL_INLINE Nup32u shortEngine(const CrcDef& c, const Nup8u* src, size_t n, Nup8u keepFirst, Nup8u keepLast) {
    const Nup64u clearLast = clearOf(keepLast);
    if (n > 8) {
        const Nup64u head = *reinterpret_cast<const U64Unaligned*>(src) & ~clearOf(keepFirst);
        __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + n - 8));
        lo = _mm_andnot_si128(_mm_cvtsi64_si128(static_cast<long long>(clearLast << 56)), lo);
        // 8 (16 - n) is below 64 and congruent to -8n modulo 64, the shift's own count.
        const __m128i hi = _mm_cvtsi64_si128(static_cast<long long>(head << ((0u - 8 * n) & 63)));
        return reduceLanes<NB>(_mm_unpacklo_epi64(lo, hi), c.lanePlanes);
    }
    const auto* m = c.planes.m;
    const Nup64u lo = ownCrcGatherBigEndian(src, n) & ~(clearOf(keepFirst) << (8 * (n - 1))) & ~clearLast;
    if (n > 4) {
        return reduceValue<NB, 4>(0, lo, m);
    }
    return reduceValue<NB, 2>(0, lo, m);
}

}  // namespace crc_nocl
