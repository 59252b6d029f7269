// SPDX-License-Identifier: MIT
// One layer on two receive antennas (the arithmetic: mmse_1x2_stages.h).
//
// Per symbol the subcarriers go in groups of four through the pipeline of
// pipeline.h: the first stage (mmse1x2Front, ending in the reciprocal) runs
// two groups ahead of the second (the scaling and the stores). Where a row
// has four groups or more, the steady state is a generated step
// (mmse_1layer_steps.h, scripts/one-layer-steps): the same operations,
// statically scheduled for the cores that issue in order, with the stages
// handed from step to step in a scratch block (one symbol at a time: in
// registers, the step taking and giving back the parked stages of groups 2p
// and 2p + 1). The C++ stages run the first two groups, the last two or
// three and the partial last group. The step reads the rows of groups 2p + 2
// and 2p + 3 before it writes the results of 2p and 2p + 1 (outputs may not
// overlap the inputs); the results are written in the order of the C++
// stages.
#include <cstddef>

#include "mimo/mimo_record.h"
#include "mimo/mmse_1layer_steps.h"
#include "mimo/mmse_1x2_stages.h"
#include "mimo/pipeline.h"
#include "mimo/vec.h"

namespace {

// What the generated steps read and write besides the caller's rows.
struct alignas(16) Mmse1x2Scratch {
    Vec128 consts[Mmse1LayerStepLayout::constSlots];
    Mmse1x2Stage stage[2][2];  // [group parity][symbol: a or the only one, b]
    Vec128 spill[Mmse1LayerStepLayout::spillSlots];
};
static_assert(offsetof(Mmse1x2Scratch, consts) == Mmse1LayerStepLayout::consts &&
                  offsetof(Mmse1x2Scratch, stage) == Mmse1LayerStepLayout::stage &&
                  offsetof(Mmse1x2Scratch, spill) == Mmse1LayerStepLayout::spill,
              "the layout the generated steps address (scripts/one-layer-steps)");

// A row as the generated steps take it: bytes, from group 2 on.
inline const char* stepRow(const Nup16sc* row) { return reinterpret_cast<const char*>(row) + 32; }

}  // namespace

NupStatus ownMimoMMSE_1X2_16sc(MimoWorkRecord* rec) {
    const Mmse1x2Constants c{kNegRealSigns(), vSplatI32(rec->noiseVariance)};
    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    if (nsym <= 0 || nsc <= 0) {
        return nupStatusOk;
    }
    const int full = nsc & ~3;
    const int tail = nsc & 3;
    Mmse1x2Scratch scr;
    mmse1x2StepConstants(scr.consts, c);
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
            Mmse1x2Stage a, b;
        };
        // Out of line, as is back: the pipeline's ends call them from several
        // places, each of which would otherwise hold a copy.
        const auto front = [&](int g) __attribute__((noinline)) {
            const int k = 4 * g;
            return Two{mmse1x2Front(c, vLoad(a0 + k), vLoad(a1 + k), vLoad(ya0 + k), vLoad(ya1 + k)),
                       mmse1x2Front(c, vLoad(b0 + k), vLoad(b1 + k), vLoad(yb0 + k), vLoad(yb1 + k))};
        };
        const auto back = [&](int g, const Two& t) __attribute__((noinline)) {
            mmse1x2BackPair(t.a, t.b, o + 16 * g);
        };
        const auto park = [&](int g, const Two& t) {
            scr.stage[g & 1][0] = t.a;
            scr.stage[g & 1][1] = t.b;
        };
        const auto fetch = [&](int g) { return Two{scr.stage[g & 1][0], scr.stage[g & 1][1]}; };
        const auto steady = [&](int n) {
            mmse1x2PairSteps(&scr, n, stepRow(a0), stepRow(a1), stepRow(ya0), stepRow(ya1), stepRow(b0), stepRow(b1),
                             stepRow(yb0), stepRow(yb1), reinterpret_cast<char*>(o));
        };
        ownRunPipelineSteadyStep(full / 4, front, back, park, fetch, steady);
        // The last block from the samples that exist: lanes beyond the count
        // are fed zeros.
        if (tail != 0) {
            const Mmse1x2Stage sa = mmse1x2Front(c, vLoadPartial(a0 + full, tail), vLoadPartial(a1 + full, tail),
                                                 vLoadPartial(ya0 + full, tail), vLoadPartial(ya1 + full, tail));
            const Mmse1x2Stage sb = mmse1x2Front(c, vLoadPartial(b0 + full, tail), vLoadPartial(b1 + full, tail),
                                                 vLoadPartial(yb0 + full, tail), vLoadPartial(yb1 + full, tail));
            mmse1x2BackPair(sa, sb, o + 4 * full);
        }
    }
    for (; i < nsym; ++i) {
        const Nup16sc* h0 = ownStepI16(rec->channel[0], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
        const Nup16sc* h1 = ownStepI16(h0, rec->channelAntennaStride);
        const Nup16sc* y0 = rec->rx[i];
        const Nup16sc* y1 = rec->rx[12 + i];
        Nup16sc* o = rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
        const auto front = [&](int g) __attribute__((noinline)) {
            const int k = 4 * g;
            return mmse1x2Front(c, vLoad(h0 + k), vLoad(h1 + k), vLoad(y0 + k), vLoad(y1 + k));
        };
        const auto back = [&](int g, const Mmse1x2Stage& s) __attribute__((noinline)) {
            mmse1x2Back(s, o + 16 * g);
        };
        const auto park = [&](int g, const Mmse1x2Stage& s) { scr.stage[g & 1][0] = s; };
        const auto fetch = [&](int g) { return scr.stage[g & 1][0]; };
        const auto steady = [&](int n) {
            mmse1x2Steps(&scr, n, stepRow(h0), stepRow(h1), stepRow(y0), stepRow(y1), reinterpret_cast<char*>(o),
                         scr.stage[0][0], scr.stage[1][0]);
        };
        ownRunPipelineSteadyStep(full / 4, front, back, park, fetch, steady);
        if (tail != 0) {
            mmse1x2Back(mmse1x2Front(c, vLoadPartial(h0 + full, tail), vLoadPartial(h1 + full, tail),
                                     vLoadPartial(y0 + full, tail), vLoadPartial(y1 + full, tail)),
                        o + 4 * full);
        }
    }
    return nupStatusOk;
}
