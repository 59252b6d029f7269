// SPDX-License-Identifier: MIT
// Vector arithmetic of the detector kernels.
//
// Every kernel is written in these operations only, so that its results are
// fixed lane for lane: where a sum wraps, where a value saturates, how a float
// is truncated and in which order the reciprocal is refined. Each operation is
// a thin inline wrapper over one or a few SSE2/SSSE3 instructions whose lane
// behaviour is the stated one; the one-line contract above each function is
// what the tests check against plain arithmetic.
//
// Vec128: 16 bytes, viewed as 16 x 8-bit, 8 x int16, 4 x int32 or 4 x float
// lanes, lane 0 at the lowest address. Four Nup16sc samples fill one Vec128:
// sample s has its real part in int16 lane 2s, its imaginary part in 2s+1.
// Vec256: two Vec128 halves (the target class has no 256-bit registers); half 0
// holds lanes 0-3, half 1 lanes 4-7, and every 8-lane operation is the 4-lane
// one applied to each half.
//
// Notation: sat16(x) clamps to [-32768, 32767]; "wrapping" means modulo 2^16
// or 2^32, read back as signed.
#pragma once

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>

struct Vec128 {
    __m128i m;
};

struct Vec256 {
    Vec128 h[2];
};

namespace vec_detail {

typedef int32_t I32Unaligned __attribute__((may_alias, aligned(1)));
typedef int64_t I64Unaligned __attribute__((may_alias, aligned(1)));
typedef double F64Unaligned __attribute__((may_alias, aligned(1)));

inline __m128 asF(Vec128 v) { return _mm_castsi128_ps(v.m); }
inline Vec128 fromF(__m128 f) { return Vec128{_mm_castps_si128(f)}; }

// Byte mask for pshufb that moves 16-bit lanes as a 2-bit-per-lane selector
// does within one half (base 0: lanes 0-3, base 4: lanes 4-7); the other half
// stays in place.
inline __m128i permuteMask(int sel, int base) {
    char b[16];
    for (int k = 0; k < 8; ++k) {
        int src = k;
        if (k >= base && k < base + 4) {
            src = base + ((sel >> (2 * (k - base))) & 3);
        }
        b[2 * k] = static_cast<char>(2 * src);
        b[2 * k + 1] = static_cast<char>(2 * src + 1);
    }
    return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                         b[12], b[13], b[14], b[15]);
}

}  // namespace vec_detail

// ---------------------------------------------------------------------------
// Construction, access and movement

// byte j = bj (first argument in byte 0); each argument's low 8 bits are used.
inline Vec128 vSetBytes(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7, int b8,
                        int b9, int b10, int b11, int b12, int b13, int b14, int b15) {
    return Vec128{_mm_setr_epi8(
        static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
        static_cast<char>(b4), static_cast<char>(b5), static_cast<char>(b6), static_cast<char>(b7),
        static_cast<char>(b8), static_cast<char>(b9), static_cast<char>(b10),
        static_cast<char>(b11), static_cast<char>(b12), static_cast<char>(b13),
        static_cast<char>(b14), static_cast<char>(b15))};
}

// int16 lane j = wj (first argument in lane 0); each argument's low 16 bits are used.
inline Vec128 vSetI16(int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7) {
    return Vec128{_mm_setr_epi16(static_cast<short>(w0), static_cast<short>(w1),
                                 static_cast<short>(w2), static_cast<short>(w3),
                                 static_cast<short>(w4), static_cast<short>(w5),
                                 static_cast<short>(w6), static_cast<short>(w7))};
}

// every int32 lane = x.
inline Vec128 vSplatI32(int32_t x) { return Vec128{_mm_set1_epi32(x)}; }

// every float lane = x.
inline Vec128 vSplatF(float x) { return vec_detail::fromF(_mm_set1_ps(x)); }

// all 128 bits zero.
inline Vec128 vZero() { return Vec128{_mm_setzero_si128()}; }

// all 128 bits zero (the float view of vZero; identical bits).
inline Vec128 vZeroF() { return vec_detail::fromF(_mm_setzero_ps()); }

