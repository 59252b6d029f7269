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
    Vec128 negRe;  // with vRotConjSwapFirst: (re, im) -> (-im, re)
    Vec128 sigma;  // in every 32-bit lane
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

// The group's results truncated to 32 bits: real and imaginary parts. NaN
// (a zero denominator) and out-of-range products truncate to -2^31 and so
// saturate to -32768 below.
struct Mmse1x2Parts {
    Vec128 re, im;
};

inline Mmse1x2Parts mmse1x2Parts(const Mmse1x2Stage& s) {
    return Mmse1x2Parts{vTruncToI32(vMulF(vToFloat(s.re), s.inv)), vTruncToI32(vMulF(vToFloat(s.im), s.inv))};
}

// The second stage of one symbol: each part saturated to 16 bits (against
// itself) and the two interleaved word by word, sample s of the result at
// o + 16 s bytes. (A byte shuffle of the two parts packed together holds the
// small cores' busiest port longer than the three word operations.)
inline void mmse1x2Back(const Mmse1x2Stage& s, Nup16sc* o) {
    const Mmse1x2Parts p = mmse1x2Parts(s);
    vStoreLanesStep16(o, vInterleaveLoI16(vPackSatI32ToI16(p.re, p.re), vPackSatI32ToI16(p.im, p.im)));
}

// The second stage of two symbols whose results lie side by side (a, then
// b): sample s of both as 8 bytes at o + 16 s bytes.
inline void mmse1x2BackPair(const Mmse1x2Stage& a, const Mmse1x2Stage& b, Nup16sc* o) {
    const Mmse1x2Parts pa = mmse1x2Parts(a);
    const Mmse1x2Parts pb = mmse1x2Parts(b);
    vStorePairsStep16(o, vPackSatI32ToI16(pa.re, pa.im), vPackSatI32ToI16(pb.re, pb.im));
}
