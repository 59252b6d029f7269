// SPDX-License-Identifier: MIT
// One layer on two receive antennas: x = (conj(h0) y0 + conj(h1) y1) / (|h0|^2 + |h1|^2 + sigma),
// scaled by 2048. Products and sums are exact 32-bit pair-sums; only the
// division goes through single precision, as a refined reciprocal of the
// denominator shifted down by 11 bits.
#include "mimo/mimo_record.h"
#include "mimo/vec.h"

namespace {

struct Consts1x2 {
    Vec128 conj;
    Vec128 swap;
    Vec128 interleave;
    Vec128 sigma;
};

// Four subcarriers: channel h0, h1 and received y0, y1, four samples each.
// Writes sample s of the result at o + 16 s bytes.
inline void block1x2(const Consts1x2& c, Vec128 H0, Vec128 H1, Vec128 Y0, Vec128 Y1, Nup16sc* o) {
    const Vec128 R0 = vRotConj(H0, c.conj, c.swap);
    const Vec128 R1 = vRotConj(H1, c.conj, c.swap);
    const Vec128 P =
        vAddI32(vAddI32(vMulAddPairsI16(H0, H0), vMulAddPairsI16(H1, H1)), c.sigma);
    const Vec128 D = vShiftRightI32(P, 11);
    const Vec128 INV = vRecip(vToFloat(D));
    const Vec128 RE = vAddI32(vMulAddPairsI16(H0, Y0), vMulAddPairsI16(H1, Y1));
    const Vec128 IM = vAddI32(vMulAddPairsI16(R0, Y0), vMulAddPairsI16(R1, Y1));
    const Vec128 REF = vMulF(vToFloat(RE), INV);
    const Vec128 IMF = vMulF(vToFloat(IM), INV);
    const Vec128 OUT =
        vShuffleBytes(vPackSatI32ToI16(vTruncToI32(REF), vTruncToI32(IMF)), c.interleave);
    vStoreLaneI32(o + 0, OUT, 0);
    vStoreLaneI32(o + 4, OUT, 1);
    vStoreLaneI32(o + 8, OUT, 2);
    vStoreLaneI32(o + 12, OUT, 3);
}

}  // namespace

NupStatus ownMimoMMSE_1X2_16sc(MimoWorkRecord* rec) {
    const Consts1x2 c{kConjSigns(), kSwapReIm(), kInterleaveHalves(), vSplatI32(rec->noiseVariance)};
    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    if (nsym <= 0 || nsc <= 0) {
        return nupStatusOk;
    }
    const int fullBlocks = nsc >> 2;
    const int tail = nsc & 3;
    for (int i = 0; i < nsym; ++i) {
        const Nup16sc* h0 = ownStepI16(rec->channel[0], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
        const Nup16sc* h1 = ownStepI16(h0, rec->channelAntennaStride);
        const Nup16sc* y0 = rec->rx[i];
        const Nup16sc* y1 = rec->rx[12 + i];
        Nup16sc* o = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);

        for (int b = 0; b < fullBlocks; ++b) {
            block1x2(c, vLoad(h0), vLoad(h1), vLoad(y0), vLoad(y1), o);
            h0 += 4;
            h1 += 4;
            y0 += 4;
            y1 += 4;
            o += 16;
        }
        // The last block is computed in full, but the rows hold only the
        // samples that exist: lanes beyond the count are fed zeros.
        if (tail != 0) {
            block1x2(c, vLoadPartial(h0, tail), vLoadPartial(h1, tail), vLoadPartial(y0, tail),
                     vLoadPartial(y1, tail), o);
        }
    }
    return nupStatusOk;
}
