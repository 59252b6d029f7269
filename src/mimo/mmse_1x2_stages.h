// SPDX-License-Identifier: MIT
// The stages of the 1X2 kernel (mmse_1x2.cpp) over the primitives of vec.h, as
// the maths. This header is the one source of their arithmetic:
// scripts/one-layer-steps traces these functions (with a recording stand-in
// for vec.h) to get the operations of the generated steps
// (mmse_1layer_steps.h), and the kernel runs them as they are at the ends of
// each row.
//
// x = (conj(h0) y0 + conj(h1) y1) / (|h0|^2 + |h1|^2 + sigma), scaled by 2048.
// Products and sums are exact 32-bit pair-sums; only the division goes
// through single precision, as a refined reciprocal of the denominator
// shifted down by 11 bits.
#pragma once

#include "mimo/mimo_record.h"
#include "mimo/vec.h"

struct Mmse1x2Constants {
    Vec128 negRe;       // with vRotConjSwapFirst: (re, im) -> (-im, re)
    Vec128 interleave;  // kInterleaveHalves
    Vec128 sigma;       // in every 32-bit lane
};

// What the first stage of a group hands to its second: the refined
// reciprocal of the shifted denominator and the 32-bit real and imaginary
// parts of conj(h0) y0 + conj(h1) y1.
struct Mmse1x2Stage {
    Vec128 inv, re, im;
};

// The first stage of four subcarriers: channel samples h0, h1 and received
// samples y0, y1 of the two antennas. (-hi, hr) per sample is the rotation
// whose pair-sum with y is Im(conj(h) y).
inline Mmse1x2Stage mmse1x2Front(const Mmse1x2Constants& c, Vec128 h0, Vec128 h1, Vec128 y0, Vec128 y1) {
    const Vec128 re = vAddI32(vMulAddPairsI16(y0, h0), vMulAddPairsI16(y1, h1));
    const Vec128 im = vAddI32(vMulAddPairsI16(vRotConjSwapFirst(h0, c.negRe), y0),
                              vMulAddPairsI16(vRotConjSwapFirst(h1, c.negRe), y1));
    const Vec128 power = vAddI32(vAddI32(vMulAddPairsI16(h0, h0), vMulAddPairsI16(h1, h1)), c.sigma);
    Mmse1x2Stage s;
    s.inv = vRecip(vToFloatSmall(vShiftRightI32(power, 11)));
    s.re = re;
    s.im = im;
    return s;
}

// The group's result, saturated to 16 bits: int16 lanes 0-3 the real parts,
// 4-7 the imaginary parts.
inline Vec128 mmse1x2Result(const Mmse1x2Stage& s) {
    return vPackSatI32ToI16(vTruncToI32(vMulF(vToFloat(s.re), s.inv)), vTruncToI32(vMulF(vToFloat(s.im), s.inv)));
}

// The second stage of one symbol: sample s of the result at o + 16 s bytes.
inline void mmse1x2Back(const Mmse1x2Constants& c, const Mmse1x2Stage& s, Nup16sc* o) {
    vStoreLanesStep16(o, vShuffleBytes(mmse1x2Result(s), c.interleave));
}

// The second stage of two symbols whose results lie side by side (a, then
// b): sample s of both as 8 bytes at o + 16 s bytes.
inline void mmse1x2BackPair(const Mmse1x2Stage& a, const Mmse1x2Stage& b, Nup16sc* o) {
    vStorePairsStep16(o, mmse1x2Result(a), mmse1x2Result(b));
}
