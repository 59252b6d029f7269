// SPDX-License-Identifier: MIT
// Reference model of the single-layer detectors, one subcarrier at a time.
#include "mimo_ref.h"

namespace nupref {
namespace {

struct Cpx {
    int re;
    int im;
};

// Same checks, same order, as the exported detectors.
NupStatus checkArgs(const Nup16sc* const pChannel[2], const Nup16sc* const pRx[48], const Nup16sc* pDst,
                    int numSymbols, int numSubcarriers, const Nup32f* pLayerResult) {
    if (pChannel == nullptr) return nupStatusNullPointer;
    if (pChannel[0] == nullptr) return nupStatusNullPointer;
    if (pChannel[1] == nullptr) return nupStatusNullPointer;
    if (pRx == nullptr) return nupStatusNullPointer;
    if (pDst == nullptr) return nupStatusNullPointer;
    if (numSymbols < 1 || numSymbols > 12) return nupStatusSizeError;
    if (numSubcarriers < 1 || numSubcarriers > 32764) return nupStatusSizeError;
    if (pLayerResult == nullptr) return nupStatusNullPointer;
    return nupStatusOk;
}

// Row start: base plus a byte offset made of strides rounded down to even.
const Nup16sc* rowAt(const Nup16sc* base, int64_t byteOffset) {
    return reinterpret_cast<const Nup16sc*>(reinterpret_cast<const char*>(base) + byteOffset);
}

// Sample k of a row, zero past the count.
Cpx sampleAt(const Nup16sc* row, int k, int count) {
    if (k >= count) return Cpx{0, 0};
    return Cpx{row[k].re, row[k].im};
}

Nup16sc* outAt(Nup16sc* dst, int dstSymbolGroupStride, int i, int k) {
    const int64_t groupElems = dstSymbolGroupStride >> 2;
    return dst + (i / 4) * groupElems + 4 * static_cast<int64_t>(k) + (i % 4);
}

int paddedCount(int n) { return (n + 3) / 4 * 4; }

// Rounded Q15 product, floor((x*y + 2^14) / 2^15), modulo 2^16.
int16_t q15(int x, int y) { return wrap16((mul16(x, y) + 16384) >> 15); }

// --- 1X2 -------------------------------------------------------------------

Nup16sc detect1x2(Cpx h0, Cpx h1, Cpx y0, Cpx y1, int32_t sigma) {
    // Real part of conj(h) y: hr yr + hi yi. Imaginary part: (-hi) yr + hr yi,
    // with -hi taken in 16 bits (-(-32768) stays -32768).
    const int g0 = wrap16(-h0.im);
    const int g1 = wrap16(-h1.im);
    int32_t re = 0, im = 0, p = 0;
    re = addWrap(re, mul16(h0.re, y0.re));
    re = addWrap(re, mul16(h0.im, y0.im));
    re = addWrap(re, mul16(h1.re, y1.re));
    re = addWrap(re, mul16(h1.im, y1.im));
    im = addWrap(im, mul16(g0, y0.re));
    im = addWrap(im, mul16(h0.re, y0.im));
    im = addWrap(im, mul16(g1, y1.re));
    im = addWrap(im, mul16(h1.re, y1.im));
    p = addWrap(p, mul16(h0.re, h0.re));
    p = addWrap(p, mul16(h0.im, h0.im));
    p = addWrap(p, mul16(h1.re, h1.re));
    p = addWrap(p, mul16(h1.im, h1.im));
    p = addWrap(p, sigma);
    const int32_t d = p >> 11;  // floor(P / 2048)
    const float inv = recipRefined(static_cast<float>(d));
    const float reF = static_cast<float>(re) * inv;
    const float imF = static_cast<float>(im) * inv;
    return Nup16sc{sat16(truncToI32(reF)), sat16(truncToI32(imF))};
}

// --- 1X4 -------------------------------------------------------------------

Nup16sc detect1x4(const Cpx (&h)[4], const Cpx (&y)[4], int32_t noiseVariance) {
    const int sHi = noiseVariance >> 16;
    // Denominator: wrapping 16-bit sum of the eight rounded squares, plus s_hi,
    // read as unsigned.
    int16_t t = 0;
    for (int a = 0; a < 4; ++a) {
        t = wrap16(t + q15(h[a].re, h[a].re));
        t = wrap16(t + q15(h[a].im, h[a].im));
    }
    // The wrapping sum does not depend on the order of its terms.
    const uint16_t d = static_cast<uint16_t>(static_cast<uint16_t>(t) + static_cast<uint16_t>(sHi));
    const float scale = 2048.0f * 1024.0f;
    const float recip = recipRefined(static_cast<float>(d));
    const float sF = recip * scale;
    const int s = sat16(truncToI32(sF));

    // Numerators: saturating sums over the antennas in order, one for each
    // half of the pair, then their saturating sum.
    int16_t ar = 0, ai = 0, br = 0, bi = 0;
    for (int a = 0; a < 4; ++a) {
        const int g = wrap16(-h[a].im);
        ar = sat16(int64_t{ar} + q15(h[a].re, y[a].re));
        ai = sat16(int64_t{ai} + q15(h[a].im, y[a].im));
        br = sat16(int64_t{br} + q15(g, y[a].re));
        bi = sat16(int64_t{bi} + q15(h[a].re, y[a].im));
    }
    const int nre = sat16(int64_t{ar} + ai);
    const int nim = sat16(int64_t{br} + bi);
    // N * S is exact in 32 bits; floor by 512, saturate, floor by 2.
    const int re = sat16(mul16(nre, s) >> 9) >> 1;
    const int im = sat16(mul16(nim, s) >> 9) >> 1;
    return Nup16sc{static_cast<Nup16s>(re), static_cast<Nup16s>(im)};
}

}  // namespace

NupStatus mimoMMSE_1X2(const Nup16sc* const pChannel[2], int channelSymbolStride, int channelAntennaStride,
                       int channelLayerStride, const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                       int dstLayerStride, int dstSymbolGroupStride, int numSymbols, int numSubcarriers,
                       void* reserved, Nup32f* pLayerResult) {
    (void)channelLayerStride;
    (void)dstLayerStride;
    (void)reserved;
    const NupStatus st = checkArgs(pChannel, pRx, pDst, numSymbols, numSubcarriers, pLayerResult);
    if (st != nupStatusOk) return st;
    const int64_t symBytes = static_cast<int64_t>(channelSymbolStride >> 1) * 2;
    const int64_t antBytes = static_cast<int64_t>(channelAntennaStride >> 1) * 2;
    for (int i = 0; i < numSymbols; ++i) {
        const Nup16sc* h0 = rowAt(pChannel[0], i * symBytes);
        const Nup16sc* h1 = rowAt(h0, antBytes);
        const Nup16sc* y0 = pRx[i];
        const Nup16sc* y1 = pRx[12 + i];
        for (int k = 0; k < paddedCount(numSubcarriers); ++k) {
            *outAt(pDst, dstSymbolGroupStride, i, k) =
                detect1x2(sampleAt(h0, k, numSubcarriers), sampleAt(h1, k, numSubcarriers),
                          sampleAt(y0, k, numSubcarriers), sampleAt(y1, k, numSubcarriers), noiseVariance);
        }
    }
    return nupStatusOk;
}

NupStatus mimoMMSE_1X4(const Nup16sc* const pChannel[2], int channelSymbolStride, int channelAntennaStride,
                       int channelLayerStride, const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                       int dstLayerStride, int dstSymbolGroupStride, int numSymbols, int numSubcarriers,
                       void* reserved, Nup32f* pLayerResult) {
    (void)channelLayerStride;
    (void)dstLayerStride;
    (void)reserved;
    const NupStatus st = checkArgs(pChannel, pRx, pDst, numSymbols, numSubcarriers, pLayerResult);
    if (st != nupStatusOk) return st;
    const int64_t symBytes = static_cast<int64_t>(channelSymbolStride >> 1) * 2;
    const int64_t antBytes = static_cast<int64_t>(channelAntennaStride >> 1) * 2;
    for (int i = 0; i < numSymbols; ++i) {
        // Antennas 0, 1 from the first base, 2, 3 from the second, same strides.
        const Nup16sc* hRow[4];
        hRow[0] = rowAt(pChannel[0], i * symBytes);
        hRow[1] = rowAt(hRow[0], antBytes);
        hRow[2] = rowAt(pChannel[1], i * symBytes);
        hRow[3] = rowAt(hRow[2], antBytes);
        for (int k = 0; k < paddedCount(numSubcarriers); ++k) {
            Cpx h[4], y[4];
            for (int a = 0; a < 4; ++a) {
                h[a] = sampleAt(hRow[a], k, numSubcarriers);
                y[a] = sampleAt(pRx[12 * a + i], k, numSubcarriers);
            }
            *outAt(pDst, dstSymbolGroupStride, i, k) = detect1x4(h, y, noiseVariance);
        }
    }
    return nupStatusOk;
}

}  // namespace nupref
