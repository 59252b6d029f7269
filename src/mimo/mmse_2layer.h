// SPDX-License-Identifier: MIT
// The two-layer kernel, one template over the antenna count (2X2, 2X4): its
// constants, the pipeline that runs the stages (mmse_2layer_stages.h: the
// integer terms of four subcarriers over the kernel's antennas, and the
// single-precision stage that turns those terms into equalised symbols and
// accumulator terms) and the final step that turns the accumulators into
// per-layer SINR estimates.
//
// The shapes differ only in how many antenna pairs they sum over; from the
// nine 32-bit sums on, the arithmetic is the same for both.
//
// Every float operation of a block is lane by lane, so a block of eight
// subcarriers is carried out as its two halves of four (groups), one after
// the other, and a last block of four is a single group: the terms of a group
// go straight into its float stage, and one group fits in the sixteen vector
// registers. Lane k of the eight-lane accumulators is lane k & 3 of the
// accumulator of half k >> 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mimo/mimo_record.h"
#include "mimo/mmse_2layer_stages.h"
#include "mimo/mmse_2layer_steps.h"
#include "mimo/pipeline.h"
#include "mimo/vec.h"

// Built once per call, before the symbol loop.
inline Mmse2LayerConstants mmse2LayerConstants(int32_t noiseVariance) {
    Mmse2LayerConstants c;
    c.negRe = kNegRealSigns();
    c.noise = vSplatI32(noiseVariance);
    c.scale = vSplatF(2048.0f);
    return c;
}

// The running sums of the inverse's diagonal, as the two halves of each
// eight-lane accumulator.
struct Mmse2LayerAccumulators {
    Vec128 acc0[2];
    Vec128 acc1[2];
};

inline Mmse2LayerAccumulators mmse2LayerAccumulators() {
    return Mmse2LayerAccumulators{{vZeroF(), vZeroF()}, {vZeroF(), vZeroF()}};
}

// After the last symbol: per layer, the lanes summed pairwise in a fixed
// order, then ((n / S) / sigma) * 2048 with n = nsc * nsym, one rounding per
// operation. The estimates go to the record's layerResult.
inline void mmse2LayerFinish(const Mmse2LayerAccumulators& a, MimoWorkRecord* rec) {
    float lanes[2][8];
    wStore(lanes[0], wWithHalf(wWithHalf(wZero(), a.acc0[0], 0), a.acc0[1], 1));
    wStore(lanes[1], wWithHalf(wWithHalf(wZero(), a.acc1[0], 0), a.acc1[1], 1));
    const int32_t count = int32_t{rec->numSubcarriers} * int32_t{rec->numSymbols};
    const float n = static_cast<float>(count);
    const float sigma = static_cast<float>(rec->noiseVariance);
    for (int l = 0; l < 2; ++l) {
        const float* v = lanes[l];
        const float s = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
        rec->layerResult[l] = ((n / s) / sigma) * 2048.0f;
    }
}

// 2X2's second stage of one group of two symbols at once (mmse_2x2_stages.h).
inline void mmse2LayerTailPair(const Mmse2LayerHead& o, const Mmse2LayerHead& e, Vec128* pending, Vec128* acc0,
                               Vec128* acc1, Nup16sc* out0, Nup16sc* out1);

// The longest row, in groups, that symbols go through two at a time (below):
// the second symbol's accumulator terms of the row wait in a buffer on the
// stack, 32 bytes per group of four subcarriers (5 KiB for 160 groups, 640
// subcarriers), so that a call's stack stays within 8 KiB, a third of the
// smallest target cores' data cache.
constexpr int kMmse2LayerPairedMaxGroups = 160;

