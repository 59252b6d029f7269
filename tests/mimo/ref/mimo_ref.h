// SPDX-License-Identifier: MIT
// Scalar reference model of the detectors: plain C++ arithmetic, one
// subcarrier at a time, written from the per-subcarrier formulas. Each
// detector takes the thirteen arguments of the exported function, checks them
// in the same order and writes the same output elements, so tests, fuzz
// targets and benchmarks can use it as the baseline.
//
// Integer sums wrap through uint32_t; float operations are single precision,
// one at a time. The only thing shared with the library is the processor's
// reciprocal estimate, taken one lane at a time with rcpss.
#pragma once

#include <xmmintrin.h>

#include <cstdint>
#include <type_traits>

#include "nupeq4.h"

namespace nupref {

// ---------------------------------------------------------------------------
// Scalar building blocks shared by the reference detectors.

// x + y modulo 2^32.
inline int32_t addWrap(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
// x - y modulo 2^32.
inline int32_t subWrap(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}
// x * y of two 16-bit values, exact in 32 bits (|x*y| <= 2^30).
inline int32_t mul16(int x, int y) { return static_cast<int32_t>(x) * static_cast<int32_t>(y); }
// x modulo 2^16, read as signed.
inline int16_t wrap16(int32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(x))); }
// Clamp to [-32768, 32767].
inline int16_t sat16(int64_t x) {
    return static_cast<int16_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x));
}
// Float to int32, toward zero; NaN and values outside int32 give -2^31.
inline int32_t truncToI32(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) {
        return static_cast<int32_t>(x);
    }
    return INT32_MIN;
}
// The processor's reciprocal estimate of one value.
inline float rcpEstimate(float a) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(a))); }
// One Newton step on the estimate: (r + r) - ((a * r) * r), each step rounded.
inline float recipRefined(float a) {
    const float r = rcpEstimate(a);
    float t = a * r;
    t = t * r;
    const float twoR = r + r;
    return twoR - t;
}

// ---------------------------------------------------------------------------
// Single-layer detectors. Past the count, up to the next multiple of four,
// the output of a subcarrier is computed from zero samples (the detectors
// never read beyond the rows' numSubcarriers samples).

// Both of the exported detectors' type, NupMimoDetectorFn.
std::remove_pointer_t<NupMimoDetectorFn> mimoMMSE_1X2, mimoMMSE_1X4;

// ---------------------------------------------------------------------------
// Two-layer detectors (mimo_ref_2layer.cpp).
// numSubcarriers must also be a multiple of four (nupStatusSizeError
// otherwise). The SINR estimates go to pLayerResult[0] and [1].

std::remove_pointer_t<NupMimoDetectorFn> mimoMMSE_2X2, mimoMMSE_2X4;

}  // namespace nupref
