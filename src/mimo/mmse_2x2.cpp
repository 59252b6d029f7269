// SPDX-License-Identifier: MIT
// Two layers on two receive antennas: one antenna pair, all four channel
// streams from channel[0] (mmse_2layer.h).
#include "mimo/mmse_2layer.h"

// The second part of the float stage of one group of two symbols, o (odd)
// and e (even), in one order: the odd symbol's accumulator terms go to
// pending[0] and pending[1], the even symbol's into its half's accumulators,
// and the results of both are written as pairs, layer 0 first (where the
// caller's layers overlap, the layer-1 writes land last). The same
// operations on the same values as mmse2LayerTail for each symbol, in an
// order the cycle model found for the small cores.
inline void mmse2LayerTailPair(const Mmse2LayerHead& o, const Mmse2LayerHead& e, Vec128* pending, Vec128* acc0,
                               Vec128* acc1, Nup16sc* out0, Nup16sc* out1) {
    const Vec128 op0i = vFence(vMulF(o.N0i, o.w));
    const Vec128 op0r = vFence(vMulF(o.N0r, o.w));
    const Vec128 op1r = vFence(vMulF(o.N1r, o.w));
    const Vec128 op1i = vFence(vMulF(o.N1i, o.w));
    const Vec128 ox0r = vFence(vTruncToI32(op0r));
    const Vec128 od0 = vFence(vMulF(o.G11, o.w));
    const Vec128 od1 = vFence(vMulF(o.G00, o.w));
    const Vec128 ox1r = vFence(vTruncToI32(op1r));
    const Vec128 ox0i = vFence(vTruncToI32(op0i));
    vStoreAligned(&pending[1], od1);
    const Vec128 ore = vPackSatI32ToI16(ox0r, ox1r);
    const Vec128 ox1i = vFence(vTruncToI32(op1i));
    const Vec128 oim = vPackSatI32ToI16(ox0i, ox1i);
    const Vec128 o0 = vInterleaveLoI16(ore, oim);
    const Vec128 ep0r = vFence(vMulF(e.N0r, e.w));
    const Vec128 ex0r = vFence(vTruncToI32(ep0r));
    const Vec128 o1 = vInterleaveHiI16(ore, oim);
    const Vec128 ep1r = vFence(vMulF(e.N1r, e.w));
    const Vec128 ep0i = vFence(vMulF(e.N0i, e.w));
    const Vec128 ex1r = vFence(vTruncToI32(ep1r));
    const Vec128 ep1i = vFence(vMulF(e.N1i, e.w));
    const Vec128 ed0 = vFence(vMulF(e.G11, e.w));
    vStoreAligned(&pending[0], od0);
    const Vec128 ere = vPackSatI32ToI16(ex0r, ex1r);
    *acc0 = vFence(vAddF(*acc0, ed0));
    const Vec128 ex0i = vFence(vTruncToI32(ep0i));
    const Vec128 ed1 = vFence(vMulF(e.G00, e.w));
    const Vec128 ex1i = vFence(vTruncToI32(ep1i));
    const Vec128 eim = vPackSatI32ToI16(ex0i, ex1i);
    *acc1 = vFence(vAddF(*acc1, ed1));
    const Vec128 e0 = vInterleaveLoI16(ere, eim);
    const Vec128 e1 = vInterleaveHiI16(ere, eim);
    vStoreSamplePairsStep16(out0, e0, o0);
    vStoreSamplePairsStep16(out1, e1, o1);
}

// Flattened: the pipeline and its stages are inlined into the one loop.
__attribute__((flatten)) NupStatus ownMimoMMSE_2X2_16sc(MimoWorkRecord* rec) { return mmse2LayerKernel<2>(rec); }
