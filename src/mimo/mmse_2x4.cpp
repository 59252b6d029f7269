// SPDX-License-Identifier: MIT
// Two layers on four receive antennas: antennas 0 and 1 from channel[0],
// 2 and 3 from channel[1] (mmse_2layer.h).
#include "mimo/mmse_2layer.h"

// The 2X4 first stage as one list of statements (the integer terms of the
// four antennas, their conversions, then the determinant, reciprocal and
// numerators), so that the order of all of them can be chosen together: the
// antennas' products and sums interleave with each other and with the float
// work, in the order the cycle model found best for Silvermont. The same
// operations on the same values as mmse2LayerTerms<4> followed by
// mmse2LayerHead (the 32-bit sums wrap, so their order does not matter).
inline Mmse2LayerHead mmse2LayerFront4(const Mmse2LayerConstants& c, const Vec128 (&h)[4][2], const Vec128 (&y)[4]) {
    Mmse2LayerHead o;
    const Vec128 j0_0 = vRotConjSwapFirst(h[0][0], c.negRe);
    const Vec128 j1_0 = vRotConjSwapFirst(h[0][1], c.negRe);
    const Vec128 p00_0 = vFence(vMulAddPairsI16(h[0][0], h[0][0]));
    const Vec128 p01_0 = vFence(vMulAddPairsI16(h[0][0], h[0][1]));
    const Vec128 g00_0 = vFence(vAddI32(c.noise, p00_0));
    const Vec128 p11_0 = vFence(vMulAddPairsI16(h[0][1], h[0][1]));
    const Vec128 g11_0 = vFence(vAddI32(c.noise, p11_0));
    const Vec128 pq_0 = vFence(vMulAddPairsI16(j0_0, h[0][1]));
    const Vec128 p0r_0 = vFence(vMulAddPairsI16(h[0][0], y[0]));
    const Vec128 q_0 = vFence(vAddI32(vZero(), pq_0));
    const Vec128 r_0 = vFence(vAddI32(vZero(), p01_0));
    const Vec128 p1i_0 = vFence(vMulAddPairsI16(j1_0, y[0]));
    const Vec128 p0i_0 = vFence(vMulAddPairsI16(j0_0, y[0]));
    const Vec128 z0i_0 = vFence(vAddI32(vZero(), p0i_0));
    const Vec128 p1r_0 = vFence(vMulAddPairsI16(h[0][1], y[0]));
    const Vec128 p00_1 = vFence(vMulAddPairsI16(h[1][0], h[1][0]));
    const Vec128 z1r_0 = vFence(vAddI32(vZero(), p1r_0));
    const Vec128 j0_1 = vRotConjSwapFirst(h[1][0], c.negRe);
    const Vec128 j1_1 = vRotConjSwapFirst(h[1][1], c.negRe);
    const Vec128 z0r_0 = vFence(vAddI32(vZero(), p0r_0));
    const Vec128 z1i_0 = vFence(vAddI32(vZero(), p1i_0));
    const Vec128 p11_1 = vFence(vMulAddPairsI16(h[1][1], h[1][1]));
    const Vec128 g00_1 = vFence(vAddI32(g00_0, p00_1));
    const Vec128 p01_1 = vFence(vMulAddPairsI16(h[1][0], h[1][1]));
    const Vec128 g11_1 = vFence(vAddI32(g11_0, p11_1));
    const Vec128 r_1 = vFence(vAddI32(r_0, p01_1));
    const Vec128 p0r_1 = vFence(vMulAddPairsI16(h[1][0], y[1]));
    const Vec128 z0r_1 = vFence(vAddI32(z0r_0, p0r_1));
    const Vec128 pq_1 = vFence(vMulAddPairsI16(j0_1, h[1][1]));
    const Vec128 p0i_1 = vFence(vMulAddPairsI16(j0_1, y[1]));
    const Vec128 p1r_1 = vFence(vMulAddPairsI16(h[1][1], y[1]));
    const Vec128 q_1 = vFence(vAddI32(q_0, pq_1));
    const Vec128 z1r_1 = vFence(vAddI32(z1r_0, p1r_1));
    const Vec128 p1i_1 = vFence(vMulAddPairsI16(j1_1, y[1]));
    const Vec128 z1i_1 = vFence(vAddI32(z1i_0, p1i_1));
    const Vec128 j0_2 = vRotConjSwapFirst(h[2][0], c.negRe);
    const Vec128 z0i_1 = vFence(vAddI32(z0i_0, p0i_1));
    const Vec128 j1_2 = vRotConjSwapFirst(h[2][1], c.negRe);
    const Vec128 p00_2 = vFence(vMulAddPairsI16(h[2][0], h[2][0]));
    const Vec128 p11_2 = vFence(vMulAddPairsI16(h[2][1], h[2][1]));
    const Vec128 g00_2 = vFence(vAddI32(g00_1, p00_2));
    const Vec128 p01_2 = vFence(vMulAddPairsI16(h[2][0], h[2][1]));
    const Vec128 g11_2 = vFence(vAddI32(g11_1, p11_2));
    const Vec128 r_2 = vFence(vAddI32(r_1, p01_2));
    const Vec128 pq_2 = vFence(vMulAddPairsI16(j0_2, h[2][1]));
    const Vec128 p0r_2 = vFence(vMulAddPairsI16(h[2][0], y[2]));
    const Vec128 q_2 = vFence(vAddI32(q_1, pq_2));
    const Vec128 p0i_2 = vFence(vMulAddPairsI16(j0_2, y[2]));
    const Vec128 p1i_2 = vFence(vMulAddPairsI16(j1_2, y[2]));
    const Vec128 z0r_2 = vFence(vAddI32(z0r_1, p0r_2));
    const Vec128 z0i_2 = vFence(vAddI32(z0i_1, p0i_2));
    const Vec128 p1r_2 = vFence(vMulAddPairsI16(h[2][1], y[2]));
    const Vec128 z1r_2 = vFence(vAddI32(z1r_1, p1r_2));
    const Vec128 z1i_2 = vFence(vAddI32(z1i_1, p1i_2));
    const Vec128 p00_3 = vFence(vMulAddPairsI16(h[3][0], h[3][0]));
    const Vec128 j1_3 = vRotConjSwapFirst(h[3][1], c.negRe);
    const Vec128 g00_3 = vFence(vAddI32(g00_2, p00_3));
    const Vec128 p01_3 = vFence(vMulAddPairsI16(h[3][0], h[3][1]));
    const Vec128 p11_3 = vFence(vMulAddPairsI16(h[3][1], h[3][1]));
    const Vec128 g11_3 = vFence(vAddI32(g11_2, p11_3));
    const Vec128 r_3 = vFence(vAddI32(r_2, p01_3));
    const Vec128 j0_3 = vRotConjSwapFirst(h[3][0], c.negRe);
    const Vec128 pq_3 = vFence(vMulAddPairsI16(j0_3, h[3][1]));
    const Vec128 Rn = vToFloat(mmse2LayerNeg(r_3));
    const Vec128 p0r_3 = vFence(vMulAddPairsI16(h[3][0], y[3]));
    const Vec128 p0i_3 = vFence(vMulAddPairsI16(j0_3, y[3]));
    const Vec128 z0r_3 = vFence(vAddI32(z0r_2, p0r_3));
    const Vec128 z0i_3 = vFence(vAddI32(z0i_2, p0i_3));
    const Vec128 p1r_3 = vFence(vMulAddPairsI16(h[3][1], y[3]));
    const Vec128 p1i_3 = vFence(vMulAddPairsI16(j1_3, y[3]));
    const Vec128 z1r_3 = vFence(vAddI32(z1r_2, p1r_3));
    const Vec128 q_3 = vFence(vAddI32(q_2, pq_3));
    const Vec128 z1i_3 = vFence(vAddI32(z1i_2, p1i_3));
    const Vec128 G00 = vToFloat(g00_3);
    const Vec128 Qn = vToFloat(mmse2LayerNeg(q_3));
    const Vec128 Z0i = vToFloat(z0i_3);
    const Vec128 G11 = vToFloat(g11_3);
    const Vec128 Qp = vToFloat(q_3);
    const Vec128 Z1r = vToFloat(z1r_3);
    const Vec128 a1 = vFence(vMulF(G11, Z0i));
    const Vec128 Z0r = vToFloat(z0r_3);
    const Vec128 c1 = vFence(vMulF(Qn, Z1r));
    const Vec128 Z1i = vToFloat(z1i_3);
    const Vec128 rr = vFence(vMulF(Rn, Rn));
    const Vec128 gg = vFence(vMulF(G11, G00));
    const Vec128 gr = vFence(vSubF(gg, rr));
    const Vec128 b0 = vFence(vMulF(Rn, Z1r));
    const Vec128 qq = vFence(vMulF(Qn, Qn));
    const Vec128 c0 = vFence(vMulF(Qn, Z1i));
    const Vec128 det = vFence(vSubF(gr, qq));
    const Vec128 b1 = vFence(vMulF(Rn, Z1i));
    const Vec128 e = vFence(vRecipEstimate(det));
    const Vec128 a2 = vFence(vMulF(G00, Z1r));
    const Vec128 de = vFence(vMulF(det, e));
    const Vec128 a0 = vFence(vMulF(G11, Z0r));
    const Vec128 s0 = vFence(vAddF(a0, b0));
    const Vec128 s1 = vFence(vAddF(a1, b1));
    o.N0r = vFence(vSubF(s0, c0));
    const Vec128 b3 = vFence(vMulF(Rn, Z0i));
    const Vec128 ee = vFence(vAddF(e, e));
    const Vec128 b2 = vFence(vMulF(Rn, Z0r));
    const Vec128 dee = vFence(vMulF(de, e));
    const Vec128 c2 = vFence(vMulF(Qp, Z0i));
    const Vec128 r = vFence(vSubF(ee, dee));
    const Vec128 c3 = vFence(vMulF(Qp, Z0r));
    o.w = vFence(vMulF(c.scale, r));
    o.N0i = vFence(vAddF(s1, c1));
    const Vec128 s2 = vFence(vAddF(a2, b2));
    const Vec128 a3 = vFence(vMulF(G00, Z1i));
    const Vec128 s3 = vFence(vAddF(a3, b3));
    o.N1r = vFence(vSubF(s2, c2));
    o.N1i = vFence(vAddF(s3, c3));
    o.G00 = G00;
    o.G11 = G11;
    return o;
}

