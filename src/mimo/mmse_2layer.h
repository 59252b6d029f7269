// SPDX-License-Identifier: MIT
// What the two two-layer kernels (2X2, 2X4) share: their constants, the
// integer terms one half-block hands over, and the single-precision stage
// that turns those terms into equalised symbols and accumulator terms, and
// the final step that turns the accumulators into per-layer SINR estimates.
//
// The kernels differ only in how many antennas they sum over when they form
// the Gram entries and the matched filter; from the nine 32-bit sums on, the
// arithmetic is the same for both and lives here.
#pragma once

#include <cstdint>

#include "mimo/mimo_record.h"
#include "mimo/vec.h"

// Built once per call, before the symbol loop.
struct Mmse2LayerConstants {
    Vec128 conjSigns;   // with vSignI16: conjugation
    Vec128 swapReIm;    // with vShuffleBytes: (re, im) -> (im, re)
    Vec128 interleave;  // with vShuffleBytes: r0..r3 i0..i3 -> r0 i0 .. r3 i3
    Vec128 noise;       // sigma in every 32-bit lane
    Vec128 zero;        // negation by subtraction
    Vec256 scale;       // 2048.0: one unit of a transmitted symbol
};

inline Mmse2LayerConstants mmse2LayerConstants(int32_t noiseVariance) {
    Mmse2LayerConstants c;
    c.conjSigns = kConjSigns();
    c.swapReIm = kSwapReIm();
    c.interleave = kInterleaveHalves();
    c.noise = vSplatI32(noiseVariance);
    c.zero = vZero();
    c.scale = wSplatF(2048.0f);
    return c;
}

// The 32-bit integer sums of four subcarriers (one lane each): the Gram
// diagonals with sigma added, the off-diagonal c = r + jq (with r and q
// negated as the float stage wants them) and the matched filter H^H y.
struct Mmse2LayerTerms {
    Vec128 g00, g11;
    Vec128 nr, nq, q;
    Vec128 z0r, z0i, z1r, z1i;
};

// 8 lanes from two 4-lane halves.
inline Vec256 mmse2LayerJoin(Vec128 lo, Vec128 hi) { return wWithHalf(wWithHalf(wZero(), lo, 0), hi, 1); }

// Four equalised samples of one layer, saturated to 16 bits, from their
// truncated real and imaginary parts.
inline void mmse2LayerStoreHalf(Nup16sc* out, Vec128 re, Vec128 im, Vec128 interleave) {
    const Vec128 samples = vShuffleBytes(vPackSatI32ToI16(re, im), interleave);
    vStoreLaneI32(out, samples, 0);
    vStoreLaneI32(out + 4, samples, 1);
    vStoreLaneI32(out + 8, samples, 2);
    vStoreLaneI32(out + 12, samples, 3);
}

