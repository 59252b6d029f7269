// SPDX-License-Identifier: MIT
// Two layers on four receive antennas. Per subcarrier: the regularised Gram
// matrix G + sigma I of the 4 x 2 channel and the matched filter H^H y in
// exact (wrapping) 32-bit pair-sums over the four antennas, four subcarriers
// per half-block; then the inversion of eight subcarriers at a time in single
// precision (mmse_2layer.h), which also accumulates the inverse's diagonal
// for the per-layer SINR estimates.
//
// Each channel entry holds one antenna pair: entry 0 antennas 0 and 1, entry 1
// antennas 2 and 3, both laid out alike (odd antenna one antenna stride on,
// layer 1 one layer stride on, so the odd antenna's layer 1 both strides on).
#include "mimo/mimo_record.h"
#include "mimo/mmse_2layer.h"
#include "mimo/vec.h"

namespace {

// Four subcarriers of the four antennas: coefficients h[a][l] (layer l to
// antenna a) and received samples y[a], four samples each.
struct Block2x4 {
    Vec128 h[4][2];
    Vec128 y[4];
};

inline Mmse2LayerTerms terms2x4(const Mmse2LayerConstants& c, const Block2x4& s) {
    // (-im, re) of each coefficient: its pair-sum with b is Im(conj(h) b).
    Vec128 j[4][2];
    for (int a = 0; a < 4; ++a) {
        j[a][0] = vRotConj(s.h[a][0], c.conjSigns, c.swapReIm);
        j[a][1] = vRotConj(s.h[a][1], c.conjSigns, c.swapReIm);
    }

    Vec128 p0 = vMulAddPairsI16(s.h[0][0], s.h[0][0]);
    Vec128 p1 = vMulAddPairsI16(s.h[0][1], s.h[0][1]);
    Vec128 r = vMulAddPairsI16(s.h[0][0], s.h[0][1]);
    Vec128 q = vMulAddPairsI16(j[0][0], s.h[0][1]);
    Vec128 z0r = vMulAddPairsI16(s.h[0][0], s.y[0]);
    Vec128 z0i = vMulAddPairsI16(j[0][0], s.y[0]);
    Vec128 z1r = vMulAddPairsI16(s.h[0][1], s.y[0]);
    Vec128 z1i = vMulAddPairsI16(j[0][1], s.y[0]);
    for (int a = 1; a < 4; ++a) {
        p0 = vAddI32(p0, vMulAddPairsI16(s.h[a][0], s.h[a][0]));
        p1 = vAddI32(p1, vMulAddPairsI16(s.h[a][1], s.h[a][1]));
        r = vAddI32(r, vMulAddPairsI16(s.h[a][0], s.h[a][1]));
        q = vAddI32(q, vMulAddPairsI16(j[a][0], s.h[a][1]));
        // Each antenna's own row against its own two coefficients.
        z0r = vAddI32(z0r, vMulAddPairsI16(s.h[a][0], s.y[a]));
        z0i = vAddI32(z0i, vMulAddPairsI16(j[a][0], s.y[a]));
        z1r = vAddI32(z1r, vMulAddPairsI16(s.h[a][1], s.y[a]));
        z1i = vAddI32(z1i, vMulAddPairsI16(j[a][1], s.y[a]));
    }

    Mmse2LayerTerms t;
    t.g00 = vAddI32(p0, c.noise);
    t.g11 = vAddI32(p1, c.noise);
    t.q = q;
    t.nr = vSubI32(c.zero, r);
    t.nq = vSubI32(c.zero, q);
    t.z0r = z0r;
    t.z0i = z0i;
    t.z1r = z1r;
    t.z1i = z1i;
    return t;
}

}  // namespace

NupStatus ownMimoMMSE_2X4_16sc(MimoWorkRecord* rec) {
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
        // Streams h[a][l] and rows y[a] of symbol i.
        const Nup16sc* h[4][2];
        const Nup16sc* y[4];
        for (int pair = 0; pair < 2; ++pair) {
            const Nup16sc* base =
                ownStepI16(rec->channel[pair], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
            h[2 * pair][0] = base;
            h[2 * pair + 1][0] = ownStepI16(base, antennaStride);
            h[2 * pair][1] = ownStepI16(base, layerStride);
            h[2 * pair + 1][1] = ownStepI16(base, antennaStride + layerStride);
        }
        for (int a = 0; a < 4; ++a) y[a] = rec->rx[12 * a + i];
        Nup16sc* out0 = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
        Nup16sc* out1 = out0 + rec->dstLayerStride;

        for (int b = 0; b < fullBlocks; ++b) {
            Block2x4 lo, hi;
            for (int a = 0; a < 4; ++a) {
                for (int l = 0; l < 2; ++l) {
                    const Vec256 v = wLoad(h[a][l]);
                    lo.h[a][l] = wHalf(v, 0);
                    hi.h[a][l] = wHalf(v, 1);
                    h[a][l] += 8;
                }
                const Vec256 v = wLoad(y[a]);
                lo.y[a] = wHalf(v, 0);
                hi.y[a] = wHalf(v, 1);
                y[a] += 8;
            }
            mmse2LayerBlock<false>(terms2x4(c, lo), terms2x4(c, hi), c, out0, out1, &acc0, &acc1);
            out0 += 32;
            out1 += 32;
        }
        // The last four subcarriers: the rows end there, so only four samples
        // are read from each.
        if (tail) {
            Block2x4 lo;
            for (int a = 0; a < 4; ++a) {
                lo.h[a][0] = vLoad(h[a][0]);
                lo.h[a][1] = vLoad(h[a][1]);
                lo.y[a] = vLoad(y[a]);
            }
            const Mmse2LayerTerms t = terms2x4(c, lo);
            mmse2LayerBlock<true>(t, t, c, out0, out1, &acc0, &acc1);
        }
    }

    mmse2LayerFinish(acc0, acc1, rec);
    return nupStatusOk;
}