// What the generated block steps (mmse_2layer_steps.h) read and write besides
// the caller's rows: the stages the pipeline hands from one block to the
// next, the accumulators, the constants, room for the values the step's
// schedule keeps in memory, and the odd symbol's accumulator terms. The
// offsets are the ones the generator writes into the steps.
template <int kPending>
struct alignas(16) Mmse2LayerScratch {
    int64_t end;     // byte offset of the group at which the steps stop
    int64_t unused;
    Vec128 negRe, noise, scale;
    Vec128 ones;           // every bit set: the one-symbol 2X2 step (4-byte stores) negates by psignd against it
    Vec128 acc[4];         // acc0[0], acc1[0], acc0[1], acc1[1]
    Vec128 head[4][7];     // [2 (g & 1) + (0 odd or only, 1 even symbol)][w, N0r, N0i, N1r, N1i, G00, G11]
    Vec128 spill[Mmse2LayerStepLayout::spillSlots];
    Vec128 pending[kPending];
};
// With two antennas, room for the paired rows' buffered terms; with four, none.
template <int kAntennas>
using Mmse2LayerScratchFor = Mmse2LayerScratch<kAntennas == 2 ? 2 * kMmse2LayerPairedMaxGroups : 1>;
using Mmse2LayerPairScratch = Mmse2LayerScratchFor<2>;
using Mmse2LayerOneScratch = Mmse2LayerScratchFor<4>;
template <class S>
constexpr bool mmse2LayerStepLayoutHolds() {
    using L = Mmse2LayerStepLayout;
    return offsetof(S, end) == L::end && offsetof(S, negRe) == L::negRe && offsetof(S, ones) == L::ones &&
           offsetof(S, acc) == L::acc &&
           offsetof(S, head) == L::head && offsetof(S, spill) == L::spill && offsetof(S, pending) == L::pending;
}
static_assert(mmse2LayerStepLayoutHolds<Mmse2LayerPairScratch>() && mmse2LayerStepLayoutHolds<Mmse2LayerOneScratch>(),
              "the layout the generated steps address (scripts/two-layer-steps)");

template <int kPending>
inline void mmse2LayerScratchStart(Mmse2LayerScratch<kPending>& scr, const Mmse2LayerConstants& c) {
    scr.negRe = c.negRe;
    scr.noise = c.noise;
    scr.scale = c.scale;
    scr.ones = vSplatI32(-1);
}

inline void mmse2LayerStoreHead(Vec128 (&slot)[7], const Mmse2LayerHead& h) {
    slot[0] = h.w;
    slot[1] = h.N0r;
    slot[2] = h.N0i;
    slot[3] = h.N1r;
    slot[4] = h.N1i;
    slot[5] = h.G00;
    slot[6] = h.G11;
}

inline Mmse2LayerHead mmse2LayerLoadHead(const Vec128 (&slot)[7]) {
    Mmse2LayerHead h;
    h.w = slot[0];
    h.N0r = slot[1];
    h.N0i = slot[2];
    h.N1r = slot[3];
    h.N1i = slot[4];
    h.G00 = slot[5];
    h.G11 = slot[6];
    return h;
}

// A row as the generated steps take it: bytes, from group 2 on (a step's
// first stages are those of groups 2p + 2 and 2p + 3).
inline const char* mmse2LayerStepRow(const Nup16sc* row) { return reinterpret_cast<const char*>(row) + 32; }

// Streams s[a][l] (layer l to antenna a) and rows y[a] of one symbol, read 16
// bytes (one group) at a time.
template <int kAntennas>
struct Mmse2LayerRows {
    const Nup16sc* s[kAntennas][2];
    const Nup16sc* y[kAntennas];

    Mmse2LayerRows(const MimoWorkRecord* rec, int i) {
        for (int pair = 0; pair < kAntennas / 2; ++pair) {
            const Nup16sc* base =
                ownStepI16(rec->channel[pair], static_cast<ptrdiff_t>(i) * rec->channelSymbolStride);
            s[2 * pair][0] = base;
            s[2 * pair + 1][0] = ownStepI16(base, rec->channelAntennaStride);
            s[2 * pair][1] = ownStepI16(base, rec->channelLayerStride);
            s[2 * pair + 1][1] = ownStepI16(base, rec->channelAntennaStride + rec->channelLayerStride);
        }
        for (int a = 0; a < kAntennas; ++a) y[a] = rec->rx[12 * a + i];
    }

    // The first part of the float stage of group g. Out of line: the kernels'
    // steady state is the generated steps, and the pipeline's ends call this
    // from several places, each of which would otherwise hold a copy.
    __attribute__((noinline)) Mmse2LayerHead head(const Mmse2LayerConstants& c, int g) const {
        Vec128 h[kAntennas][2], v[kAntennas];
        for (int a = 0; a < kAntennas; ++a) {
            h[a][0] = vLoad(s[a][0] + 4 * g);
            h[a][1] = vLoad(s[a][1] + 4 * g);
            v[a] = vLoad(y[a] + 4 * g);
        }
        return mmse2LayerHead(mmse2LayerTerms<kAntennas>(c, h, v), c);
    }
};

