// SPDX-License-Identifier: MIT
// What the two two-layer kernels (2X2, 2X4) share: their constants, the
// integer terms of four subcarriers over the kernel's antennas, the
// single-precision stage that turns those terms into equalised symbols and
// accumulator terms, the loop over one symbol's subcarriers, and the final
// step that turns the accumulators into per-layer SINR estimates.
//
// The kernels differ only in how many antennas they sum over and where their
// channel streams lie; from the nine 32-bit sums on, the arithmetic is the
// same for both and lives here.
//
// Every float operation of a block is lane by lane, so a block of eight
// subcarriers is carried out as its two halves of four (groups), one after
// the other, and a last block of four is a single group: the terms of a group
// go straight into its float stage, and one group fits in the sixteen vector
// registers. Lane k of the eight-lane accumulators is lane k & 3 of the
// accumulator of half k >> 2.
#pragma once

#include <cstdint>

#include "mimo/mimo_record.h"
#include "mimo/vec.h"

// Built once per call, before the symbol loop.
struct Mmse2LayerConstants {
    Vec128 conjSigns;  // with vSignI16: conjugation
    Vec128 swapReIm;   // with vShuffleBytes: (re, im) -> (im, re)
    Vec128 noise;      // sigma in every 32-bit lane
    Vec128 scale;      // 2048.0: one unit of a transmitted symbol
};

inline Mmse2LayerConstants mmse2LayerConstants(int32_t noiseVariance) {
    Mmse2LayerConstants c;
    c.conjSigns = kConjSigns();
    c.swapReIm = kSwapReIm();
    c.noise = vSplatI32(noiseVariance);
    c.scale = vSplatF(2048.0f);
    return c;
}

// The running sums of the inverse's diagonal, as the two halves of each
// eight-lane accumulator.
struct Mmse2LayerAccumulators {
    Vec128 acc0[2];
    Vec128 acc1[2];
};