// the 16 bytes at p; any alignment.
inline Vec128 vLoad(const void* p) {
    return Vec128{_mm_loadu_si128(static_cast<const __m128i*>(p))};
}

// the first n 32-bit elements at p (n = 0 to 4) in lanes 0 to n-1, zero above;
// reads exactly 4n bytes, any alignment.
inline Vec128 vLoadPartial(const void* p, int n) {
    const auto* q = static_cast<const char*>(p);
    switch (n) {
        case 1:
            return Vec128{_mm_cvtsi32_si128(*reinterpret_cast<const vec_detail::I32Unaligned*>(q))};
        case 2:
            return Vec128{_mm_cvtsi64_si128(*reinterpret_cast<const vec_detail::I64Unaligned*>(q))};
        case 3:
            return Vec128{_mm_unpacklo_epi64(
                _mm_cvtsi64_si128(*reinterpret_cast<const vec_detail::I64Unaligned*>(q)),
                _mm_cvtsi32_si128(*reinterpret_cast<const vec_detail::I32Unaligned*>(q + 8)))};
        case 4:
            return vLoad(p);
        default:
            return vZero();
    }
}

// writes the 16 bytes of v at p; any alignment.
inline void vStore(void* p, Vec128 v) { _mm_storeu_si128(static_cast<__m128i*>(p), v.m); }

// int32 lane (j & 3) of v.
inline int32_t vLaneI32(Vec128 v, int j) {
    switch (j & 3) {
        case 0: return _mm_cvtsi128_si32(v.m);
        case 1: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v.m, 0x55));
        case 2: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v.m, 0xAA));
        default: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v.m, 0xFF));
    }
}

// writes int32 lane (j & 3) of v as 4 bytes at p; any alignment.
inline void vStoreLaneI32(void* p, Vec128 v, int j) {
    *reinterpret_cast<vec_detail::I32Unaligned*>(p) = vLaneI32(v, j);
}

// writes int32 lane j of v as 4 bytes at p + 16 j bytes (j = 0 to 3); any
// alignment.
inline void vStoreLanesStep16(void* p, Vec128 v) {
    // One shuffle and one 4-byte store per lane beat the alternatives
    // (moving 64-bit halves to general registers, or a 16-byte store to the
    // stack and reloading it) on the processors this library targets.
    auto* q = static_cast<char*>(p);
    *reinterpret_cast<vec_detail::I32Unaligned*>(q) = _mm_cvtsi128_si32(v.m);
    *reinterpret_cast<vec_detail::I32Unaligned*>(q + 16) = _mm_cvtsi128_si32(_mm_shuffle_epi32(v.m, 0x55));
    *reinterpret_cast<vec_detail::I32Unaligned*>(q + 32) = _mm_cvtsi128_si32(_mm_shuffle_epi32(v.m, 0xAA));
    *reinterpret_cast<vec_detail::I32Unaligned*>(q + 48) = _mm_cvtsi128_si32(_mm_shuffle_epi32(v.m, 0xFF));
}

// writes the low 8 bytes of v at p; any alignment.
inline void vStoreLo64(void* p, Vec128 v) { _mm_storel_epi64(static_cast<__m128i*>(p), v.m); }

// writes the high 8 bytes of v at p; any alignment.
inline void vStoreHi64(void* p, Vec128 v) {
    // As _mm_storeh_pd, through a double type of alignment 1 (the intrinsic
    // itself writes through an aligned double pointer).
    *static_cast<vec_detail::F64Unaligned*>(p) = reinterpret_cast<__v2df>(_mm_castsi128_pd(v.m))[1];
}

