// SPDX-License-Identifier: MIT
// The stages of the two-layer kernels (mmse_2layer.h) over the primitives of
// vec.h, as the maths: the integer terms of four subcarriers over the
// kernel's antennas, the first part of the single-precision stage
// (determinant, reciprocal, numerators) and its second (truncation, stores,
// accumulation). This header is the one source of their arithmetic:
// scripts/two-layer-steps traces these functions (with a recording stand-in
// for vec.h) to get the operations of the generated steps.
#pragma once

#include "mimo/mimo_record.h"
#include "mimo/vec.h"

// Built once per call, before the symbol loop.
struct Mmse2LayerConstants {
    Vec128 negRe;      // with vRotConjSwapFirst: (re, im) -> (-im, re)
    Vec128 noise;      // sigma in every 32-bit lane
    Vec128 scale;      // 2048.0: one unit of a transmitted symbol
};

// The 32-bit integer sums of four subcarriers (one lane each), already
// converted to float: the Gram diagonals with sigma added, the off-diagonal
// c = r + jq (with r and q negated as the numerators want them) and the
// matched filter H^H y.
struct Mmse2LayerTerms {
    Vec128 G00, G11;
    Vec128 Rn, Qn, Qp;
    Vec128 Z0r, Z0i, Z1r, Z1i;
};

// Negation by subtraction from zero, in 32 bits: -(-2^31) stays -2^31.
inline Vec128 mmse2LayerNeg(Vec128 x) { return vSubI32(vZero(), x); }

// The integer terms of four subcarriers over kAntennas receive antennas,
// converted to float: coefficients h[a][l] (layer l to antenna a) and
// received samples y[a], four samples each. With Re(conj(a) b) and
// Im(conj(a) b) as pair-sums of 16-bit products:
//   g00 = (sum |h[a][0]|^2) + sigma, g11 = (sum |h[a][1]|^2) + sigma,
//   r + jq = sum conj(h[a][0]) h[a][1],
//   z0 = sum conj(h[a][0]) y[a], z1 = sum conj(h[a][1]) y[a].
// The 32-bit sums wrap, so any order gives the same result.
template <int kAntennas>
inline Mmse2LayerTerms mmse2LayerTerms(const Mmse2LayerConstants& c, const Vec128 (&h)[kAntennas][2],
                                       const Vec128 (&y)[kAntennas]) {
    Vec128 g00 = c.noise, g11 = c.noise, r = vZero(), q = vZero();
    Vec128 z0r = vZero(), z0i = vZero(), z1r = vZero(), z1i = vZero();
    for (int a = 0; a < kAntennas; ++a) {
        // (-im, re) of each coefficient: its pair-sum with b is Im(conj(h) b).
        const Vec128 j0 = vRotConjSwapFirst(h[a][0], c.negRe);
        const Vec128 j1 = vRotConjSwapFirst(h[a][1], c.negRe);
        g00 = vAddI32(g00, vMulAddPairsI16(h[a][0], h[a][0]));
        g11 = vAddI32(g11, vMulAddPairsI16(h[a][1], h[a][1]));
        r = vAddI32(r, vMulAddPairsI16(h[a][0], h[a][1]));
        q = vAddI32(q, vMulAddPairsI16(j0, h[a][1]));
        z0r = vAddI32(z0r, vMulAddPairsI16(h[a][0], y[a]));
        z0i = vAddI32(z0i, vMulAddPairsI16(j0, y[a]));
        z1r = vAddI32(z1r, vMulAddPairsI16(h[a][1], y[a]));
        z1i = vAddI32(z1i, vMulAddPairsI16(j1, y[a]));
    }
    Mmse2LayerTerms t;
    t.G00 = vToFloat(g00);
    t.G11 = vToFloat(g11);
    t.Rn = vToFloat(mmse2LayerNeg(r));
    t.Qn = vToFloat(mmse2LayerNeg(q));
    t.Qp = vToFloat(q);
    t.Z0r = vToFloat(z0r);
    t.Z0i = vToFloat(z0i);
    t.Z1r = vToFloat(z1r);
    t.Z1i = vToFloat(z1i);
    return t;
}

