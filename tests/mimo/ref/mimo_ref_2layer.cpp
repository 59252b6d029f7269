// SPDX-License-Identifier: MIT
// Scalar model of the two-layer detectors, one subcarrier at a time, written
// from the per-subcarrier arithmetic: the regularised 2 x 2 Gram matrix and
// the matched filter in wrapping 32-bit integers, the inverse through the
// determinant and a refined reciprocal in single precision, one rounding per
// operation, and the per-layer SINR estimates from the summed diagonals.
//
// Only the reciprocal estimate comes from the processor (one lane of its
// estimate instruction), since its value is the processor's to choose.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mimo_ref.h"

namespace nupref {
namespace {

constexpr int kMaxSymbols = 12;
constexpr int kMaxSubcarriers = 32764;

int32_t wrap32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }

// Negation in 16 bits, as the conjugation does it: -(-32768) stays -32768.
int32_t neg16(int32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(-x)); }

// Re and Im of conj(a) * b as exact sums of two products; callers wrap.
int64_t reConjMul(Nup16sc a, Nup16sc b) { return int64_t{a.re} * b.re + int64_t{a.im} * b.im; }
int64_t imConjMul(Nup16sc a, Nup16sc b) { return int64_t{neg16(a.im)} * b.re + int64_t{a.re} * b.im; }
int64_t power(Nup16sc a) { return int64_t{a.re} * a.re + int64_t{a.im} * a.im; }

// Truncation toward zero (-2^31 for NaN and out-of-range values), then
// saturation to 16 bits.
int16_t toSample(float x) { return sat16(truncToI32(x)); }

const Nup16sc* at(const Nup16sc* base, ptrdiff_t bytes) {
    return reinterpret_cast<const Nup16sc*>(reinterpret_cast<const char*>(base) + bytes);
}

// Antenna a of symbol i: its two channel streams (layer 0, layer 1) and its row.
struct AntennaRows {
    const Nup16sc* h[2];
    const Nup16sc* y;
};