// a and b hold four samples each of two symbols, packed as int16 lanes
// re0 re1 re2 re3 im0 im1 im2 im3; writes sample s of a followed by sample s
// of b, 8 bytes, at p + 16 s bytes (s = 0 to 3); any alignment.
inline void vStorePairsStep16(void* p, Vec128 a, Vec128 b) {
    auto* q = static_cast<char*>(p);
    const __m128i re = _mm_unpacklo_epi16(a.m, b.m);  // ar0 br0 ar1 br1 ...
    const __m128i im = _mm_unpackhi_epi16(a.m, b.m);  // ai0 bi0 ai1 bi1 ...
    const Vec128 s01{_mm_unpacklo_epi16(re, im)};
    const Vec128 s23{_mm_unpackhi_epi16(re, im)};
    vStoreLo64(q, s01);
    vStoreHi64(q + 16, s01);
    vStoreLo64(q + 32, s23);
    vStoreHi64(q + 48, s23);
}

// a and b hold four samples each of two symbols, sample s in int32 lane s
// (as the 16-bit interleaves leave them); writes sample s of a followed by
// sample s of b, 8 bytes, at p + 16 s bytes (s = 0 to 3); any alignment.
inline void vStoreSamplePairsStep16(void* p, Vec128 a, Vec128 b) {
    auto* q = static_cast<char*>(p);
    const Vec128 s01{_mm_unpacklo_epi32(a.m, b.m)};  // a0 b0 a1 b1
    const Vec128 s23{_mm_unpackhi_epi32(a.m, b.m)};  // a2 b2 a3 b3
    vStoreLo64(q, s01);
    vStoreHi64(q + 16, s01);
    vStoreLo64(q + 32, s23);
    vStoreHi64(q + 48, s23);
}

// the 16 bytes at p, which is 16-byte aligned.
inline Vec128 vLoadAligned(const void* p) { return Vec128{_mm_load_si128(static_cast<const __m128i*>(p))}; }

// writes the 16 bytes of v at p, which is 16-byte aligned.
inline void vStoreAligned(void* p, Vec128 v) { _mm_store_si128(static_cast<__m128i*>(p), v.m); }

// every float lane of all eight = x.
inline Vec256 wSplatF(float x) { return Vec256{{vSplatF(x), vSplatF(x)}}; }

// all 256 bits zero.
inline Vec256 wZero() { return Vec256{{vZero(), vZero()}}; }

// the 32 bytes at p (half 0 from p, half 1 from p + 16); any alignment.
inline Vec256 wLoad(const void* p) {
    const auto* q = static_cast<const char*>(p);
    return Vec256{{vLoad(q), vLoad(q + 16)}};
}

// writes the 32 bytes of v at p (half 0 first); any alignment.
inline void wStore(void* p, Vec256 v) {
    auto* q = static_cast<char*>(p);
    vStore(q, v.h[0]);
    vStore(q + 16, v.h[1]);
}

// half (j & 1) of v: 0 = lanes 0-3, 1 = lanes 4-7.
inline Vec128 wHalf(Vec256 v, int j) { return v.h[j & 1]; }

// copy of v with half (j & 1) replaced by h.
inline Vec256 wWithHalf(Vec256 v, Vec128 h, int j) {
    v.h[j & 1] = h;
    return v;
}

// overwrites half (j & 1) of *v with h, in place.
inline void wSetHalf(Vec256* v, Vec128 h, int j) { v->h[j & 1] = h; }

// v unchanged, but opaque to the compiler, which can then neither reassociate
// nor merge arithmetic across this point: kernels use it to fix the order in
// which independent wrapping sums are formed.
inline Vec128 vFence(Vec128 v) {
    __asm__("" : "+x"(v.m));
    return v;
}

// ---------------------------------------------------------------------------
// Lane rearrangement

// byte j = a[m[j]]; mask bytes are indices 0-15 (a byte with bit 7 set gives 0).
inline Vec128 vShuffleBytes(Vec128 a, Vec128 m) { return Vec128{_mm_shuffle_epi8(a.m, m.m)}; }

// int16 lane k<4 = a[(sel >> 2k) & 3]; lanes 4-7 = a[4..7].
inline Vec128 vPermuteLoI16(Vec128 a, int sel) {
#if defined(__OPTIMIZE__) && !defined(__clang__)
    if (__builtin_constant_p(sel)) {
        return Vec128{_mm_shufflelo_epi16(a.m, sel & 0xFF)};
    }
#endif
    return Vec128{_mm_shuffle_epi8(a.m, vec_detail::permuteMask(sel, 0))};
}