// The float stage of one block of eight subcarriers: determinant, refined
// reciprocal, numerators adj(G + sigma I) H^H y, truncation and saturation,
// the stores of both layers (out0, out1: the block's first subcarrier, whose
// successors follow four elements apart) and the accumulation of the
// inverse's diagonal.
//
// kTail: only lo carries data (subcarriers 0 to 3 of a short last block).
// The caller passes the same terms as hi: zeros there would invert a zero
// determinant and raise floating-point flags that no real subcarrier raised.
// Lanes 4 to 7 are neither stored nor accumulated.
template <bool kTail>
inline void mmse2LayerBlock(const Mmse2LayerTerms& lo, const Mmse2LayerTerms& hi, const Mmse2LayerConstants& c,
                            Nup16sc* out0, Nup16sc* out1, Vec256* acc0, Vec256* acc1) {
    const Vec256 G00 = wToFloat(mmse2LayerJoin(lo.g00, hi.g00));
    const Vec256 G11 = wToFloat(mmse2LayerJoin(lo.g11, hi.g11));
    const Vec256 Rn = wToFloat(mmse2LayerJoin(lo.nr, hi.nr));
    const Vec256 Qn = wToFloat(mmse2LayerJoin(lo.nq, hi.nq));
    const Vec256 Qp = wToFloat(mmse2LayerJoin(lo.q, hi.q));
    const Vec256 Z0r = wToFloat(mmse2LayerJoin(lo.z0r, hi.z0r));
    const Vec256 Z0i = wToFloat(mmse2LayerJoin(lo.z0i, hi.z0i));
    const Vec256 Z1r = wToFloat(mmse2LayerJoin(lo.z1r, hi.z1r));
    const Vec256 Z1i = wToFloat(mmse2LayerJoin(lo.z1i, hi.z1i));

    // det = ((G11 G00) - Rn^2) - Qn^2; one reciprocal serves both layers and
    // the accumulators.
    const Vec256 det = wSubF(wSubF(wMulF(G11, G00), wMulF(Rn, Rn)), wMulF(Qn, Qn));
    Vec256 w = wMulF(c.scale, wRecip(det));

    // Layer 0: g11 z0 - c z1; layer 1: g00 z1 - conj(c) z0.
    const Vec256 N0r = wSubF(wAddF(wMulF(G11, Z0r), wMulF(Rn, Z1r)), wMulF(Qn, Z1i));
    const Vec256 N0i = wAddF(wAddF(wMulF(G11, Z0i), wMulF(Rn, Z1i)), wMulF(Qn, Z1r));
    const Vec256 N1r = wSubF(wAddF(wMulF(G00, Z1r), wMulF(Rn, Z0r)), wMulF(Qp, Z0i));
    const Vec256 N1i = wAddF(wAddF(wMulF(G00, Z1i), wMulF(Rn, Z0i)), wMulF(Qp, Z0r));

    // NaN (zero determinant) and out-of-range products truncate to -2^31 and
    // so saturate to -32768.
    const Vec256 X0r = wTruncToI32(wMulF(N0r, w));
    const Vec256 X0i = wTruncToI32(wMulF(N0i, w));
    const Vec256 X1r = wTruncToI32(wMulF(N1r, w));
    const Vec256 X1i = wTruncToI32(wMulF(N1i, w));

    // Where the caller's two layers overlap, this order decides what stays.
    mmse2LayerStoreHalf(out0, wHalf(X0r, 0), wHalf(X0i, 0), c.interleave);
    mmse2LayerStoreHalf(out1, wHalf(X1r, 0), wHalf(X1i, 0), c.interleave);
    if constexpr (!kTail) {
        mmse2LayerStoreHalf(out0 + 16, wHalf(X0r, 1), wHalf(X0i, 1), c.interleave);
        mmse2LayerStoreHalf(out1 + 16, wHalf(X1r, 1), wHalf(X1i, 1), c.interleave);
    } else {
        wSetHalf(&w, vZeroF(), 1);
    }

    // Each term is 2048 times a diagonal element of (G + sigma I)^-1.
    *acc0 = wAddF(*acc0, wMulF(G11, w));
    *acc1 = wAddF(*acc1, wMulF(G00, w));
}

// After the last symbol: per layer, the lanes summed pairwise in a fixed
// order, then ((n / S) / sigma) * 2048 with n = nsc * nsym, one rounding per
// operation. The estimates go to the record's layerResult.
inline void mmse2LayerFinish(Vec256 acc0, Vec256 acc1, MimoWorkRecord* rec) {
    float lanes[2][8];
    wStore(lanes[0], acc0);
    wStore(lanes[1], acc1);
    const int32_t count = int32_t{rec->numSubcarriers} * int32_t{rec->numSymbols};
    const float n = static_cast<float>(count);
    const float sigma = static_cast<float>(rec->noiseVariance);
    for (int l = 0; l < 2; ++l) {
        const float* v = lanes[l];
        const float s = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
        rec->layerResult[l] = ((n / s) / sigma) * 2048.0f;
    }
}
