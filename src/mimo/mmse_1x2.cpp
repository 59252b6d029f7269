// SPDX-License-Identifier: MIT
// One layer on two receive antennas: x = (conj(h0) y0 + conj(h1) y1) / (|h0|^2 + |h1|^2 + sigma),
// scaled by 2048. Products and sums are exact 32-bit pair-sums; only the
// division goes through single precision, as a refined reciprocal of the
// denominator shifted down by 11 bits.
#include "mimo/mimo_record.h"
#include "mimo/pipeline.h"
#include "mimo/vec.h"

namespace {

struct Consts1x2 {
    Vec128 negRe;
    Vec128 interleave;
    Vec128 sigma;
};

// What one block of four subcarriers hands from its first stage to its
// second: the refined reciprocal of the shifted denominator and the 32-bit
// real and imaginary parts of conj(h0) y0 + conj(h1) y1.
struct Stage1x2 {
    Vec128 inv, re, im;
};

// Each antenna's rotation is formed first, into a new register (the swap
// comes first); its other two products then consume the channel and received
// vectors in place, so that no sample is copied or read a second time.
inline Stage1x2 front1x2(const Consts1x2& c, Vec128 H0, Vec128 H1, Vec128 Y0, Vec128 Y1) {
    // (-hi, hr) per sample: its pair-sum with y is Im(conj(h) y).
    const Vec128 I0 = vMulAddPairsI16(vRotConjSwapFirst(H0, c.negRe), Y0);
    const Vec128 Q0 = vMulAddPairsI16(Y0, H0);
    const Vec128 M0 = vMulAddPairsI16(H0, H0);
    const Vec128 I1 = vMulAddPairsI16(vRotConjSwapFirst(H1, c.negRe), Y1);
    const Vec128 Q1 = vMulAddPairsI16(Y1, H1);
    const Vec128 M1 = vMulAddPairsI16(H1, H1);
    const Vec128 P = vAddI32(vAddI32(M0, M1), c.sigma);
    const Vec128 D = vShiftRightI32(P, 11);
    Stage1x2 s;
    s.inv = vRecip(vToFloatSmall(D));
    s.re = vAddI32(Q0, Q1);
    s.im = vAddI32(I0, I1);
    return s;
}

// The block's result packed, before the interleave: int16 lanes 0-3 the real
// parts, 4-7 the imaginary parts.
inline Vec128 pack1x2(const Stage1x2& s) {
    const Vec128 REF = vMulF(vToFloat(s.re), s.inv);
    const Vec128 IMF = vMulF(vToFloat(s.im), s.inv);
    return vPackSatI32ToI16(vTruncToI32(REF), vTruncToI32(IMF));
}

// Writes sample s of the block's result at o + 16 s bytes.
inline void back1x2(const Consts1x2& c, const Stage1x2& s, Nup16sc* o) {
    vStoreLanesStep16(o, vShuffleBytes(pack1x2(s), c.interleave));
}

// Two symbols of a group, A and B, at once: the second stage of block j of
// each (sa, sb) and the first stage of block j + 1 (the samples at k), one
// operation at a time in one order, the best the cycle model found for the
// small cores; each symbol's operations are those of step1x2 on its own
// values. The two results are written as pairs: sample s of A and of B as 8
// bytes at o + 16 s bytes (as vStorePairsStep16 does).
inline void step1x2Pair(const Consts1x2& c, Stage1x2& sa, Stage1x2& sb, Nup16sc* o, const Nup16sc* a0,
                        const Nup16sc* a1, const Nup16sc* ya0, const Nup16sc* ya1, const Nup16sc* b0,
                        const Nup16sc* b1, const Nup16sc* yb0, const Nup16sc* yb1, int k) {
    Stage1x2 na, nb;
    const Vec128 Y0A = vFence(vLoad(ya0 + k));
    const Vec128 H1A = vLoad(a1 + k);
    const Vec128 H0A = vLoad(a0 + k);
    const Vec128 Y1A = vFence(vLoad(ya1 + k));
    const Vec128 R0A = vFence(vRotConjSwapFirst(H0A, c.negRe));
    const Vec128 imfA = vFence(vToFloat(sa.im));
    const Vec128 I0A = vFence(vMulAddPairsI16(R0A, Y0A));
    const Vec128 refA = vFence(vToFloat(sa.re));
    const Vec128 IMFA = vFence(vMulF(imfA, sa.inv));
    const Vec128 Q0A = vFence(vMulAddPairsI16(Y0A, H0A));
    const Vec128 H1B = vLoad(b1 + k);
    const Vec128 H0B = vLoad(b0 + k);
    const Vec128 M0A = vFence(vMulAddPairsI16(H0A, H0A));
    const Vec128 tiA = vFence(vTruncToI32(IMFA));
    const Vec128 REFA = vFence(vMulF(refA, sa.inv));
    const Vec128 R1A = vFence(vRotConjSwapFirst(H1A, c.negRe));
    const Vec128 M1A = vFence(vMulAddPairsI16(H1A, H1A));
    const Vec128 I1A = vFence(vMulAddPairsI16(R1A, Y1A));
    const Vec128 MA = vFence(vAddI32(M0A, M1A));
    const Vec128 trA = vFence(vTruncToI32(REFA));
    const Vec128 PA = vFence(vAddI32(MA, c.sigma));
    const Vec128 Q1A = vFence(vMulAddPairsI16(Y1A, H1A));
    const Vec128 pkA = vFence(vPackSatI32ToI16(trA, tiA));
    const Vec128 DA = vFence(vShiftRightI32(PA, 11));
    const Vec128 DfA = vFence(vToFloatSmall(DA));
    na.re = vFence(vAddI32(Q0A, Q1A));
    na.im = vFence(vAddI32(I0A, I1A));
    const Vec128 eA = vFence(vRecipEstimate(DfA));
    const Vec128 deA = vFence(vMulF(DfA, eA));
    const Vec128 eeA = vFence(vAddF(eA, eA));
    const Vec128 deeA = vFence(vMulF(deA, eA));
    na.inv = vSubF(eeA, deeA);
    const Vec128 Y0B = vFence(vLoad(yb0 + k));
    const Vec128 Y1B = vFence(vLoad(yb1 + k));
    const Vec128 refB = vFence(vToFloat(sb.re));
    const Vec128 REFB = vFence(vMulF(refB, sb.inv));
    const Vec128 R0B = vFence(vRotConjSwapFirst(H0B, c.negRe));
    const Vec128 I0B = vFence(vMulAddPairsI16(R0B, Y0B));
    const Vec128 imfB = vFence(vToFloat(sb.im));
    const Vec128 IMFB = vFence(vMulF(imfB, sb.inv));
    const Vec128 M0B = vFence(vMulAddPairsI16(H0B, H0B));
    const Vec128 M1B = vFence(vMulAddPairsI16(H1B, H1B));
    const Vec128 R1B = vFence(vRotConjSwapFirst(H1B, c.negRe));
    const Vec128 tiB = vFence(vTruncToI32(IMFB));
    const Vec128 trB = vFence(vTruncToI32(REFB));
    const Vec128 Q0B = vFence(vMulAddPairsI16(Y0B, H0B));
    const Vec128 pkB = vFence(vPackSatI32ToI16(trB, tiB));
    const Vec128 MB = vFence(vAddI32(M0B, M1B));
    const Vec128 PB = vFence(vAddI32(MB, c.sigma));
    const Vec128 I1B = vFence(vMulAddPairsI16(R1B, Y1B));
    const Vec128 Q1B = vFence(vMulAddPairsI16(Y1B, H1B));
    const Vec128 DB = vFence(vShiftRightI32(PB, 11));
    const Vec128 DfB = vFence(vToFloatSmall(DB));
    const Vec128 eB = vFence(vRecipEstimate(DfB));
    const Vec128 deB = vFence(vMulF(DfB, eB));
    nb.im = vFence(vAddI32(I0B, I1B));
    const Vec128 eeB = vFence(vAddF(eB, eB));
    nb.re = vFence(vAddI32(Q0B, Q1B));
    const Vec128 deeB = vFence(vMulF(deB, eB));
    nb.inv = vSubF(eeB, deeB);
    const Vec128 pre = vFence(vInterleaveLoI16(pkA, pkB));
    const Vec128 pim = vFence(vInterleaveHiI16(pkA, pkB));
    const Vec128 p23 = vFence(vInterleaveHiI16(pre, pim));
    const Vec128 p01 = vFence(vInterleaveLoI16(pre, pim));
    vStoreLo64(o + 8, p23);
    vStoreHi64(o + 4, p01);
    vStoreLo64(o, p01);
    vStoreHi64(o + 12, p23);
    sa = na;
    sb = nb;
}

// back1x2 of one block and front1x2 of the next, operation by operation in
// one order: the current block's scaling, conversions and packing between the
// next block's rotations and products, then the next block's reciprocal
// chain with the current block's four stores between its steps, so that a
// core issuing in order rarely waits for a result (the order is the best
// the cycle model found for the small cores). The same operations on the same
// values as the two stages apart.
inline Stage1x2 step1x2(const Consts1x2& c, const Stage1x2& s, Nup16sc* o, Vec128 H0, Vec128 H1, Vec128 Y0,
                        Vec128 Y1) {
    Stage1x2 n;
    const Vec128 ref = vFence(vToFloat(s.re));
    const Vec128 REF = vFence(vMulF(ref, s.inv));
    const Vec128 R0 = vFence(vRotConjSwapFirst(H0, c.negRe));
    const Vec128 I0 = vFence(vMulAddPairsI16(R0, Y0));
    const Vec128 imf = vFence(vToFloat(s.im));
    const Vec128 IMF = vFence(vMulF(imf, s.inv));
    const Vec128 M1 = vFence(vMulAddPairsI16(H1, H1));
    const Vec128 R1 = vFence(vRotConjSwapFirst(H1, c.negRe));
    const Vec128 Q0 = vFence(vMulAddPairsI16(Y0, H0));
    const Vec128 I1 = vFence(vMulAddPairsI16(R1, Y1));
    const Vec128 M0 = vFence(vMulAddPairsI16(H0, H0));
    const Vec128 ti = vFence(vTruncToI32(IMF));
    const Vec128 M = vFence(vAddI32(M0, M1));
    const Vec128 tr = vFence(vTruncToI32(REF));
    const Vec128 pk = vFence(vPackSatI32ToI16(tr, ti));
    const Vec128 P = vFence(vAddI32(M, c.sigma));
    const Vec128 Q1 = vFence(vMulAddPairsI16(Y1, H1));
    const Vec128 out = vFence(vShuffleBytes(pk, c.interleave));
    const Vec128 D = vFence(vShiftRightI32(P, 11));
    // The reciprocal as in vRecip: estimate e, then (e + e) - ((d e) e).
    const Vec128 Df = vFence(vToFloatSmall(D));
    n.im = vFence(vAddI32(I0, I1));
    n.re = vFence(vAddI32(Q0, Q1));
    const Vec128 e = vFence(vRecipEstimate(Df));
    const Vec128 ee = vFence(vAddF(e, e));
    const Vec128 de = vFence(vMulF(Df, e));
    vStoreLaneI32(o + 8, out, 2);
    vStoreLaneI32(o, out, 0);
    vStoreLaneI32(o + 4, out, 1);
    const Vec128 dee = vFence(vMulF(de, e));
    vStoreLaneI32(o + 12, out, 3);
    n.inv = vSubF(ee, dee);
    return n;
}

}  // namespace