// int16 lanes 0-3 = a[0..3]; lane 4+k = a[4 + ((sel >> 2k) & 3)].
inline Vec128 vPermuteHiI16(Vec128 a, int sel) {
#if defined(__OPTIMIZE__) && !defined(__clang__)
    if (__builtin_constant_p(sel)) {
        return Vec128{_mm_shufflehi_epi16(a.m, sel & 0xFF)};
    }
#endif
    return Vec128{_mm_shuffle_epi8(a.m, vec_detail::permuteMask(sel, 4))};
}

// int16 lanes a1 a0 a3 a2 a5 a4 a7 a6: real and imaginary part of each sample
// exchanged (vShuffleBytes with kSwapReIm).
inline Vec128 vSwapPairsI16(Vec128 a) {
    // Two word shuffles: on the narrow cores a byte shuffle costs several
    // micro-ops and cycles where these cost one each.
    return Vec128{_mm_shufflehi_epi16(_mm_shufflelo_epi16(a.m, 0xB1), 0xB1)};
}

// int16 lanes a0 b0 a1 b1 a2 b2 a3 b3.
inline Vec128 vInterleaveLoI16(Vec128 a, Vec128 b) { return Vec128{_mm_unpacklo_epi16(a.m, b.m)}; }

// int16 lanes a4 b4 a5 b5 a6 b6 a7 b7.
inline Vec128 vInterleaveHiI16(Vec128 a, Vec128 b) { return Vec128{_mm_unpackhi_epi16(a.m, b.m)}; }

// ---------------------------------------------------------------------------
// 16-bit integer lanes

// a[j] + b[j], wrapping.
inline Vec128 vAddI16(Vec128 a, Vec128 b) { return Vec128{_mm_add_epi16(a.m, b.m)}; }

// sat16(a[j] + b[j]).
inline Vec128 vAddSatI16(Vec128 a, Vec128 b) { return Vec128{_mm_adds_epi16(a.m, b.m)}; }

// lanes 0-3: a0+a1, a2+a3, a4+a5, a6+a7; lanes 4-7: the same pairs of b; wrapping.
inline Vec128 vPairSumI16(Vec128 a, Vec128 b) { return Vec128{_mm_hadd_epi16(a.m, b.m)}; }

// as vPairSumI16 with every sum sat16.
inline Vec128 vPairSumSatI16(Vec128 a, Vec128 b) { return Vec128{_mm_hadds_epi16(a.m, b.m)}; }

// low 16 bits of a[j]*b[j].
inline Vec128 vMulLoI16(Vec128 a, Vec128 b) { return Vec128{_mm_mullo_epi16(a.m, b.m)}; }

// floor(a[j]*b[j] / 2^16), the high half of the exact signed product.
inline Vec128 vMulHiI16(Vec128 a, Vec128 b) { return Vec128{_mm_mulhi_epi16(a.m, b.m)}; }

// floor((a[j]*b[j] + 2^14) / 2^15) mod 2^16; only -32768*-32768 wraps, to -32768.
inline Vec128 vMulRoundQ15(Vec128 a, Vec128 b) { return Vec128{_mm_mulhrs_epi16(a.m, b.m)}; }

// a[j] if s[j] > 0, 0 if s[j] == 0, -a[j] wrapping if s[j] < 0 (-(-32768) = -32768).
inline Vec128 vSignI16(Vec128 a, Vec128 s) { return Vec128{_mm_sign_epi16(a.m, s.m)}; }

// a[j] >> (n & 31) arithmetic; counts 16-31 give 0 or -1 by sign.
inline Vec128 vShiftRightI16(Vec128 a, int n) {
    return Vec128{_mm_sra_epi16(a.m, _mm_cvtsi32_si128(n & 31))};
}

// ---------------------------------------------------------------------------
// 32-bit integer lanes and bitwise