NupStatus detect2Layer(int numAntennas, const Nup16sc* const pChannel[2], int channelSymbolStride,
                       int channelAntennaStride, int channelLayerStride, const Nup16sc* const pRx[48],
                       int noiseVariance, Nup16sc* pDst, int dstLayerStride, int dstSymbolGroupStride,
                       int numSymbols, int numSubcarriers, Nup32f* pLayerResult) {
    if (pChannel == nullptr || pChannel[0] == nullptr || pChannel[1] == nullptr) return nupStatusNullPointer;
    if (pRx == nullptr || pDst == nullptr) return nupStatusNullPointer;
    if (numSymbols <= 0 || numSymbols > kMaxSymbols) return nupStatusSizeError;
    if (numSubcarriers <= 0 || numSubcarriers > kMaxSubcarriers || numSubcarriers % 4 != 0)
        return nupStatusSizeError;
    if (pLayerResult == nullptr) return nupStatusNullPointer;

    // Strides as the interface converts them, back in bytes.
    const ptrdiff_t symbolBytes = 2 * ptrdiff_t{channelSymbolStride >> 1};
    const ptrdiff_t antennaBytes = 2 * ptrdiff_t{channelAntennaStride >> 1};
    const ptrdiff_t layerBytes = 2 * ptrdiff_t{channelLayerStride >> 1};
    const ptrdiff_t groupElems = ptrdiff_t{dstSymbolGroupStride >> 2};
    const ptrdiff_t layerElems = ptrdiff_t{dstLayerStride >> 2};
    const int64_t sigma = noiseVariance;
    const int nsc = numSubcarriers;

    float acc[2][8] = {};
    std::vector<Nup16sc> out[2];
    out[0].resize(nsc);
    out[1].resize(nsc);

    for (int i = 0; i < numSymbols; ++i) {
        AntennaRows ant[4];
        for (int a = 0; a < numAntennas; ++a) {
            // Each channel entry holds one antenna pair; the odd antenna sits one
            // antenna stride after the even one, in both layers.
            const Nup16sc* base = at(pChannel[a / 2], i * symbolBytes + (a % 2) * antennaBytes);
            ant[a].h[0] = base;
            ant[a].h[1] = at(base, layerBytes);
            ant[a].y = pRx[12 * a + i];
        }

        for (int k = 0; k < nsc; ++k) {
            int64_t p0 = 0, p1 = 0, re = 0, im = 0, z0r = 0, z0i = 0, z1r = 0, z1i = 0;
            for (int a = 0; a < numAntennas; ++a) {
                const Nup16sc h0 = ant[a].h[0][k], h1 = ant[a].h[1][k], y = ant[a].y[k];
                p0 += power(h0);
                p1 += power(h1);
                re += reConjMul(h0, h1);
                im += imConjMul(h0, h1);
                z0r += reConjMul(h0, y);
                z0i += imConjMul(h0, y);
                z1r += reConjMul(h1, y);
                z1i += imConjMul(h1, y);
            }
            // Sums modulo 2^32: wrapping once at the end gives the same lanes as
            // wrapping at every step.
            const int32_t g00 = wrap32(p0 + sigma), g11 = wrap32(p1 + sigma);
            const int32_t r = wrap32(re), q = wrap32(im);
            const int32_t nr = wrap32(-int64_t{r}), nq = wrap32(-int64_t{q});

            const float G00 = static_cast<float>(g00), G11 = static_cast<float>(g11);
            const float Rn = static_cast<float>(nr), Qn = static_cast<float>(nq), Qp = static_cast<float>(q);
            const float Z0r = static_cast<float>(wrap32(z0r)), Z0i = static_cast<float>(wrap32(z0i));
            const float Z1r = static_cast<float>(wrap32(z1r)), Z1i = static_cast<float>(wrap32(z1i));

            const float gg = G11 * G00, rr = Rn * Rn, qq = Qn * Qn;
            const float det = (gg - rr) - qq;
            const float w = 2048.0f * recipRefined(det);

            float t0, t1, t2;
            t0 = G11 * Z0r; t1 = Rn * Z1r; t2 = Qn * Z1i;
            const float n0r = (t0 + t1) - t2;
            t0 = G11 * Z0i; t1 = Rn * Z1i; t2 = Qn * Z1r;
            const float n0i = (t0 + t1) + t2;
            t0 = G00 * Z1r; t1 = Rn * Z0r; t2 = Qp * Z0i;
            const float n1r = (t0 + t1) - t2;
            t0 = G00 * Z1i; t1 = Rn * Z0i; t2 = Qp * Z0r;
            const float n1i = (t0 + t1) + t2;

            out[0][k] = Nup16sc{toSample(n0r * w), toSample(n0i * w)};
            out[1][k] = Nup16sc{toSample(n1r * w), toSample(n1i * w)};

            const float term0 = G11 * w, term1 = G00 * w;
            acc[0][k % 8] = acc[0][k % 8] + term0;
            acc[1][k % 8] = acc[1][k % 8] + term1;
        }

        // Stores go four subcarriers at a time, layer 0 before layer 1, which
        // decides the contents where the caller's two layers overlap.
        Nup16sc* row = pDst + (i >> 2) * groupElems + (i & 3);
        for (int k0 = 0; k0 < nsc; k0 += 4)
            for (int l = 0; l < 2; ++l)
                for (int k = k0; k < k0 + 4; ++k) row[l * layerElems + 4 * ptrdiff_t{k}] = out[l][k];
    }

    const float n = static_cast<float>(wrap32(int64_t{nsc} * numSymbols));
    const float sigmaF = static_cast<float>(noiseVariance);
    for (int l = 0; l < 2; ++l) {
        const float* v = acc[l];
        const float s01 = v[0] + v[1], s23 = v[2] + v[3], s45 = v[4] + v[5], s67 = v[6] + v[7];
        const float lo = s01 + s23, hi = s45 + s67;
        const float s = lo + hi;
        float x = n / s;
        x = x / sigmaF;
        pLayerResult[l] = x * 2048.0f;
    }
    return nupStatusOk;
}

}  // namespace

NupStatus mimoMMSE_2X2(const Nup16sc* const pChannel[2], int channelSymbolStride, int channelAntennaStride,
                       int channelLayerStride, const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                       int dstLayerStride, int dstSymbolGroupStride, int numSymbols, int numSubcarriers,
                       void* /*reserved*/, Nup32f* pLayerResult) {
    return detect2Layer(2, pChannel, channelSymbolStride, channelAntennaStride, channelLayerStride, pRx,
                        noiseVariance, pDst, dstLayerStride, dstSymbolGroupStride, numSymbols, numSubcarriers,
                        pLayerResult);
}

NupStatus mimoMMSE_2X4(const Nup16sc* const pChannel[2], int channelSymbolStride, int channelAntennaStride,
                       int channelLayerStride, const Nup16sc* const pRx[48], int noiseVariance, Nup16sc* pDst,
                       int dstLayerStride, int dstSymbolGroupStride, int numSymbols, int numSubcarriers,
                       void* /*reserved*/, Nup32f* pLayerResult) {
    return detect2Layer(4, pChannel, channelSymbolStride, channelAntennaStride, channelLayerStride, pRx,
                        noiseVariance, pDst, dstLayerStride, dstSymbolGroupStride, numSymbols, numSubcarriers,
                        pLayerResult);
}

}  // namespace nupref
