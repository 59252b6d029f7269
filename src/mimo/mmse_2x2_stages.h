// SPDX-License-Identifier: MIT
// 2X2's own stage (mmse_2layer_stages.h has the shared ones); traced by
// scripts/two-layer-steps as they are.
#pragma once

#include "mimo/mmse_2layer_stages.h"

// The second part of the float stage of one group of two symbols, o (odd)
// and e (even): the odd symbol's accumulator terms go to pending[0] and
// pending[1], the even symbol's into its half's accumulators, and the
// results of both are written as pairs, even symbol first in each, layer 0
// first (where the caller's layers overlap, the layer-1 writes land last).
// For each symbol the operations of mmse2LayerTail.
inline void mmse2LayerTailPair(const Mmse2LayerHead& o, const Mmse2LayerHead& e, Vec128* pending, Vec128* acc0,
                               Vec128* acc1, Nup16sc* out0, Nup16sc* out1) {
    vStoreAligned(&pending[0], vMulF(o.G11, o.w));
    vStoreAligned(&pending[1], vMulF(o.G00, o.w));
    *acc0 = vAddF(*acc0, vMulF(e.G11, e.w));
    *acc1 = vAddF(*acc1, vMulF(e.G00, e.w));
    const Mmse2LayerResults xo = mmse2LayerResults(o), xe = mmse2LayerResults(e);
    vStoreSamplePairsStep16(out0, vInterleaveLoI16(xe.re, xe.im), vInterleaveLoI16(xo.re, xo.im));
    vStoreSamplePairsStep16(out1, vInterleaveHiI16(xe.re, xe.im), vInterleaveHiI16(xo.re, xo.im));
}
