// SPDX-License-Identifier: MIT
// One layer on four receive antennas. Unlike the two-antenna kernel this one
// stays in 16 bits: every product is a rounded Q15 product, the denominator is
// a wrapping 16-bit sum plus the upper half of the noise term, the numerator a
// saturating one, and the division is a 16-bit scale factor 2^21 / denominator
// from a refined single-precision reciprocal. Outputs lie in [-16384, 16383].
#include "mimo/mimo_record.h"
#include "mimo/pipeline.h"
#include "mimo/vec.h"

namespace {

struct Consts1x4 {
    Vec128 realMask;
    Vec128 negRe;
    Vec128 ones;
    Vec128 interleave;
    Vec128 scale;
    Vec128 sigmaHi;
};

// What one block hands from its first stage to its second: the saturating
// numerators (lanes 0-3 real, 4-7 imaginary) and the 16-bit scale factors
// (lanes s and s + 4 for sample s).
struct Stage1x4 {
    Vec128 N;
    Vec128 S;
};

// Four subcarriers of antennas 0-3, up to the numerators and scale factors
// (the first block of each symbol and the last, partial one). Each antenna's
// samples are read once and all three of its products are formed before the
// next antenna is read: the channel vector is copied once, for its rotation,
// and is otherwise consumed in place, so that no sample has to be loaded
// twice (the received vector is pinned in a register, which the compiler
// would otherwise refill from its row rather than copy). The numerator sums
// keep antenna order (they saturate); the wrapping power sum needs none.
inline Stage1x4 front1x4(const Consts1x4& c, const Nup16sc* const (&h)[4], const Nup16sc* const (&y)[4],
                         int k, int n) {
    Vec128 T, A, B;
    for (int a = 0; a < 4; ++a) {
        const Vec128 H = n == 4 ? vLoad(h[a] + k) : vLoadPartial(h[a] + k, n);
        const Vec128 Y = vFence(n == 4 ? vLoad(y[a] + k) : vLoadPartial(y[a] + k, n));
        // (-hi, hr) per sample, the negation wrapping.
        const Vec128 rot = vRotConjSwapFirst(H, c.negRe);
        const Vec128 im = vMulRoundQ15(rot, Y);
        const Vec128 re = vMulRoundQ15(Y, H);
        const Vec128 sq = vMulRoundQ15(H, H);
        if (a == 0) {
            T = sq;
            A = re;
            B = im;
        } else {
            T = vAddI16(T, sq);
            A = vAddSatI16(A, re);
            B = vAddSatI16(B, im);
        }
    }
    // Channel power: the eight rounded squares of a sample summed in 16 bits
    // (wrapping) plus s_hi. The pair-sum against ones forms the two-lane sum
    // exactly in 32 bits; the mask keeps it modulo 2^16, as the 16-bit sum.
    const Vec128 D = vToFloat(vAnd(vAddI32(vMulAddPairsI16(T, c.ones), c.sigmaHi), c.realMask));
    const Vec128 F = vTruncToI32(vMulF(vRecip(D), c.scale));
    Stage1x4 st;
    st.S = vPackSatI32ToI16(F, F);
    st.N = vPairSumSatI16(A, B);
    return st;
}

// The block's result before the interleave: int16 lanes 0-3 the real parts,
// 4-7 the imaginary parts, each already halved (the shift is lane by lane, so
// it may come before the lanes are rearranged for the store).
inline Vec128 pack1x4(const Stage1x4& st) {
    const Vec128 LO = vMulLoI16(st.N, st.S);
    const Vec128 HI = vMulHiI16(st.N, st.S);
    const Vec128 prodRe = vShiftRightI32(vInterleaveLoI16(LO, HI), 9);
    const Vec128 prodIm = vShiftRightI32(vInterleaveHiI16(LO, HI), 9);
    return vShiftRightI16(vPackSatI32ToI16(prodRe, prodIm), 1);
}

// Scales the numerators and writes sample s of the result at o + 16 s bytes
// (one-symbol path). The byte shuffle here beats the 32-bit interleave and
// pack on the large cores by more than it loses on the small ones.
inline void back1x4(const Consts1x4& c, const Stage1x4& st, Nup16sc* o) {
    vStoreLanesStep16(o, vShuffleBytes(pack1x4(st), c.interleave));
}

// p advanced by the given number of bytes.
inline const void* at(const Nup16sc* p, ptrdiff_t bytes) { return reinterpret_cast<const char*>(p) + bytes; }

// The one-symbol path (an odd last symbol): back1x4 of one block and
// front1x4 of the block at k, operation by operation in one order: the
// channel powers first, so that the next block's chain of scale factors can
// start, then its steps with the numerator products of each antenna and the
// current block's scaling and stores between them, so that a core issuing in
// order rarely waits for a result (the order is the best the cycle model
// found for the small cores). The numerator sums keep antenna order (they
// saturate). The same operations on the same values as the two stages apart.
// The rotations are (-hi, hr) per sample, the negation wrapping; their word
// shuffles leave H in place, so that it needs no copy. The reciprocal is as
// in vRecip: estimate e, then (e + e) - ((d e) e). The result's halves are
// interleaved as 16-bit words (each part saturated against itself), where a
// byte shuffle would cost several micro-ops on the small cores.
inline Stage1x4 step1x4(const Consts1x4& c, const Stage1x4& st, Nup16sc* o, const Nup16sc* const (&h)[4],
                        const Nup16sc* const (&y)[4], int k) {
    Stage1x4 n;
    const Vec128 H0 = vLoad(h[0] + k);
    const Vec128 H2 = vLoad(h[2] + k);
    const Vec128 H3 = vLoad(h[3] + k);
    const Vec128 H1 = vLoad(h[1] + k);
    const Vec128 T1 = vFence(vMulRoundQ15(H1, H1));
    const Vec128 T2 = vFence(vMulRoundQ15(H2, H2));
    const Vec128 T3 = vFence(vMulRoundQ15(H3, H3));
    const Vec128 T0 = vFence(vMulRoundQ15(H0, H0));
    const Vec128 T01 = vFence(vAddI16(T0, T1));
    const Vec128 T012 = vFence(vAddI16(T01, T2));
    const Vec128 T = vFence(vAddI16(T012, T3));
    const Vec128 LO = vFence(vMulLoI16(st.N, st.S));
    const Vec128 P = vFence(vAnd(vAddI32(vMulAddPairsI16(T, c.ones), c.sigmaHi), c.realMask));
    const Vec128 HI = vFence(vMulHiI16(st.N, st.S));
    const Vec128 Y0 = vFence(vLoad(y[0] + k));
    const Vec128 prodIm = vShiftRightI32(vInterleaveHiI16(LO, HI), 9);
    const Vec128 im0 = vFence(vMulRoundQ15(vRotConjSwapFirst(H0, c.negRe), Y0));
    const Vec128 D = vFence(vToFloat(P));
    const Vec128 re0 = vFence(vMulRoundQ15(Y0, H0));
    const Vec128 e = vFence(vRecipEstimate(D));
    const Vec128 pi = vFence(vPackSatI32ToI16(prodIm, prodIm));
    const Vec128 prodRe = vShiftRightI32(vInterleaveLoI16(LO, HI), 9);
    const Vec128 Y1 = vFence(vLoad(y[1] + k));
    const Vec128 re1 = vFence(vMulRoundQ15(Y1, H1));
    const Vec128 im1 = vFence(vMulRoundQ15(vRotConjSwapFirst(H1, c.negRe), Y1));
    const Vec128 Y2 = vFence(vLoad(y[2] + k));
    const Vec128 A1 = vFence(vAddSatI16(re0, re1));
    const Vec128 de = vFence(vMulF(D, e));
    const Vec128 B1 = vFence(vAddSatI16(im0, im1));
    const Vec128 im2 = vFence(vMulRoundQ15(vRotConjSwapFirst(H2, c.negRe), Y2));
    const Vec128 ee = vFence(vAddF(e, e));
    const Vec128 dee = vFence(vMulF(de, e));
    const Vec128 pr = vFence(vPackSatI32ToI16(prodRe, prodRe));
    const Vec128 out = vFence(vShiftRightI16(vInterleaveLoI16(pr, pi), 1));
    const Vec128 re2 = vFence(vMulRoundQ15(Y2, H2));
    const Vec128 B2 = vFence(vAddSatI16(B1, im2));
    vStoreLanesStep16(o, out);
    const Vec128 A2 = vFence(vAddSatI16(A1, re2));
    const Vec128 Y3 = vFence(vLoad(y[3] + k));
    const Vec128 im3 = vFence(vMulRoundQ15(vRotConjSwapFirst(H3, c.negRe), Y3));
    const Vec128 re3 = vFence(vMulRoundQ15(Y3, H3));
    const Vec128 B3 = vFence(vAddSatI16(B2, im3));
    const Vec128 F = vTruncToI32(vMulF(vSubF(ee, dee), c.scale));
    n.S = vPackSatI32ToI16(F, F);
    const Vec128 A3 = vFence(vAddSatI16(A2, re3));
    n.N = vPairSumSatI16(A3, B3);
    return n;
}

// The step of two symbols of a group, a (even) and b (the next): the second
// stage of the previous block and the first stage of the block at k for
// both, operation by operation in one order (the best the cycle model found
// for the small cores); the same operations on the same values as the two
// stages apart. In outline: a's products with a's scaling of the previous
// block among them, then a's channel power; b's products with b's scaling
// among them, then b's channel power; then the two reciprocal chains side by
// side, step for step, with the pair sums between their steps; the store of
// the previous block's results at the end. A core issuing in order so finds
// independent work while a chain runs.
// Each antenna's rotation is formed first, into a new register; its
// products then consume the received vector and, with the square last, the
// channel vector in place, so that no sample needs a copy or a second read.
// The numerator sums keep antenna order (they saturate). Their pair sums are
// formed exactly in 32 bits against ones and saturated by the pack, which is
// what the saturating horizontal add does: that add holds port 0 of the
// in-order cores longer than the two multiply-adds and the pack do, and is
// several micro-ops on the large cores. The results are halved before the
// pair store (the shift is lane by lane).
// Symbol b's channel rows lie one symbol stride beyond a's: kb is k plus
// that stride in bytes, one offset for all four rows.
__attribute__((always_inline)) inline void stepPair1x4(const Consts1x4& c, const Stage1x4& sa, const Stage1x4& sb,
                                                      Stage1x4* na, Stage1x4* nb, Nup16sc* o,
                                                      const Nup16sc* const (&h)[4], const Nup16sc* const (&ya)[4],
                                                      const Nup16sc* const (&yb)[4], ptrdiff_t k, ptrdiff_t kb) {
    const Vec128 H0a = vLoad(at(h[0], k));
    const Vec128 Y0a = vFence(vLoad(at(ya[0], k)));
    const Vec128 LOa = vFence(vMulLoI16(sa.N, sa.S));
    const Vec128 im0a = vFence(vMulRoundQ15(vRotConjSwapFirst(H0a, c.negRe), Y0a));
    const Vec128 re0a = vFence(vMulRoundQ15(Y0a, H0a));
    const Vec128 H1a = vLoad(at(h[1], k));
    const Vec128 T0a = vFence(vMulRoundQ15(H0a, H0a));
    const Vec128 H3b = vLoad(at(h[3], kb));
    const Vec128 HIa = vFence(vMulHiI16(sa.N, sa.S));
    const Vec128 H2a = vLoad(at(h[2], k));
    const Vec128 Y1a = vFence(vLoad(at(ya[1], k)));
    const Vec128 im1a = vFence(vMulRoundQ15(vRotConjSwapFirst(H1a, c.negRe), Y1a));
    const Vec128 re1a = vFence(vMulRoundQ15(Y1a, H1a));
    const Vec128 Y2a = vFence(vLoad(at(ya[2], k)));
    const Vec128 T1a = vFence(vMulRoundQ15(H1a, H1a));
    const Vec128 A1a = vFence(vAddSatI16(re0a, re1a));
    const Vec128 H3a = vLoad(at(h[3], k));
    const Vec128 T01a = vFence(vAddI16(T0a, T1a));
    const Vec128 B1a = vFence(vAddSatI16(im0a, im1a));
    const Vec128 prodRea = vShiftRightI32(vInterleaveLoI16(LOa, HIa), 9);
    const Vec128 prodIma = vShiftRightI32(vInterleaveHiI16(LOa, HIa), 9);
    const Vec128 im2a = vFence(vMulRoundQ15(vRotConjSwapFirst(H2a, c.negRe), Y2a));
    const Vec128 H2b = vLoad(at(h[2], kb));
    const Vec128 T2a = vFence(vMulRoundQ15(H2a, H2a));
    const Vec128 H0b = vLoad(at(h[0], kb));
    const Vec128 re2a = vFence(vMulRoundQ15(Y2a, H2a));
    const Vec128 T012a = vFence(vAddI16(T01a, T2a));
    const Vec128 A2a = vFence(vAddSatI16(A1a, re2a));
    const Vec128 pka = vFence(vShiftRightI16(vPackSatI32ToI16(prodRea, prodIma), 1));
    const Vec128 Y3a = vFence(vLoad(at(ya[3], k)));
    const Vec128 LOb = vFence(vMulLoI16(sb.N, sb.S));
    const Vec128 im3a = vFence(vMulRoundQ15(vRotConjSwapFirst(H3a, c.negRe), Y3a));
    const Vec128 re3a = vFence(vMulRoundQ15(Y3a, H3a));
    const Vec128 H1b = vLoad(at(h[1], kb));
    const Vec128 T3a = vFence(vMulRoundQ15(H3a, H3a));
    const Vec128 Ta = vFence(vAddI16(T012a, T3a));
    const Vec128 Pa = vFence(vAnd(vAddI32(vMulAddPairsI16(Ta, c.ones), c.sigmaHi), c.realMask));
    const Vec128 A3a = vFence(vAddSatI16(A2a, re3a));
    const Vec128 B2a = vFence(vAddSatI16(B1a, im2a));
    const Vec128 B3a = vFence(vAddSatI16(B2a, im3a));
    const Vec128 HIb = vFence(vMulHiI16(sb.N, sb.S));
    const Vec128 Y0b = vFence(vLoad(at(yb[0], k)));
    const Vec128 Y1b = vFence(vLoad(at(yb[1], k)));
    const Vec128 im0b = vFence(vMulRoundQ15(vRotConjSwapFirst(H0b, c.negRe), Y0b));
    const Vec128 re0b = vFence(vMulRoundQ15(Y0b, H0b));
    const Vec128 T0b = vFence(vMulRoundQ15(H0b, H0b));
    const Vec128 im1b = vFence(vMulRoundQ15(vRotConjSwapFirst(H1b, c.negRe), Y1b));
    const Vec128 re1b = vFence(vMulRoundQ15(Y1b, H1b));
    const Vec128 T1b = vFence(vMulRoundQ15(H1b, H1b));
    const Vec128 T01b = vFence(vAddI16(T0b, T1b));
    const Vec128 B1b = vFence(vAddSatI16(im0b, im1b));
    const Vec128 A1b = vFence(vAddSatI16(re0b, re1b));
    const Vec128 prodImb = vShiftRightI32(vInterleaveHiI16(LOb, HIb), 9);
    const Vec128 prodReb = vShiftRightI32(vInterleaveLoI16(LOb, HIb), 9);
    const Vec128 Y2b = vFence(vLoad(at(yb[2], k)));
    const Vec128 im2b = vFence(vMulRoundQ15(vRotConjSwapFirst(H2b, c.negRe), Y2b));
    const Vec128 re2b = vFence(vMulRoundQ15(Y2b, H2b));
    const Vec128 T2b = vFence(vMulRoundQ15(H2b, H2b));
    const Vec128 B2b = vFence(vAddSatI16(B1b, im2b));
    const Vec128 pkb = vFence(vShiftRightI16(vPackSatI32ToI16(prodReb, prodImb), 1));
    const Vec128 A2b = vFence(vAddSatI16(A1b, re2b));
    const Vec128 Y3b = vFence(vLoad(at(yb[3], k)));
    const Vec128 T012b = vFence(vAddI16(T01b, T2b));
    const Vec128 im3b = vFence(vMulRoundQ15(vRotConjSwapFirst(H3b, c.negRe), Y3b));
    const Vec128 re3b = vFence(vMulRoundQ15(Y3b, H3b));
    const Vec128 T3b = vFence(vMulRoundQ15(H3b, H3b));
    const Vec128 Tb = vFence(vAddI16(T012b, T3b));
    const Vec128 Pb = vFence(vAnd(vAddI32(vMulAddPairsI16(Tb, c.ones), c.sigmaHi), c.realMask));
    const Vec128 A3b = vFence(vAddSatI16(A2b, re3b));
    const Vec128 B3b = vFence(vAddSatI16(B2b, im3b));
    const Vec128 Db = vFence(vToFloat(Pb));
    const Vec128 SRa = vFence(vMulAddPairsI16(A3a, c.ones));
    const Vec128 Da = vFence(vToFloat(Pa));
    const Vec128 SRb = vFence(vMulAddPairsI16(A3b, c.ones));
    const Vec128 ea = vFence(vRecipEstimate(Da));
    const Vec128 eb = vFence(vRecipEstimate(Db));
    const Vec128 SIa = vFence(vMulAddPairsI16(B3a, c.ones));
    const Vec128 dea = vFence(vMulF(Da, ea));
    const Vec128 deb = vFence(vMulF(Db, eb));
    na->N = vPackSatI32ToI16(SRa, SIa);
    const Vec128 SIb = vFence(vMulAddPairsI16(B3b, c.ones));
    nb->N = vPackSatI32ToI16(SRb, SIb);
    const Vec128 eeb = vFence(vAddF(eb, eb));
    const Vec128 eea = vFence(vAddF(ea, ea));
    const Vec128 deea = vFence(vMulF(dea, ea));
    const Vec128 deeb = vFence(vMulF(deb, eb));
    const Vec128 Fa = vTruncToI32(vMulF(vSubF(eea, deea), c.scale));
    na->S = vPackSatI32ToI16(Fa, Fa);
    const Vec128 Fb = vTruncToI32(vMulF(vSubF(eeb, deeb), c.scale));
    vStorePairsStep16(o, pka, pkb);
    nb->S = vPackSatI32ToI16(Fb, Fb);
}

}  // namespace

