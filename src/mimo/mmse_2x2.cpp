// SPDX-License-Identifier: MIT
// Two layers on two receive antennas. Per subcarrier: the regularised Gram
// matrix G + sigma I of the 2 x 2 channel and the matched filter H^H y in
// exact (wrapping) 32-bit pair-sums, four subcarriers per half-block; then
// the inversion of eight subcarriers at a time in single precision
// (mmse_2layer.h), which also accumulates the inverse's diagonal for the
// per-layer SINR estimates.
//
// All four channel streams come from channel[0]: h10 one antenna stride on,
// h01 one layer stride on, h11 both strides on.
#include "mimo/mimo_record.h"
#include "mimo/mmse_2layer.h"
#include "mimo/vec.h"

namespace {

// Integer terms of four subcarriers; every argument holds four samples.
inline Mmse2LayerTerms terms2x2(const Mmse2LayerConstants& c, Vec128 h00, Vec128 h10, Vec128 h01, Vec128 h11,
                                Vec128 y0, Vec128 y1) {
    // (-im, re) of each coefficient: its pair-sum with b is Im(conj(h) b).
    const Vec128 j00 = vRotConj(h00, c.conjSigns, c.swapReIm);
    const Vec128 j10 = vRotConj(h10, c.conjSigns, c.swapReIm);
    const Vec128 j01 = vRotConj(h01, c.conjSigns, c.swapReIm);
    const Vec128 j11 = vRotConj(h11, c.conjSigns, c.swapReIm);

    Mmse2LayerTerms t;
    t.g00 = vAddI32(vAddI32(vMulAddPairsI16(h00, h00), vMulAddPairsI16(h10, h10)), c.noise);
    t.g11 = vAddI32(vAddI32(vMulAddPairsI16(h01, h01), vMulAddPairsI16(h11, h11)), c.noise);
    const Vec128 r = vAddI32(vMulAddPairsI16(h00, h01), vMulAddPairsI16(h10, h11));
    t.q = vAddI32(vMulAddPairsI16(j00, h01), vMulAddPairsI16(j10, h11));
    t.nr = vSubI32(c.zero, r);
    t.nq = vSubI32(c.zero, t.q);
    t.z0r = vAddI32(vMulAddPairsI16(h00, y0), vMulAddPairsI16(h10, y1));
    t.z0i = vAddI32(vMulAddPairsI16(j00, y0), vMulAddPairsI16(j10, y1));
    t.z1r = vAddI32(vMulAddPairsI16(h01, y0), vMulAddPairsI16(h11, y1));
    t.z1i = vAddI32(vMulAddPairsI16(j01, y0), vMulAddPairsI16(j11, y1));
    return t;
}

}  // namespace

NupStatus ownMimoMMSE_2X2_16sc(MimoWorkRecord* rec) {
    const Mmse2LayerConstants c = mmse2LayerConstants(rec->noiseVariance);
    Vec256 acc0 = wZero();
    Vec256 acc1 = wZero();

    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    const int fullBlocks = nsc / 8;
    const bool tail = nsc - 8 * fullBlocks > 0;
    const ptrdiff_t antennaStride = rec->channelAntennaStride;
    const ptrdiff_t layerStride = rec->channelLayerStride;

    for (int i = 0; i < nsym; ++i) {
        const Nup16sc* h00 = ownStepI16(rec->channel[0], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
        const Nup16sc* h10 = ownStepI16(h00, antennaStride);
        const Nup16sc* h01 = ownStepI16(h00, layerStride);
        const Nup16sc* h11 = ownStepI16(h00, antennaStride + layerStride);
        const Nup16sc* y0 = rec->rx[i];
        const Nup16sc* y1 = rec->rx[12 + i];
        Nup16sc* out0 = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
        Nup16sc* out1 = out0 + rec->dstLayerStride;

        for (int b = 0; b < fullBlocks; ++b) {
            const Vec256 H00 = wLoad(h00), H10 = wLoad(h10), H01 = wLoad(h01), H11 = wLoad(h11);
            const Vec256 Y0 = wLoad(y0), Y1 = wLoad(y1);
            const Mmse2LayerTerms lo = terms2x2(c, wHalf(H00, 0), wHalf(H10, 0), wHalf(H01, 0), wHalf(H11, 0),
                                                wHalf(Y0, 0), wHalf(Y1, 0));
            const Mmse2LayerTerms hi = terms2x2(c, wHalf(H00, 1), wHalf(H10, 1), wHalf(H01, 1), wHalf(H11, 1),
                                                wHalf(Y0, 1), wHalf(Y1, 1));
            mmse2LayerBlock<false>(lo, hi, c, out0, out1, &acc0, &acc1);
            h00 += 8;
            h10 += 8;
            h01 += 8;
            h11 += 8;
            y0 += 8;
            y1 += 8;
            out0 += 32;
            out1 += 32;
        }
        // The last four subcarriers: the rows end there, so only four samples
        // are read from each.
        if (tail) {
            const Mmse2LayerTerms lo =
                terms2x2(c, vLoad(h00), vLoad(h10), vLoad(h01), vLoad(h11), vLoad(y0), vLoad(y1));
            mmse2LayerBlock<true>(lo, lo, c, out0, out1, &acc0, &acc1);
        }
    }

    mmse2LayerFinish(acc0, acc1, rec);
    return nupStatusOk;
}
