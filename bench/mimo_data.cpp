// SPDX-License-Identifier: MIT
#include "mimo_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>

#include "mimo_ref.h"

// The reference model gains its detectors one at a time; a missing one is
// reported instead of breaking the build.
namespace nupref {
std::remove_pointer_t<NupMimoDetectorFn> mimoMMSE_1X2 __attribute__((weak));
std::remove_pointer_t<NupMimoDetectorFn> mimoMMSE_1X4 __attribute__((weak));
std::remove_pointer_t<NupMimoDetectorFn> mimoMMSE_2X2 __attribute__((weak));
std::remove_pointer_t<NupMimoDetectorFn> mimoMMSE_2X4 __attribute__((weak));
}  // namespace nupref

namespace nupbench {
namespace {

// Row spacing of the benchmark layout. One layer: antenna rows of twelve
// symbols follow one another 19200 bytes apart, the fixed symbol step of the
// 1X4 kernel's second channel entry, so that step and the symbol stride name
// the same rows. Two layers: the stream of the odd antenna's layer 1 is
// 14400 bytes after the even antenna's layer 0, which is also the antenna
// stride plus the layer stride (43200 - 28800), so the fixed offset and the
// sum of the strides name the same row; the layer-1 row of the even antenna
// lies before the symbol's base, and no two rows overlap.
constexpr int kOneLayerSymbol = 19200;
constexpr int kOneLayerAntenna = 12 * kOneLayerSymbol;
constexpr int kTwoLayerSymbol = 86400;
constexpr int kTwoLayerAntenna = 43200;
constexpr int kTwoLayerLayer = -28800;
constexpr int kTwoLayerOdd1 = 14400;
constexpr int kChannelLead = 28800;  // bytes before the first symbol's base
constexpr int kChannelBytes = kChannelLead + 12 * kTwoLayerSymbol;
static_assert(kTwoLayerAntenna + kTwoLayerLayer == kTwoLayerOdd1, "both readings of the h11 row agree");
static_assert(kChannelBytes >= 24 * kOneLayerSymbol, "one-layer rows fit");

const DetectorInfo kInfo[] = {
    {"1X2", 1, 2, nupsMimoMMSE_1X2_16sc, nupref::mimoMMSE_1X2},
    {"1X4", 1, 4, nupsMimoMMSE_1X4_16sc, nupref::mimoMMSE_1X4},
    {"2X2", 2, 2, nupsMimoMMSE_2X2_16sc, nupref::mimoMMSE_2X2},
    {"2X4", 2, 4, nupsMimoMMSE_2X4_16sc, nupref::mimoMMSE_2X4},
};

int16_t clip16(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

}  // namespace

const DetectorInfo& detectorInfo(Detector d) { return kInfo[static_cast<int>(d)]; }

const std::vector<Detector>& allDetectors() {
    static const std::vector<Detector> all{Detector::D1X2, Detector::D1X4, Detector::D2X2, Detector::D2X4};
    return all;
}

struct MimoCase::Input {
    std::vector<Nup16sc> channel[2];
    std::vector<Nup16sc> rx;
    const Nup16sc* channelTable[2];
    const Nup16sc* rxTable[48];
};

MimoCase::~MimoCase() = default;

MimoCase::MimoCase(Detector det, int numSubcarriers, int dataSets, uint32_t seed)
    : det_(det), nsc_(numSubcarriers) {
    const DetectorInfo& info = detectorInfo(det);
    const int padded = (nsc_ + 7) / 8 * 8 + 8;
    if (info.layers == 1) {
        symbolStride_ = kOneLayerSymbol;
        antennaStride_ = kOneLayerAntenna;
    } else {
        symbolStride_ = kTwoLayerSymbol;
        antennaStride_ = kTwoLayerAntenna;
        layerStride_ = kTwoLayerLayer;
    }
    dstGroupStride_ = 16 * padded;
    dstLayerStride_ = 3 * dstGroupStride_;
    dst_.assign(static_cast<size_t>(2 * 3 * 4 * padded), Nup16sc{0, 0});

    // Channel amplitudes keep every kernel's sums in range: the 1X4 kernel works
    // in Q15 and needs large samples, the Gram sums of four antennas small ones.
    double amp = 3000;
    noise_ = 14400;
    if (det == Detector::D1X2) amp = 4000;
    if (det == Detector::D1X4) {
        amp = 6000;
        noise_ = 1 << 18;  // only its upper 16 bits count there
    }

    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> sign(0, 1);
    const double qpsk = 2048.0 / std::sqrt(2.0);
    for (int s = 0; s < dataSets; ++s) {
        auto in = std::make_unique<Input>();
        for (auto& ch : in->channel) {
            ch.resize(kChannelBytes / 4 + 64);
            for (auto& v : ch) v = Nup16sc{clip16(amp * gauss(rng)), clip16(amp * gauss(rng))};
        }
        in->rx.resize(static_cast<size_t>(48 * padded));
        for (auto& v : in->rx) v = Nup16sc{clip16(60 * gauss(rng)), clip16(60 * gauss(rng))};
        for (int t = 0; t < 2; ++t) {
            in->channelTable[t] = info.layers == 1 ? in->channel[t].data() : in->channel[t].data() + kChannelLead / 4;
        }
        for (int r = 0; r < 48; ++r) in->rxTable[r] = in->rx.data() + static_cast<size_t>(r) * padded;

        // Received rows: the transmitted QPSK symbols through the channel, plus noise.
        auto channelRow = [&](int layer, int antenna, int sym) {
            const char* base = reinterpret_cast<const char*>(in->channelTable[antenna / 2]);
            long off = static_cast<long>(sym) * symbolStride_;
            const int odd = antenna % 2;
            if (info.layers == 1) {
                off += odd * antennaStride_;
            } else {
                off += layer == 0 ? odd * antennaStride_ : (odd ? kTwoLayerOdd1 : layerStride_);
            }
            return reinterpret_cast<const Nup16sc*>(base + off);
        };
        for (int sym = 0; sym < kSymbols; ++sym) {
            for (int k = 0; k < padded; ++k) {
                double xr[2], xi[2];
                for (int l = 0; l < 2; ++l) {
                    xr[l] = sign(rng) ? qpsk : -qpsk;
                    xi[l] = sign(rng) ? qpsk : -qpsk;
                }
                for (int a = 0; a < info.antennas; ++a) {
                    Nup16sc& y = in->rx[static_cast<size_t>(12 * a + sym) * padded + k];
                    double re = y.re, im = y.im;
                    for (int l = 0; l < info.layers; ++l) {
                        const Nup16sc h = channelRow(l, a, sym)[k];
                        re += (h.re * xr[l] - h.im * xi[l]) / 2048.0;
                        im += (h.re * xi[l] + h.im * xr[l]) / 2048.0;
                    }
                    y = Nup16sc{clip16(re), clip16(im)};
                }
            }
        }
        sets_.push_back(std::move(in));
    }
}

NupStatus MimoCase::callInto(MimoFn fn, int set, Nup16sc* dst, Nup32f* layer) const {
    const Input& in = *sets_[static_cast<size_t>(set)];
    return fn(in.channelTable, symbolStride_, antennaStride_, layerStride_, in.rxTable, noise_, dst,
              dstLayerStride_, dstGroupStride_, kSymbols, nsc_, nullptr, layer);
}

NupStatus MimoCase::call(MimoFn fn, int set) { return callInto(fn, set, dst_.data(), layer_); }

uint32_t MimoCase::run(MimoFn fn, uint32_t seed, long calls) {
    const unsigned sets = static_cast<unsigned>(sets_.size());
    unsigned idx = seed % sets;
    uint32_t acc = seed;
    for (long i = 0; i < calls; ++i) {
        callInto(fn, static_cast<int>(idx), dst_.data(), layer_);
        const uint32_t r = static_cast<uint16_t>(dst_[0].re);
        acc += r;
        idx = (idx + 1 + (r & 1)) % sets;
    }
    return acc;
}

std::string MimoCase::check() {
    const DetectorInfo& info = detectorInfo(det_);
    if (info.ref == nullptr) return "reference model not built";
    for (int s = 0; s < static_cast<int>(sets_.size()); ++s) {
        std::vector<Nup16sc> a(dst_.size(), Nup16sc{0x7F7F, 0x7F7F});
        std::vector<Nup16sc> b = a;
        Nup32f la[2] = {-1, -1};
        Nup32f lb[2] = {-1, -1};
        const NupStatus sa = callInto(info.lib, s, a.data(), la);
        if (sa != nupStatusOk) return "status " + std::to_string(sa);
        const NupStatus sb = callInto(info.ref, s, b.data(), lb);
        if (sb != nupStatusOk) return "reference status " + std::to_string(sb);
        for (size_t e = 0; e < a.size(); ++e) {
            if (a[e].re != b[e].re || a[e].im != b[e].im) {
                const size_t layerElems = static_cast<size_t>(dstLayerStride_ / 4);
                const size_t groupElems = static_cast<size_t>(dstGroupStride_ / 4);
                const size_t inLayer = e % layerElems;
                const size_t sym = inLayer / groupElems * 4 + inLayer % 4;
                const size_t sc = inLayer % groupElems / 4;
                return "differs from the reference model (data set " + std::to_string(s) + ", layer " +
                       std::to_string(e / layerElems) + ", symbol " + std::to_string(sym) + ", subcarrier " +
                       std::to_string(sc) + "): (" + std::to_string(a[e].re) + ", " + std::to_string(a[e].im) +
                       ") against (" + std::to_string(b[e].re) + ", " + std::to_string(b[e].im) + ")";
            }
        }
        if (std::memcmp(la, lb, sizeof la) != 0) return "layer results differ from the reference model";
    }
    return "";
}

}  // namespace nupbench