NupStatus ownMimoMMSE_1X4_16sc(MimoWorkRecord* rec) {
    const int sHi = rec->noiseVariance >> 16;
    const Consts1x4 c{kRealPartMask(),
                      kNegRealSigns(),
                      vSetI16(1, 1, 1, 1, 1, 1, 1, 1),
                      kInterleaveHalves(),
                      vMulF(vSplatF(2048.0f), vSplatF(1024.0f)),
                      vSetI16(sHi, 0, sHi, 0, sHi, 0, sHi, 0)};
    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    if (nsym <= 0 || nsc <= 0) {
        return nupStatusOk;
    }
    const int full = nsc & ~3;
    const int tail = nsc & 3;
    int i = 0;
    // Two symbols per pass, i even and i + 1: both lie in one group, where
    // their outputs are adjacent elements, written together as 8-byte pairs.
    // An odd last symbol goes through the one-symbol loop below.
    for (; i + 2 <= nsym; i += 2) {
        const ptrdiff_t symOff = static_cast<ptrdiff_t>(i) * rec->channelSymbolStride;
        const Nup16sc* ha[4];
        ha[0] = ownStepI16(rec->channel[0], symOff);
        ha[1] = ownStepI16(ha[0], rec->channelAntennaStride);
        ha[2] = ownStepI16(rec->channel[1], symOff);
        ha[3] = ownStepI16(ha[2], rec->channelAntennaStride);
        const Nup16sc* hb[4];
        for (int a = 0; a < 4; ++a) {
            hb[a] = ownStepI16(ha[a], rec->channelSymbolStride);
        }
        const ptrdiff_t bOff = 2 * static_cast<ptrdiff_t>(rec->channelSymbolStride);
        const Nup16sc* ya[4] = {rec->rx[i], rec->rx[12 + i], rec->rx[24 + i], rec->rx[36 + i]};
        const Nup16sc* yb[4] = {rec->rx[i + 1], rec->rx[13 + i], rec->rx[25 + i], rec->rx[37 + i]};
        Nup16sc* o = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
        struct Two {
            Stage1x4 a, b;
        };
        const auto front = [&](int j) {
            Two t;
            t.a = front1x4(c, ha, ya, 4 * j, 4);
            t.b = front1x4(c, hb, yb, 4 * j, 4);
            return t;
        };
        const auto back = [&](int j, const Two& t) { vStorePairsStep16(o + 16 * j, pack1x4(t.a), pack1x4(t.b)); };
        // The step is forced inline: left to itself the compiler calls it.
        const auto step = [&](int j, const Two& t) __attribute__((always_inline)) {
            Two n;
            const ptrdiff_t k = 16 * static_cast<ptrdiff_t>(j) + 16;
            // Opaque, so that the compiler indexes b's four channel rows from
            // a's with this one register instead of keeping four more row
            // pointers (there are not enough registers for them).
            ptrdiff_t kb = k + bOff;
            __asm__("" : "+r"(kb));
            stepPair1x4(c, t.a, t.b, &n.a, &n.b, o + 16 * j, ha, ya, yb, k, kb);
            return n;
        };
        ownRunPipelineInterleaved(full / 4, front, back, step);
        if (tail != 0) {
            vStorePairsStep16(o + 4 * full, pack1x4(front1x4(c, ha, ya, full, tail)),
                              pack1x4(front1x4(c, hb, yb, full, tail)));
        }
    }
    for (; i < nsym; ++i) {
        // Antennas 0, 1 from the first channel base, 2, 3 from the second; both
        // pairs step by the caller's symbol stride.
        const ptrdiff_t symOff = static_cast<ptrdiff_t>(i) * rec->channelSymbolStride;
        const Nup16sc* h[4];
        h[0] = ownStepI16(rec->channel[0], symOff);
        h[1] = ownStepI16(h[0], rec->channelAntennaStride);
        h[2] = ownStepI16(rec->channel[1], symOff);
        h[3] = ownStepI16(h[2], rec->channelAntennaStride);
        const Nup16sc* y[4] = {rec->rx[i], rec->rx[12 + i], rec->rx[24 + i], rec->rx[36 + i]};
        Nup16sc* o = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);

        // Blocks of four subcarriers; the first stage, which ends in the long
        // reciprocal chain of the scale factors, runs one block ahead of the
        // second, the two interleaved operation by operation (step1x4).
        const auto front = [&](int j) { return front1x4(c, h, y, 4 * j, 4); };
        const auto back = [&](int j, const Stage1x4& s) { back1x4(c, s, o + 16 * j); };
        const auto step = [&](int j, const Stage1x4& s) { return step1x4(c, s, o + 16 * j, h, y, 4 * j + 4); };
        ownRunPipelineInterleaved(full / 4, front, back, step);
        // The last block is computed in full from the samples that exist;
        // lanes beyond the count are fed zeros.
        if (tail != 0) {
            back1x4(c, front1x4(c, h, y, full, tail), o + 4 * full);
        }
    }
    return nupStatusOk;
}