// The kernel over kAntennas receive antennas (2 or 4), as antenna pairs: each
// channel entry holds one pair, entry 0 antennas 0 and 1, entry 1 antennas 2
// and 3, both laid out alike (odd antenna one antenna stride on, layer 1 one
// layer stride on, so the odd antenna's layer 1 both strides on).
//
// Per symbol, the subcarriers go in groups of four (blocks of eight and a
// last block of four): group g starts at subcarrier 4g and is accumulated in
// half g & 1, so a full block of eight is groups 2b and 2b + 1 and a last
// group of four is half 0 of a block. A group passes through its integer
// terms and the first part of its float stage, up to the reciprocal and the
// numerators (the first stage of the pipeline), then truncation, stores and
// accumulation (the second); the first stage runs two groups ahead, so that
// the long reciprocal chain of a group has two groups' work to hide behind.
//
// Symbols 2m and 2m + 1 lie side by side in the output (elements 4k + (i & 3)
// of their row), so with two antennas they go through one loop together (a
// block of eight subcarriers of both symbols per pass): per group, first the
// odd symbol, then the even one, and each result of the even symbol is
// written with the odd symbol's as one 8-byte pair per subcarrier (four
// unpacks and eight stores per group of both symbols, where one symbol alone
// takes six shuffles and eight 4-byte stores). Each accumulator lane sums its
// terms symbol after symbol, so the even symbol's terms go into the
// accumulators as they come and the odd symbol's wait in a buffer, added
// after the even symbol's whole row. Rows longer than the buffer (more than
// kMmse2LayerPairedMaxGroups groups), an odd last symbol and layers an odd
// number of elements apart (where the layer-1 element of one symbol is the layer-0
// element of the other, and writing both symbols at once would change which
// write lands last) go one symbol at a time. So does every symbol with four
// antennas: two symbols' sixteen streams and eight rows do not fit the
// general registers, and the paired loop ran slower there, on Silvermont and
// on the large cores.
//
// Where a row has four groups or more, the pipeline's steady state is a
// generated step (mmse_2layer_steps.h, scripts/two-layer-steps; for 2X2 a
// paired one and one-symbol ones with 4-byte and with 8-byte stores, for 2X4
// a one-symbol one): the same
// operations, statically scheduled for the cores that issue in order, with
// the stages handed from step to step in a scratch block on the stack. The
// C++ stages run the first two groups and the last two or three. The step
// reads the rows of groups 2p + 2 and 2p + 3 before it writes the results of
// 2p and 2p + 1 (outputs may not overlap the inputs); the results themselves
// are written in the order of the C++ stages. The script takes the steps'
// operations from the C++ stages themselves (mmse_2layer_stages.h,
// mmse_2x2_stages.h), traced: a change to their arithmetic is made there
// only, and the script run again (a test fails until it is).
//
// Inlined into each shape's kernel, so that the kernel's symbol holds its
// loops (the cycle model finds them there).
template <int kAntennas>
__attribute__((always_inline)) inline NupStatus mmse2LayerKernel(MimoWorkRecord* rec) {
    static_assert(kAntennas == 2 || kAntennas == 4, "antenna pairs");
    const Mmse2LayerConstants c = mmse2LayerConstants(rec->noiseVariance);
    Mmse2LayerAccumulators acc = mmse2LayerAccumulators();
    // The halves in use, held in registers: group g adds to (cur0, cur1) and
    // hands the other pair on to group g + 1; every symbol starts in half 0.
    Vec128 cur0 = acc.acc0[0], cur1 = acc.acc1[0], next0 = acc.acc0[1], next1 = acc.acc1[1];
    const auto turn = [&]() {
        const Vec128 t0 = cur0, t1 = cur1;
        cur0 = next0;
        cur1 = next1;
        next0 = t0;
        next1 = t1;
    };

    const int nsym = rec->numSymbols;
    const int nsc = rec->numSubcarriers;
    const int groups = 2 * (nsc / 8) + (nsc % 8 > 0 ? 1 : 0);
    const auto outOf = [&](int i) {
        return rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
    };
    // Runs n generated steps (run) with the accumulator halves in scr.
    const auto throughScratch = [&](auto& scr, int n, const auto& run) {
        scr.end = int64_t{32} * n;
        scr.acc[0] = cur0;
        scr.acc[1] = cur1;
        scr.acc[2] = next0;
        scr.acc[3] = next1;
        run();
        cur0 = scr.acc[0];
        cur1 = scr.acc[1];
        next0 = scr.acc[2];
        next1 = scr.acc[3];
    };

    // What the generated steps keep between blocks, and with two antennas the
    // paired rows' buffered terms.
    Mmse2LayerScratchFor<kAntennas> scr;
    mmse2LayerScratchStart(scr, c);

    // Symbol i, one group at a time (the steady state as generated steps);
    // the halves end as they started. With two antennas, where the next
    // symbol's results lie beside this one's (symbol i + 1 of the call, in
    // the same symbol group), the steps write 8 bytes per result: this
    // symbol's and, in the next one's place, a value the next symbol
    // overwrites later in the call. The last write to each element is the one
    // a symbol-by-symbol order makes, whatever the strides, since every
    // element so written is one the next symbol writes too; the wide stores
    // take two shuffles per layer and group fewer. (The same stores made 2X4
    // 0.6 % faster on the small cores' models and 2 % slower on a large core:
    // not taken.)
    const auto oneSymbol = [&](int i) __attribute__((always_inline)) {
        const bool wide = kAntennas == 2 && (i & 3) != 3 && i + 1 < nsym;
        const Mmse2LayerRows<kAntennas> rows(rec, i);
        Nup16sc* out0 = outOf(i);
        Nup16sc* out1 = out0 + rec->dstLayerStride;
        const auto terms = [&](int g) { return rows.head(c, g); };
        // Out of line, as Mmse2LayerRows::head: the pipeline's ends use it.
        const auto solve = [&](int g, const Mmse2LayerHead& t) __attribute__((noinline)) {
            mmse2LayerTail(t, out0 + 16 * g, out1 + 16 * g, &cur0, &cur1);
            turn();
        };
        const auto park = [&](int g, const Mmse2LayerHead& t) { mmse2LayerStoreHead(scr.head[2 * (g & 1)], t); };
        const auto fetch = [&](int g) { return mmse2LayerLoadHead(scr.head[2 * (g & 1)]); };
        const auto steady = [&](int n) {
            throughScratch(scr, n, [&] {
                if constexpr (kAntennas == 4) {
                    const ptrdiff_t L = ptrdiff_t{2} * rec->channelLayerStride;  // bytes
                    mmse2x4Steps(&scr.end, mmse2LayerStepRow(rows.s[0][0]), mmse2LayerStepRow(rows.s[1][0]),
                                 mmse2LayerStepRow(rows.s[2][0]), mmse2LayerStepRow(rows.s[3][0]), L,
                                 mmse2LayerStepRow(rows.y[0]), mmse2LayerStepRow(rows.y[1]),
                                 mmse2LayerStepRow(rows.y[2]), mmse2LayerStepRow(rows.y[3]),
                                 reinterpret_cast<char*>(out0), reinterpret_cast<char*>(out1));
                } else if (wide) {
                    const ptrdiff_t L = ptrdiff_t{2} * rec->channelLayerStride;  // bytes
                    mmse2x2StepsWide(&scr.end, mmse2LayerStepRow(rows.s[0][0]), mmse2LayerStepRow(rows.s[1][0]), L,
                                     mmse2LayerStepRow(rows.y[0]), mmse2LayerStepRow(rows.y[1]),
                                     reinterpret_cast<char*>(out0), reinterpret_cast<char*>(out1));
                } else {
                    mmse2x2Steps(&scr, n, mmse2LayerStepRow(rows.s[0][0]), mmse2LayerStepRow(rows.s[0][1]),
                                 mmse2LayerStepRow(rows.s[1][0]), mmse2LayerStepRow(rows.s[1][1]),
                                 mmse2LayerStepRow(rows.y[0]), mmse2LayerStepRow(rows.y[1]),
                                 reinterpret_cast<char*>(out0), reinterpret_cast<char*>(out1));
                }
            });
        };
        ownRunPipelineSteadyStep(groups, terms, solve, park, fetch, steady);
        if (groups & 1) {
            turn();
        }
    };

    // The odd symbol's accumulator terms in the paired groups: d0 and d1 of
    // group g at 2g and 2g + 1.
    Vec128* const pending = scr.pending;
    // Symbols i and i + 1: per group, the odd symbol's first stage, then the
    // even one's; the second stages of both as one step. The even symbol's
    // terms go into the halves, the odd one's wait.
    const auto pairedRow = [&](int i) {
        if constexpr (kAntennas == 2) {
            const Mmse2LayerRows<kAntennas> even(rec, i), odd(rec, i + 1);
            Nup16sc* out0 = outOf(i);
            Nup16sc* out1 = out0 + rec->dstLayerStride;
            struct Heads {
                Mmse2LayerHead o, e;
                // Member by member: Clang makes a copy of all 224 bytes a memcpy call.
                Heads& operator=(const Heads& t) {
                    o = t.o;
                    e = t.e;
                    return *this;
                }
            };
            const auto front = [&](int g) { return Heads{odd.head(c, g), even.head(c, g)}; };
            const auto back = [&](int g, const Heads& t) {
                mmse2LayerTailPair(t.o, t.e, &pending[2 * g], (g & 1) ? &next0 : &cur0, (g & 1) ? &next1 : &cur1,
                                   out0 + 16 * g, out1 + 16 * g);
            };
            const auto park = [&](int g, const Heads& t) {
                mmse2LayerStoreHead(scr.head[2 * (g & 1)], t.o);
                mmse2LayerStoreHead(scr.head[2 * (g & 1) + 1], t.e);
            };
            const auto fetch = [&](int g) {
                return Heads{mmse2LayerLoadHead(scr.head[2 * (g & 1)]), mmse2LayerLoadHead(scr.head[2 * (g & 1) + 1])};
            };
            const auto steady = [&](int steps) {
                throughScratch(scr, steps, [&] {
                    const ptrdiff_t L = ptrdiff_t{2} * rec->channelLayerStride;  // bytes
                    const ptrdiff_t S = ptrdiff_t{2} * rec->channelSymbolStride;
                    mmse2x2PairSteps(&scr.end, mmse2LayerStepRow(even.s[0][0]), mmse2LayerStepRow(even.s[1][0]), L, S,
                                     S + L, mmse2LayerStepRow(even.y[0]), mmse2LayerStepRow(even.y[1]),
                                     mmse2LayerStepRow(odd.y[0]), mmse2LayerStepRow(odd.y[1]),
                                     reinterpret_cast<char*>(out0), reinterpret_cast<char*>(out1));
                });
            };
            ownRunPipelineSteadyStep(groups, front, back, park, fetch, steady);
        } else {
            (void)i;
        }
    };
    // The odd symbol's buffered terms added to the halves, in the order of
    // their groups.
    const auto addPending = [&]() {
        Vec128 h00 = cur0, h01 = next0, h10 = cur1, h11 = next1;
        const Vec128* t = pending;
        const Vec128* const end = pending + 2 * (groups & ~1);
        for (; t != end; t += 4) {
            h00 = vAddF(h00, vLoadAligned(t));
            h10 = vAddF(h10, vLoadAligned(t + 1));
            h01 = vAddF(h01, vLoadAligned(t + 2));
            h11 = vAddF(h11, vLoadAligned(t + 3));
        }
        if (groups & 1) {
            h00 = vAddF(h00, vLoadAligned(t));
            h10 = vAddF(h10, vLoadAligned(t + 1));
        }
        cur0 = h00;
        cur1 = h10;
        next0 = h01;
        next1 = h11;
    };

    int i = 0;
    if (kAntennas == 2 && (rec->dstLayerStride & 1) == 0 && groups <= kMmse2LayerPairedMaxGroups) {
        for (; i + 2 <= nsym; i += 2) {
            pairedRow(i);
            addPending();
        }
    }
    for (; i < nsym; ++i) {
        oneSymbol(i);
    }

    acc = Mmse2LayerAccumulators{{cur0, next0}, {cur1, next1}};
    mmse2LayerFinish(acc, rec);
    return nupStatusOk;
}