// int32 lane j = a[2j]*b[2j] + a[2j+1]*b[2j+1] exact; wraps (to -2^31) only when all four inputs are -32768.
inline Vec128 vMulAddPairsI16(Vec128 a, Vec128 b) { return Vec128{_mm_madd_epi16(a.m, b.m)}; }

// a[j] + b[j], wrapping.
inline Vec128 vAddI32(Vec128 a, Vec128 b) { return Vec128{_mm_add_epi32(a.m, b.m)}; }

// a[j] - b[j], wrapping.
inline Vec128 vSubI32(Vec128 a, Vec128 b) { return Vec128{_mm_sub_epi32(a.m, b.m)}; }

// a[j] >> (n & 31) arithmetic.
inline Vec128 vShiftRightI32(Vec128 a, int n) {
    return Vec128{_mm_sra_epi32(a.m, _mm_cvtsi32_si128(n & 31))};
}

// bitwise and of all 128 bits.
inline Vec128 vAnd(Vec128 a, Vec128 b) { return Vec128{_mm_and_si128(a.m, b.m)}; }

// ---------------------------------------------------------------------------
// Conversions

// float(a[j]), int32 to single precision rounded to nearest even.
inline Vec128 vToFloat(Vec128 a) { return vec_detail::fromF(_mm_cvtepi32_ps(a.m)); }

// float(a[j]) for |a[j]| < 2^22, exact (and so equal to vToFloat there): the
// bits of 1.5 * 2^23 added as integers give the float 1.5 * 2^23 + a[j], from
// which 1.5 * 2^23 is subtracted. Two one-cycle operations where a conversion
// holds both ports of an in-order core for several cycles.
// The constants come from kFloatSmallBias and kFloatSmallOffset (code that
// keeps them in memory passes them to vToFloatSmallBy).
inline Vec128 kFloatSmallBias() { return vSplatI32(0x4B400000); }
inline Vec128 kFloatSmallOffset() { return vSplatF(12582912.0f); }
inline Vec128 vToFloatSmallBy(Vec128 a, Vec128 bias, Vec128 offset) {
    const __m128i bits = _mm_add_epi32(a.m, bias.m);
    return vec_detail::fromF(_mm_sub_ps(_mm_castsi128_ps(bits), vec_detail::asF(offset)));
}
inline Vec128 vToFloatSmall(Vec128 a) { return vToFloatSmallBy(a, kFloatSmallBias(), kFloatSmallOffset()); }

// trunc(a[j]) toward zero; NaN and values outside int32 give -2^31.
inline Vec128 vTruncToI32(Vec128 a) {
    // The compiler folds this conversion of known values with the language's
    // rules (saturating, NaN to 0), not the instruction's; keep it opaque.
    __m128 x = vec_detail::asF(a);
    __asm__("" : "+x"(x));
    return Vec128{_mm_cvttps_epi32(x)};
}

// int16 lanes 0-3 = sat16(a[0..3]), lanes 4-7 = sat16(b[0..3]).
inline Vec128 vPackSatI32ToI16(Vec128 a, Vec128 b) { return Vec128{_mm_packs_epi32(a.m, b.m)}; }

// vToFloat on each half.
inline Vec256 wToFloat(Vec256 a) { return Vec256{{vToFloat(a.h[0]), vToFloat(a.h[1])}}; }

// vTruncToI32 on each half.
inline Vec256 wTruncToI32(Vec256 a) { return Vec256{{vTruncToI32(a.h[0]), vTruncToI32(a.h[1])}}; }

// ---------------------------------------------------------------------------
// Floating-point lanes (single precision, each result rounded once)

// a[j] * b[j].
inline Vec128 vMulF(Vec128 a, Vec128 b) {
    return vec_detail::fromF(_mm_mul_ps(vec_detail::asF(a), vec_detail::asF(b)));
}

// a[j] + b[j].
inline Vec128 vAddF(Vec128 a, Vec128 b) {
    return vec_detail::fromF(_mm_add_ps(vec_detail::asF(a), vec_detail::asF(b)));
}

