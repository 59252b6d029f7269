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
    Vec128 negReal;
    Vec128 interleave;
    Vec128 scale;
    Vec128 sigmaHi;
};

// (-hi, hr) per sample, the negation wrapping.
inline Vec128 rotate(const Consts1x4& c, Vec128 h) {
    return vMulLoI16(vPermuteLoI16(vPermuteHiI16(h, 0xB1), 0xB1), c.negReal);
}

// Four subcarriers of antennas 0-3. Writes sample s at o + 16 s bytes.
inline void block1x4(const Consts1x4& c, const Vec128 (&H)[4], const Vec128 (&Y)[4], Nup16sc* o) {
    const Vec128 T = vAddI16(
        vAddI16(vAddI16(vMulRoundQ15(H[0], H[0]), vMulRoundQ15(H[1], H[1])), vMulRoundQ15(H[2], H[2])),
        vMulRoundQ15(H[3], H[3]));
    const Vec128 P = vPairSumI16(T, T);
    const Vec128 D = vAddI16(vAnd(vInterleaveLoI16(P, P), c.realMask), c.sigmaHi);
    const Vec128 F = vTruncToI32(vMulF(vRecip(vToFloat(D)), c.scale));
    const Vec128 S = vPackSatI32ToI16(F, F);

    const Vec128 A = vAddSatI16(
        vAddSatI16(vAddSatI16(vMulRoundQ15(H[0], Y[0]), vMulRoundQ15(H[1], Y[1])), vMulRoundQ15(H[2], Y[2])),
        vMulRoundQ15(H[3], Y[3]));
    const Vec128 B = vAddSatI16(vAddSatI16(vAddSatI16(vMulRoundQ15(rotate(c, H[0]), Y[0]),
                                                      vMulRoundQ15(rotate(c, H[1]), Y[1])),
                                           vMulRoundQ15(rotate(c, H[2]), Y[2])),
                                vMulRoundQ15(rotate(c, H[3]), Y[3]));
    const Vec128 N = vPairSumSatI16(A, B);

    const Vec128 LO = vMulLoI16(N, S);
    const Vec128 HI = vMulHiI16(N, S);
    const Vec128 prodRe = vShiftRightI32(vInterleaveLoI16(LO, HI), 9);
    const Vec128 prodIm = vShiftRightI32(vInterleaveHiI16(LO, HI), 9);
    const Vec128 OUT = vShiftRightI16(vShuffleBytes(vPackSatI32ToI16(prodRe, prodIm), c.interleave), 1);
    vStoreLaneI32(o + 0, OUT, 0);
    vStoreLaneI32(o + 4, OUT, 1);
    vStoreLaneI32(o + 8, OUT, 2);
    vStoreLaneI32(o + 12, OUT, 3);
}

}  // namespace

NupStatus ownMimoMMSE_1X4_16sc(MimoWorkRecord* rec) {
    const int sHi = rec->noiseVariance >> 16;
    const Consts1x4 c{kRealPartMask(), kNegRealSigns(), kInterleaveHalves(),
                      vMulF(vSplatF(2048.0f), vSplatF(1024.0f)), vSetI16(sHi, 0, sHi, 0, sHi, 0, sHi, 0)};
    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    if (nsym <= 0 || nsc <= 0) {
        return nupStatusOk;
    }
    const int fullBlocks = nsc >> 2;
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

        Vec128 H[4];
        Vec128 Y[4];
        for (int b = 0; b < fullBlocks; ++b) {
            for (int a = 0; a < 4; ++a) {
                H[a] = vLoad(h[a]);
                Y[a] = vLoad(y[a]);
                h[a] += 4;
                y[a] += 4;
            }
            block1x4(c, H, Y, o);
            o += 16;
        }
        // The last block is computed in full from the samples that exist;
        // lanes beyond the count are fed zeros.
        if (tail != 0) {
            for (int a = 0; a < 4; ++a) {
                H[a] = vLoadPartial(h[a], tail);
                Y[a] = vLoadPartial(y[a], tail);
            }
            block1x4(c, H, Y, o);
        }
    }
    return nupStatusOk;
}