// mmse2LayerTail with its statements in the order chosen for 2X4.
inline void mmse2LayerTail4(const Mmse2LayerHead& h, Nup16sc* out0, Nup16sc* out1, Vec128* acc0, Vec128* acc1) {
    const Vec128 p0r = vFence(vMulF(h.N0r, h.w));
    const Vec128 p0i = vFence(vMulF(h.N0i, h.w));
    const Vec128 p1i = vFence(vMulF(h.N1i, h.w));
    const Vec128 x0i = vFence(vTruncToI32(p0i));
    const Vec128 p1r = vFence(vMulF(h.N1r, h.w));
    const Vec128 d0 = vFence(vMulF(h.G11, h.w));
    const Vec128 x1i = vFence(vTruncToI32(p1i));
    const Vec128 d1 = vFence(vMulF(h.G00, h.w));
    *acc0 = vFence(vAddF(*acc0, d0));
    *acc1 = vFence(vAddF(*acc1, d1));
    const Vec128 x0r = vFence(vTruncToI32(p0r));
    const Vec128 x1r = vFence(vTruncToI32(p1r));
    mmse2LayerStoreHalf(out0, out1, x0r, x0i, x1r, x1i);
}

// Flattened: the pipeline and its stages are inlined into the one loop.
__attribute__((flatten)) NupStatus ownMimoMMSE_2X4_16sc(MimoWorkRecord* rec) { return mmse2LayerKernel<4>(rec); }