// What the float stage of four subcarriers carries from its first part
// (determinant, reciprocal and numerators) to its second (truncation, stores
// and accumulation).
struct Mmse2LayerHead {
    Vec128 w;
    Vec128 N0r, N0i, N1r, N1i;
    Vec128 G00, G11;
};

// Determinant, refined reciprocal and the numerators adj(G + sigma I) H^H y:
// det = ((G11 G00) - Rn^2) - Qn^2; one reciprocal serves both layers and the
// accumulators: w = 2048 ((e + e) - ((det e) e)) with e the estimate of
// 1 / det (vRecip, written out). Layer 0: g11 z0 - c z1; layer 1:
// g00 z1 - conj(c) z0, with c = r + jq (Rn = -r, Qn = -q, Qp = q).
inline Mmse2LayerHead mmse2LayerHead(const Mmse2LayerTerms& t, const Mmse2LayerConstants& c) {
    Mmse2LayerHead h;
    const Vec128 det = vSubF(vSubF(vMulF(t.G11, t.G00), vMulF(t.Rn, t.Rn)), vMulF(t.Qn, t.Qn));
    const Vec128 e = vRecipEstimate(det);
    h.w = vMulF(c.scale, vSubF(vAddF(e, e), vMulF(vMulF(det, e), e)));
    h.N0r = vSubF(vAddF(vMulF(t.G11, t.Z0r), vMulF(t.Rn, t.Z1r)), vMulF(t.Qn, t.Z1i));
    h.N0i = vAddF(vAddF(vMulF(t.G11, t.Z0i), vMulF(t.Rn, t.Z1i)), vMulF(t.Qn, t.Z1r));
    h.N1r = vSubF(vAddF(vMulF(t.G00, t.Z1r), vMulF(t.Rn, t.Z0r)), vMulF(t.Qp, t.Z0i));
    h.N1i = vAddF(vAddF(vMulF(t.G00, t.Z1i), vMulF(t.Rn, t.Z0i)), vMulF(t.Qp, t.Z0r));
    h.G00 = t.G00;
    h.G11 = t.G11;
    return h;
}

// The equalised symbols of both layers, truncated and saturated: the real
// parts of layers 0 and 1 packed together and the imaginary parts together.
// NaN (zero determinant) and out-of-range products truncate to -2^31 and so
// saturate to -32768.
struct Mmse2LayerResults {
    Vec128 re, im;
};

inline Mmse2LayerResults mmse2LayerResults(const Mmse2LayerHead& h) {
    return Mmse2LayerResults{vPackSatI32ToI16(vTruncToI32(vMulF(h.N0r, h.w)), vTruncToI32(vMulF(h.N1r, h.w))),
                             vPackSatI32ToI16(vTruncToI32(vMulF(h.N0i, h.w)), vTruncToI32(vMulF(h.N1i, h.w)))};
}

// The group's results written to out0 and out1 (the first subcarrier; its
// successors follow four elements apart), layer 0 first (where the caller's
// layers overlap, the layer-1 writes land last), and the inverse's diagonal
// (each term 2048 times a diagonal element of (G + sigma I)^-1) added to the
// half's accumulators.
inline void mmse2LayerTail(const Mmse2LayerHead& h, Nup16sc* out0, Nup16sc* out1, Vec128* acc0, Vec128* acc1) {
    *acc0 = vAddF(*acc0, vMulF(h.G11, h.w));
    *acc1 = vAddF(*acc1, vMulF(h.G00, h.w));
    const Mmse2LayerResults x = mmse2LayerResults(h);
    vStoreLanesStep16(out0, vInterleaveLoI16(x.re, x.im));
    vStoreLanesStep16(out1, vInterleaveHiI16(x.re, x.im));
}