// a[j] - b[j].
inline Vec128 vSubF(Vec128 a, Vec128 b) {
    return vec_detail::fromF(_mm_sub_ps(vec_detail::asF(a), vec_detail::asF(b)));
}

// r = rcpps(a) estimate, then (r + r) - ((a * r) * r), each step rounded; 0 gives NaN.
inline Vec128 vRecip(Vec128 a) {
    const __m128 x = vec_detail::asF(a);
    const __m128 r = _mm_rcp_ps(x);
    const __m128 t = _mm_mul_ps(_mm_mul_ps(x, r), r);
    return vec_detail::fromF(_mm_sub_ps(_mm_add_ps(r, r), t));
}

// rcpps(a[j]), the processor's reciprocal estimate (the first step of vRecip).
inline Vec128 vRecipEstimate(Vec128 a) { return vec_detail::fromF(_mm_rcp_ps(vec_detail::asF(a))); }

// vMulF on each half.
inline Vec256 wMulF(Vec256 a, Vec256 b) {
    return Vec256{{vMulF(a.h[0], b.h[0]), vMulF(a.h[1], b.h[1])}};
}

// vAddF on each half.
inline Vec256 wAddF(Vec256 a, Vec256 b) {
    return Vec256{{vAddF(a.h[0], b.h[0]), vAddF(a.h[1], b.h[1])}};
}

// vSubF on each half.
inline Vec256 wSubF(Vec256 a, Vec256 b) {
    return Vec256{{vSubF(a.h[0], b.h[0]), vSubF(a.h[1], b.h[1])}};
}

// vRecip on each half.
inline Vec256 wRecip(Vec256 a) { return Vec256{{vRecip(a.h[0]), vRecip(a.h[1])}}; }

// ---------------------------------------------------------------------------
// Constant vectors. Kernels call these once, before their loops.

// int16 lanes +1, -1, ...: with vSignI16 negates every imaginary part (conjugation).
inline Vec128 kConjSigns() {
    return vSetBytes(0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x01,
                     0x00, 0xFF, 0xFF);
}

// with vShuffleBytes exchanges real and imaginary part of each sample.
inline Vec128 kSwapReIm() {
    return vSetBytes(0x02, 0x03, 0x00, 0x01, 0x06, 0x07, 0x04, 0x05, 0x0A, 0x0B, 0x08, 0x09, 0x0E,
                     0x0F, 0x0C, 0x0D);
}

// with vShuffleBytes turns int16 lanes r0 r1 r2 r3 i0 i1 i2 i3 into r0 i0 r1 i1 r2 i2 r3 i3.
inline Vec128 kInterleaveHalves() {
    return vSetBytes(0x00, 0x01, 0x08, 0x09, 0x02, 0x03, 0x0A, 0x0B, 0x04, 0x05, 0x0C, 0x0D, 0x06,
                     0x07, 0x0E, 0x0F);
}

// with vAnd keeps the low int16 half of each int32 lane.
inline Vec128 kRealPartMask() {
    return vSetBytes(0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF,
                     0xFF, 0x00, 0x00);
}

// int16 lanes -1, +1, ...: with vMulLoI16 or vSignI16 negates every real part (wrapping).
inline Vec128 kNegRealSigns() {
    return vSetBytes(0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0xFF,
                     0xFF, 0x01, 0x00);
}

// ---------------------------------------------------------------------------
// Complex idioms (four Nup16sc samples per operand)

// sample s = (-hi, hr): vShuffleBytes(vSignI16(h, conj), swap); -32768 stays -32768.
inline Vec128 vRotConj(Vec128 h, Vec128 conjSigns, Vec128 swapReIm) {
    return vShuffleBytes(vSignI16(h, conjSigns), swapReIm);
}

// vRotConj(h, kConjSigns(), kSwapReIm()) from the swapped samples: vSignI16(vSwapPairsI16(h),
// negRealSigns) with kNegRealSigns(). The word shuffles write a new register,
// so h stays in place and needs no copy.
inline Vec128 vRotConjSwapFirst(Vec128 h, Vec128 negRealSigns) {
    return vSignI16(vSwapPairsI16(h), negRealSigns);
}
