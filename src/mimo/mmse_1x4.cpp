// SPDX-License-Identifier: MIT
// One layer on four receive antennas. Unlike the two-antenna kernel this one
// stays in 16 bits: every product is a rounded Q15 product, the denominator is
// a wrapping 16-bit sum plus the upper half of the noise term, the numerator a
// saturating one, and the division is a 16-bit scale factor 2^21 / denominator
// from a refined single-precision reciprocal. Outputs lie in [-16384, 16383].
#include "mimo/mimo_record.h"
#include "mimo/mmse_1x4_stages.h"
#include "mimo/mmse_1x4_steps.h"
#include "mimo/pipeline.h"
#include "mimo/vec.h"

namespace {

// The kernel's constants for a noise variance.
inline Mmse1x4Constants mmse1x4Constants(int noiseVariance) {
    const int sHi = noiseVariance >> 16;
    return Mmse1x4Constants{kRealPartMask(), kNegRealSigns(), vSetI16(1, 1, 1, 1, 1, 1, 1, 1),
                            vMulF(vSplatF(2048.0f), vSplatF(1024.0f)), vSetI16(sHi, 0, sHi, 0, sHi, 0, sHi, 0)};
}

// The first stage of the group at subcarrier k of rows h and y (n = 4, or the
// last, partial group's count: lanes beyond it are fed zeros), for the row
// ends. Each received vector is held in a register (vFence), not read from its
// row again for its second product; GCC allocates the registers of the whole
// function at once, and without it the loops' steps come out slower (the pair
// loop 29.75 -> 32.2 cycles per subcarrier on the Atom model).
inline Mmse1x4Stage front1x4(const Mmse1x4Constants& c, const Nup16sc* const (&h)[4], const Nup16sc* const (&y)[4],
                             int k, int n) {
    Vec128 H[4], Y[4];
    for (int a = 0; a < 4; ++a) {
        H[a] = n == 4 ? vLoad(h[a] + k) : vLoadPartial(h[a] + k, n);
        Y[a] = vFence(n == 4 ? vLoad(y[a] + k) : vLoadPartial(y[a] + k, n));
    }
    return mmse1x4Front(c, H, Y);
}

// The rows of symbol i: its four channel rows h (antennas 0, 1 from the
// first channel base, 2, 3 from the second; both pairs step by the caller's
// symbol stride) and its four received rows y.
inline void rows1x4(const MimoWorkRecord* rec, int i, const Nup16sc* (&h)[4], const Nup16sc* (&y)[4]) {
    const ptrdiff_t symOff = static_cast<ptrdiff_t>(i) * rec->channelSymbolStride;
    h[0] = ownStepI16(rec->channel[0], symOff);
    h[1] = ownStepI16(h[0], rec->channelAntennaStride);
    h[2] = ownStepI16(rec->channel[1], symOff);
    h[3] = ownStepI16(h[2], rec->channelAntennaStride);
    y[0] = rec->rx[i];
    y[1] = rec->rx[12 + i];
    y[2] = rec->rx[24 + i];
    y[3] = rec->rx[36 + i];
}

// The first output element of symbol i (its group's block, then its place in the group).
inline Nup16sc* out1x4(const MimoWorkRecord* rec, int i) {
    return rec->dst + static_cast<ptrdiff_t>(i >> 2) * rec->dstSymbolGroupStride + (i & 3);
}

// The one-symbol loop, for symbol i (an odd count's last): a function of its
// own, not inlined, so that GCC allocates its registers apart from the pair
// loop's (it allocates a whole function at once, and each loop's order was
// searched for its own allocation).
__attribute__((noinline)) void ownMimoMMSE_1X4_16scOneSymbol(const MimoWorkRecord* rec, int i, int full, int tail) {
    const Mmse1x4Constants c = mmse1x4Constants(rec->noiseVariance);
    const Nup16sc *h[4], *y[4];
    rows1x4(rec, i, h, y);
    Nup16sc* const o = out1x4(rec, i);

    // Blocks of two groups (eight subcarriers); the first stage, which
    // ends in the long reciprocal chain of the scale factors, runs one
    // block ahead of the second, the two interleaved operation by
    // operation (mmse1x4Step), the two groups' operations as well.
    struct Two {
        Mmse1x4Stage a, b;
    };
    const auto front = [&](int j) {
        Two t;
        t.a = front1x4(c, h, y, 8 * j, 4);
        t.b = front1x4(c, h, y, 8 * j + 4, 4);
        return t;
    };
    const auto back = [&](int j, const Two& t) {
        mmse1x4Back(t.a, o + 32 * j);
        mmse1x4Back(t.b, o + 32 * j + 16);
    };
    const auto step = [&](int j, const Two& t) __attribute__((always_inline)) {
        Two n;
        mmse1x4Step(c, t.a, t.b, &n.a, &n.b, o + 32 * j, h, y, 32 * static_cast<ptrdiff_t>(j) + 32);
        return n;
    };
    ownRunPipelineInterleaved(full / 8, front, back, step);
    // An odd last group, then the last block, computed in full from the
    // samples that exist (lanes beyond the count are fed zeros).
    if ((full & 4) != 0) {
        mmse1x4Back(front1x4(c, h, y, full - 4, 4), o + 4 * (full - 4));
    }
    if (tail != 0) {
        mmse1x4Back(front1x4(c, h, y, full, tail), o + 4 * full);
    }
}

}  // namespace