NupStatus ownMimoMMSE_1X2_16sc(MimoWorkRecord* rec) {
    const Consts1x2 c{kNegRealSigns(), kInterleaveHalves(), vSplatI32(rec->noiseVariance)};
    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    if (nsym <= 0 || nsc <= 0) {
        return nupStatusOk;
    }
    const int full = nsc & ~3;
    const int tail = nsc & 3;
    // Symbols go in pairs, i and i + 1 with i even: their outputs lie side by
    // side in the group's row, so each subcarrier's two results are written
    // as one 8-byte pair, and the two symbols' independent work fills the
    // waits of each other's reciprocal chains. An odd last symbol goes alone.
    // Each symbol's arithmetic is the same either way.
    int i = 0;
    for (; i + 2 <= nsym; i += 2) {
        const Nup16sc* a0 = ownStepI16(rec->channel[0], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
        const Nup16sc* a1 = ownStepI16(a0, rec->channelAntennaStride);
        const Nup16sc* b0 = ownStepI16(a0, rec->channelSymbolStride);
        const Nup16sc* b1 = ownStepI16(b0, rec->channelAntennaStride);
        const Nup16sc* ya0 = rec->rx[i];
        const Nup16sc* ya1 = rec->rx[12 + i];
        const Nup16sc* yb0 = rec->rx[i + 1];
        const Nup16sc* yb1 = rec->rx[12 + i + 1];
        Nup16sc* o = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
        struct Two {
            Stage1x2 a, b;
        };
        const auto front = [&](int j) {
            const int k = 4 * j;
            Two t;
            t.a = front1x2(c, vLoad(a0 + k), vLoad(a1 + k), vFence(vLoad(ya0 + k)), vFence(vLoad(ya1 + k)));
            t.b = front1x2(c, vLoad(b0 + k), vLoad(b1 + k), vFence(vLoad(yb0 + k)), vFence(vLoad(yb1 + k)));
            return t;
        };
        const auto back = [&](int j, const Two& t) { vStorePairsStep16(o + 16 * j, pack1x2(t.a), pack1x2(t.b)); };
        const auto step = [&](int j, const Two& t) {
            const int k = 4 * j + 4;
            Two n = t;
            step1x2Pair(c, n.a, n.b, o + 16 * j, a0, a1, ya0, ya1, b0, b1, yb0, yb1, k);
            return n;
        };
        ownRunPipelineInterleaved(full / 4, front, back, step);
        // The last block from the samples that exist, as below.
        if (tail != 0) {
            const Stage1x2 sa = front1x2(c, vLoadPartial(a0 + full, tail), vLoadPartial(a1 + full, tail),
                                         vLoadPartial(ya0 + full, tail), vLoadPartial(ya1 + full, tail));
            const Stage1x2 sb = front1x2(c, vLoadPartial(b0 + full, tail), vLoadPartial(b1 + full, tail),
                                         vLoadPartial(yb0 + full, tail), vLoadPartial(yb1 + full, tail));
            vStorePairsStep16(o + 4 * full, pack1x2(sa), pack1x2(sb));
        }
    }
    for (; i < nsym; ++i) {
        const Nup16sc* h0 = ownStepI16(rec->channel[0], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
        const Nup16sc* h1 = ownStepI16(h0, rec->channelAntennaStride);
        const Nup16sc* y0 = rec->rx[i];
        const Nup16sc* y1 = rec->rx[12 + i];
        Nup16sc* o = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);

        // Blocks of four subcarriers; the first stage of the next block, which
        // ends in the long reciprocal chain, runs with the second stage of the
        // current one, the two interleaved operation by operation (step1x2).
        // The received vectors are pinned in registers: the compiler would
        // otherwise read a row a second time instead of copying it.
        const auto front = [&](int j) {
            const int k = 4 * j;
            return front1x2(c, vLoad(h0 + k), vLoad(h1 + k), vFence(vLoad(y0 + k)), vFence(vLoad(y1 + k)));
        };
        const auto back = [&](int j, const Stage1x2& s) { back1x2(c, s, o + 16 * j); };
        const auto step = [&](int j, const Stage1x2& s) {
            const int k = 4 * j + 4;
            return step1x2(c, s, o + 16 * j, vLoad(h0 + k), vLoad(h1 + k), vFence(vLoad(y0 + k)),
                           vFence(vLoad(y1 + k)));
        };
        ownRunPipelineInterleaved(full / 4, front, back, step);
        // The last block is computed in full, but the rows hold only the
        // samples that exist: lanes beyond the count are fed zeros.
        if (tail != 0) {
            back1x2(c, front1x2(c, vLoadPartial(h0 + full, tail), vLoadPartial(h1 + full, tail),
                             vLoadPartial(y0 + full, tail), vLoadPartial(y1 + full, tail)),
                    o + 4 * full);
        }
    }
    return nupStatusOk;
}
