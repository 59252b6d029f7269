// SPDX-License-Identifier: MIT
// Two layers on four receive antennas. Per subcarrier: the regularised Gram
// matrix G + sigma I of the 4 x 2 channel and the matched filter H^H y in
// exact (wrapping) 32-bit pair-sums over the four antennas, four subcarriers
// at a time; then the inversion in single precision (mmse_2layer.h), which
// also accumulates the inverse's diagonal for the per-layer SINR estimates.
//
// Each channel entry holds one antenna pair: entry 0 antennas 0 and 1, entry 1
// antennas 2 and 3, both laid out alike (odd antenna one antenna stride on,
// layer 1 one layer stride on, so the odd antenna's layer 1 both strides on).
#include "mimo/mimo_record.h"
#include "mimo/mmse_2layer.h"
#include "mimo/vec.h"

NupStatus ownMimoMMSE_2X4_16sc(MimoWorkRecord* rec) {
    const Mmse2LayerConstants c = mmse2LayerConstants(rec->noiseVariance);
    Mmse2LayerAccumulators acc = mmse2LayerAccumulators();

    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    // Blocks of eight and a last block of four, as groups of four.
    const int groups = 2 * (nsc / 8) + (nsc % 8 > 0 ? 1 : 0);
    const ptrdiff_t antennaStride = rec->channelAntennaStride;
    const ptrdiff_t layerStride = rec->channelLayerStride;

    for (int i = 0; i < nsym; ++i) {
        // Streams s[a][l] and rows y[a] of symbol i.
        const Nup16sc* s[4][2];
        const Nup16sc* y[4];
        for (int pair = 0; pair < 2; ++pair) {
            const Nup16sc* base =
                ownStepI16(rec->channel[pair], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
            s[2 * pair][0] = base;
            s[2 * pair + 1][0] = ownStepI16(base, antennaStride);
            s[2 * pair][1] = ownStepI16(base, layerStride);
            s[2 * pair + 1][1] = ownStepI16(base, antennaStride + layerStride);
        }
        for (int a = 0; a < 4; ++a) y[a] = rec->rx[12 * a + i];
        Nup16sc* out0 = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
        Nup16sc* out1 = out0 + rec->dstLayerStride;

        // Every stream and row is read 16 bytes (one group of four
        // subcarriers) at a time; a last group of four reads only the samples
        // that exist.
        const auto terms = [&](int sc) {
            Vec128 h[4][2], v[4];
            for (int a = 0; a < 4; ++a) {
                h[a][0] = vLoad(s[a][0] + sc);
                h[a][1] = vLoad(s[a][1] + sc);
                v[a] = vLoad(y[a] + sc);
            }
            return mmse2LayerTerms<4>(c, h, v);
        };
        mmse2LayerSymbol(terms, groups, c, out0, out1, &acc);
    }

    mmse2LayerFinish(acc, rec);
    return nupStatusOk;
}