NupStatus ownMimoMMSE_1X4_16sc(MimoWorkRecord* rec) {
    const Mmse1x4Constants c = mmse1x4Constants(rec->noiseVariance);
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
    // An odd last symbol goes through ownMimoMMSE_1X4_16scOneSymbol.
    for (; i + 2 <= nsym; i += 2) {
        const Nup16sc *ha[4], *ya[4];
        rows1x4(rec, i, ha, ya);
        // Symbol i + 1: its channel rows one symbol stride on from i's.
        const Nup16sc* hb[4];
        for (int a = 0; a < 4; ++a) {
            hb[a] = ownStepI16(ha[a], rec->channelSymbolStride);
        }
        const Nup16sc* yb[4] = {rec->rx[i + 1], rec->rx[13 + i], rec->rx[25 + i], rec->rx[37 + i]};
        const ptrdiff_t bOff = 2 * static_cast<ptrdiff_t>(rec->channelSymbolStride);
        Nup16sc* const o = out1x4(rec, i);
        struct Two {
            Mmse1x4Stage a, b;
        };
        const auto front = [&](int j) {
            Two t;
            t.a = front1x4(c, ha, ya, 4 * j, 4);
            t.b = front1x4(c, hb, yb, 4 * j, 4);
            return t;
        };
        const auto back = [&](int j, const Two& t) { mmse1x4BackPair(t.a, t.b, o + 16 * j); };
        // The step is forced inline: left to itself the compiler calls it.
        const auto step = [&](int j, const Two& t) __attribute__((always_inline)) {
            Two n;
            const ptrdiff_t k = 16 * static_cast<ptrdiff_t>(j) + 16;
            // Opaque, so that the compiler indexes b's four channel rows from
            // a's with this one register instead of keeping four more row
            // pointers (there are not enough registers for them).
            ptrdiff_t kb = k + bOff;
            __asm__("" : "+r"(kb));
            mmse1x4PairStep(c, t.a, t.b, &n.a, &n.b, o + 16 * j, ha, ya, yb, k, kb);
            return n;
        };
        ownRunPipelineInterleaved(full / 4, front, back, step);
        if (tail != 0) {
            mmse1x4BackPair(front1x4(c, ha, ya, full, tail), front1x4(c, hb, yb, full, tail), o + 4 * full);
        }
    }
    if (i < nsym) {
        ownMimoMMSE_1X4_16scOneSymbol(rec, i, full, tail);
    }
    return nupStatusOk;
}