inline Mmse2LayerAccumulators mmse2LayerAccumulators() {
    return Mmse2LayerAccumulators{{vZeroF(), vZeroF()}, {vZeroF(), vZeroF()}};
}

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
// The 32-bit sums wrap, so any order gives the same result; the fences keep
// the antennas one after the other, each one's products summed before the
// next one's are formed, which needs the fewest registers.
template <int kAntennas>
inline Mmse2LayerTerms mmse2LayerTerms(const Mmse2LayerConstants& c, const Vec128 (&h)[kAntennas][2],
                                       const Vec128 (&y)[kAntennas]) {
    Vec128 g00 = c.noise, g11 = c.noise, r = vZero(), q = vZero();
    Vec128 z0r = vZero(), z0i = vZero(), z1r = vZero(), z1i = vZero();
    for (int a = 0; a < kAntennas; ++a) {
        // (-im, re) of each coefficient: its pair-sum with b is Im(conj(h) b).
        const Vec128 j0 = vRotConj(h[a][0], c.conjSigns, c.swapReIm);
        const Vec128 j1 = vRotConj(h[a][1], c.conjSigns, c.swapReIm);
        g00 = vFence(vAddI32(g00, vMulAddPairsI16(h[a][0], h[a][0])));
        g11 = vFence(vAddI32(g11, vMulAddPairsI16(h[a][1], h[a][1])));
        r = vFence(vAddI32(r, vMulAddPairsI16(h[a][0], h[a][1])));
        q = vFence(vAddI32(q, vMulAddPairsI16(j0, h[a][1])));
        // Each antenna's own row against its own two coefficients.
        z0r = vFence(vAddI32(z0r, vMulAddPairsI16(h[a][0], y[a])));
        z0i = vFence(vAddI32(z0i, vMulAddPairsI16(j0, y[a])));
        z1r = vFence(vAddI32(z1r, vMulAddPairsI16(h[a][1], y[a])));
        z1i = vFence(vAddI32(z1i, vMulAddPairsI16(j1, y[a])));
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

// Four equalised samples of each layer, saturated to 16 bits, from their
// truncated parts, written layer 0 first. Packing the real parts of both
// layers together and the imaginary parts together lets one 16-bit
// interleave per layer put every (re, im) pair in place.
inline void mmse2LayerStoreHalf(Nup16sc* out0, Nup16sc* out1, Vec128 x0r, Vec128 x0i, Vec128 x1r, Vec128 x1i) {
    const Vec128 re = vPackSatI32ToI16(x0r, x1r);
    const Vec128 im = vPackSatI32ToI16(x0i, x1i);
    vStoreLanesStep16(out0, vInterleaveLoI16(re, im));
    vStoreLanesStep16(out1, vInterleaveHiI16(re, im));
}

// What the float stage of four subcarriers carries from its first part
// (determinant, reciprocal and numerators) to its second (truncation, stores
// and accumulation).
struct Mmse2LayerHead {
    Vec128 w;
    Vec128 N0r, N0i, N1r, N1i;
    Vec128 G00, G11;
};

// Determinant, refined reciprocal and the numerators adj(G + sigma I) H^H y.
inline Mmse2LayerHead mmse2LayerHead(const Mmse2LayerTerms& t, const Mmse2LayerConstants& c) {
    Mmse2LayerHead h;
    // det = ((G11 G00) - Rn^2) - Qn^2; one reciprocal serves both layers and
    // the accumulators.
    const Vec128 det = vSubF(vSubF(vMulF(t.G11, t.G00), vMulF(t.Rn, t.Rn)), vMulF(t.Qn, t.Qn));
    h.w = vMulF(c.scale, vRecip(det));
    // Layer 0: g11 z0 - c z1; layer 1: g00 z1 - conj(c) z0.
    h.N0r = vSubF(vAddF(vMulF(t.G11, t.Z0r), vMulF(t.Rn, t.Z1r)), vMulF(t.Qn, t.Z1i));
    h.N0i = vAddF(vAddF(vMulF(t.G11, t.Z0i), vMulF(t.Rn, t.Z1i)), vMulF(t.Qn, t.Z1r));
    h.N1r = vSubF(vAddF(vMulF(t.G00, t.Z1r), vMulF(t.Rn, t.Z0r)), vMulF(t.Qp, t.Z0i));
    h.N1i = vAddF(vAddF(vMulF(t.G00, t.Z1i), vMulF(t.Rn, t.Z0i)), vMulF(t.Qp, t.Z0r));
    h.G00 = t.G00;
    h.G11 = t.G11;
    return h;
}

// The equalised symbols of both layers, truncated and saturated, written to
// out0 and out1 (the first subcarrier; its successors follow four elements
// apart), and the inverse's diagonal added to the half's accumulators.
inline void mmse2LayerTail(const Mmse2LayerHead& h, Nup16sc* out0, Nup16sc* out1, Vec128* acc0, Vec128* acc1) {
    // Each term is 2048 times a diagonal element of (G + sigma I)^-1.
    *acc0 = vAddF(*acc0, vMulF(h.G11, h.w));
    *acc1 = vAddF(*acc1, vMulF(h.G00, h.w));
    // NaN (zero determinant) and out-of-range products truncate to -2^31 and
    // so saturate to -32768. Where the caller's two layers overlap, the
    // layer-1 writes land last.
    mmse2LayerStoreHalf(out0, out1, vTruncToI32(vMulF(h.N0r, h.w)), vTruncToI32(vMulF(h.N0i, h.w)),
                        vTruncToI32(vMulF(h.N1r, h.w)), vTruncToI32(vMulF(h.N1i, h.w)));
}

// One symbol: groups of four subcarriers, group g at subcarrier 4g and
// accumulated in half g & 1 (so a full block of eight is groups 2b and 2b + 1,
// and a last group of four is half 0 of a block). terms(s) gives the terms of
// the group starting at subcarrier s.
//
// A group passes through three stages: its integer terms, the head of its
// float stage (ending in the long reciprocal chain) and the tail (which
// waits for that chain). They are issued interleaved with the neighbouring
// groups': head of g, terms of g + 1, tail of g, head of g + 1, ..., so that
// the processor finds independent work between a chain and its consumers.
// Only the order of independent operations changes, not the arithmetic.
template <class TermsAt>
inline void mmse2LayerSymbol(const TermsAt& terms, int groups, const Mmse2LayerConstants& c, Nup16sc* out0,
                             Nup16sc* out1, Mmse2LayerAccumulators* acc) {
    if (groups <= 0) {
        return;
    }
    // Groups 2p and 2p + 1 per step, while the step can look ahead to group
    // 2p + 2; then the one or two groups left.
    const int steps = (groups - 1) / 2;
    Mmse2LayerHead h = mmse2LayerHead(terms(0), c);
    int s = 0;
    for (int p = 0; p < steps; ++p, s += 8) {
        Mmse2LayerTerms t = terms(s + 4);
        mmse2LayerTail(h, out0 + 4 * s, out1 + 4 * s, &acc->acc0[0], &acc->acc1[0]);
        h = mmse2LayerHead(t, c);
        t = terms(s + 8);
        mmse2LayerTail(h, out0 + 4 * s + 16, out1 + 4 * s + 16, &acc->acc0[1], &acc->acc1[1]);
        h = mmse2LayerHead(t, c);
    }
    if (groups - 2 * steps == 2) {
        const Mmse2LayerTerms t = terms(s + 4);
        mmse2LayerTail(h, out0 + 4 * s, out1 + 4 * s, &acc->acc0[0], &acc->acc1[0]);
        h = mmse2LayerHead(t, c);
        mmse2LayerTail(h, out0 + 4 * s + 16, out1 + 4 * s + 16, &acc->acc0[1], &acc->acc1[1]);
    } else {
        mmse2LayerTail(h, out0 + 4 * s, out1 + 4 * s, &acc->acc0[0], &acc->acc1[0]);
    }
}

// After the last symbol: per layer, the lanes summed pairwise in a fixed
// order, then ((n / S) / sigma) * 2048 with n = nsc * nsym, one rounding per
// operation. The estimates go to the record's layerResult.
inline void mmse2LayerFinish(const Mmse2LayerAccumulators& a, MimoWorkRecord* rec) {
    float lanes[2][8];
    wStore(lanes[0], wWithHalf(wWithHalf(wZero(), a.acc0[0], 0), a.acc0[1], 1));
    wStore(lanes[1], wWithHalf(wWithHalf(wZero(), a.acc1[0], 0), a.acc1[1], 1));
    const int32_t count = int32_t{rec->numSubcarriers} * int32_t{rec->numSymbols};
    const float n = static_cast<float>(count);
    const float sigma = static_cast<float>(rec->noiseVariance);
    for (int l = 0; l < 2; ++l) {
        const float* v = lanes[l];
        const float s = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
        rec->layerResult[l] = ((n / s) / sigma) * 2048.0f;
    }
}
