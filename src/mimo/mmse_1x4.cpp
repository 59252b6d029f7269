// SPDX-License-Identifier: MIT
// One layer on four receive antennas. Unlike the two-antenna kernel this one
// stays in 16 bits: every product is a rounded Q15 product, the denominator is
// a wrapping 16-bit sum plus the upper half of the noise term, the numerator a
// saturating one, and the division is a 16-bit scale factor 2^21 / denominator
// from a refined single-precision reciprocal. Outputs lie in [-16384, 16383].
#include "mimo/mimo_record.h"
#include "mimo/vec.h"

namespace {

struct Consts1x4 {
    Vec128 realMask;
    Vec128 conj;
    Vec128 swap;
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

// Four subcarriers of antennas 0-3, up to the numerators and scale factors.
// The statements interleave the long reciprocal chain of the scale factors
// with the independent numerator sums.
inline Stage1x4 front1x4(const Consts1x4& c, const Vec128 (&H)[4], const Vec128 (&Y)[4]) {
    // Channel power: the eight rounded squares of a sample summed in 16 bits
    // (wrapping) plus s_hi. The pair-sum against ones forms the two-lane sum
    // exactly in 32 bits; the mask keeps it modulo 2^16, as the 16-bit sum.
    const Vec128 T = vAddI16(
        vAddI16(vAddI16(vMulRoundQ15(H[0], H[0]), vMulRoundQ15(H[1], H[1])), vMulRoundQ15(H[2], H[2])),
        vMulRoundQ15(H[3], H[3]));
    const Vec128 D = vToFloat(vAnd(vAddI32(vMulAddPairsI16(T, c.ones), c.sigmaHi), c.realMask));
    Vec128 A = vAddSatI16(vMulRoundQ15(H[0], Y[0]), vMulRoundQ15(H[1], Y[1]));
    const Vec128 R = vRecip(D);
    A = vAddSatI16(vAddSatI16(A, vMulRoundQ15(H[2], Y[2])), vMulRoundQ15(H[3], Y[3]));
    const Vec128 F = vTruncToI32(vMulF(R, c.scale));
    // (-hi, hr) per sample, the negation wrapping.
    const Vec128 B = vAddSatI16(vAddSatI16(vAddSatI16(vMulRoundQ15(vRotConj(H[0], c.conj, c.swap), Y[0]),
                                                      vMulRoundQ15(vRotConj(H[1], c.conj, c.swap), Y[1])),
                                           vMulRoundQ15(vRotConj(H[2], c.conj, c.swap), Y[2])),
                                vMulRoundQ15(vRotConj(H[3], c.conj, c.swap), Y[3]));
    Stage1x4 st;
    st.S = vPackSatI32ToI16(F, F);
    st.N = vPairSumSatI16(A, B);
    return st;
}

// Scales the numerators and writes sample s of the result at o + 16 s bytes.
inline void back1x4(const Consts1x4& c, const Stage1x4& st, Nup16sc* o) {
    const Vec128 LO = vMulLoI16(st.N, st.S);
    const Vec128 HI = vMulHiI16(st.N, st.S);
    const Vec128 prodRe = vShiftRightI32(vInterleaveLoI16(LO, HI), 9);
    const Vec128 prodIm = vShiftRightI32(vInterleaveHiI16(LO, HI), 9);
    vStoreLanesStep16(o, vShiftRightI16(vShuffleBytes(vPackSatI32ToI16(prodRe, prodIm), c.interleave), 1));
}

}  // namespace

NupStatus ownMimoMMSE_1X4_16sc(MimoWorkRecord* rec) {
    const int sHi = rec->noiseVariance >> 16;
    const Consts1x4 c{kRealPartMask(),
                      kConjSigns(),
                      kSwapReIm(),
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
    for (int i = 0; i < nsym; ++i) {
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

        // One running subcarrier index addresses every row and the output.
        const auto front = [&](int k) {
            Vec128 H[4], Y[4];
            for (int a = 0; a < 4; ++a) {
                H[a] = vLoad(h[a] + k);
                Y[a] = vLoad(y[a] + k);
            }
            return front1x4(c, H, Y);
        };
        // The first stage, which ends in the long reciprocal chain of the
        // scale factors, runs two blocks ahead of the second, so that the
        // chain has finished by the time its block is completed; two blocks
        // per step, so that the stages handed over need no register moves.
        int k = 0;
        if (full >= 8) {
            Stage1x4 a = front(0);
            Stage1x4 b = front(4);
            for (; k + 12 < full; k += 8) {
                back1x4(c, a, o + 4 * k);
                a = front(k + 8);
                back1x4(c, b, o + 4 * k + 16);
                b = front(k + 12);
            }
            back1x4(c, a, o + 4 * k);
            if (k + 8 < full) {
                a = front(k + 8);
                back1x4(c, b, o + 4 * k + 16);
                back1x4(c, a, o + 4 * k + 32);
            } else {
                back1x4(c, b, o + 4 * k + 16);
            }
        } else if (full == 4) {
            back1x4(c, front(0), o);
        }
        // The last block is computed in full from the samples that exist;
        // lanes beyond the count are fed zeros.
        if (tail != 0) {
            Vec128 H[4], Y[4];
            for (int a = 0; a < 4; ++a) {
                H[a] = vLoadPartial(h[a] + full, tail);
                Y[a] = vLoadPartial(y[a] + full, tail);
            }
            back1x4(c, front1x4(c, H, Y), o + 4 * full);
        }
    }
    return nupStatusOk;
}
