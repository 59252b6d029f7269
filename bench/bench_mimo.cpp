// SPDX-License-Identifier: MIT
// The detectors beside the scalar model and today's main library, at PHY
// sizes: twelve symbols of 1200 (100 resource blocks) and 3276 (273)
// subcarriers of a noisy QPSK link, in the packed caller layout, with three
// data sets that each call picks from the previous output.
//
//   Mimo/Detect: args nsc, detector (1X2 1X4 2X2 2X4): the library alone;
//   Mimo/Versus: the library side by side with the model and with today's
//     main in one loop (alternating calls; the median ratio of their times);
//   Mimo/DirtyState: the library called after the upper vector state is
//     made dirty beside calls after it is cleared;
//   Mimo/Threads: the library at 1200 subcarriers on 1 and 8 threads, each
//     with its own data.
// Items are resource elements (symbols x subcarriers). Every contender's
// output is checked against the model before it is timed.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "detector_layout.h"
#include "exports.h"
#include "nupeq4.h"

namespace nupbench {
namespace {

constexpr int kSymbols = 12;
constexpr int kSets = 3;

int16_t clip16(double v) { return static_cast<int16_t>(std::lround(std::fmin(std::fmax(v, -32768.0), 32767.0))); }

// Data sets of one detector and count, and the output of a call.
class MimoData {
public:
    MimoData(const nuptest::Detector& d, int nsc, uint32_t seed)
        : det_(d), layout_(nuptest::packedLayout(d, kSymbols, nsc)), out_(d, layout_) {
        // Channel amplitudes that keep every kernel's sums in range.
        const double amp = d.index == 0 ? 4000 : d.index == 1 ? 6000 : 3000;
        noise_ = d.index == 1 ? 1 << 18 : 14400;  // 1X4: only the upper 16 bits count
        std::mt19937 rng(seed);
        std::normal_distribution<double> gauss(0.0, 1.0);
        const double qpsk = 2048.0 / std::sqrt(2.0);
        for (int s = 0; s < kSets; ++s) {
            sets_.push_back(std::make_unique<nuptest::DetectorInputs>(d, layout_));
            nuptest::DetectorInputs& in = *sets_.back();
            in.forEachChannelPart([&](int16_t& p) { p = clip16(amp * gauss(rng)); });
            for (int i = 0; i < kSymbols; ++i)
                for (int k = 0; k < nsc; ++k) {
                    double xr[2], xi[2];
                    for (int l = 0; l < 2; ++l) {
                        xr[l] = (rng() & 1) ? qpsk : -qpsk;
                        xi[l] = (rng() & 1) ? qpsk : -qpsk;
                    }
                    for (int a = 0; a < d.antennas; ++a) {
                        double re = 60 * gauss(rng), im = 60 * gauss(rng);
                        for (int l = 0; l < d.layers; ++l) {
                            const Nup16sc h = in.h(i, a, l, k);
                            re += (h.re * xr[l] - h.im * xi[l]) / 2048.0;
                            im += (h.re * xi[l] + h.im * xr[l]) / 2048.0;
                        }
                        in.setY(i, a, k, Nup16sc{clip16(re), clip16(im)});
                    }
                }
        }
    }

    NupStatus call(NupMimoDetectorFn fn, int set, Nup16sc* dst, Nup32f* layer) const {
        return sets_[static_cast<size_t>(set)]->call(fn, noise_, dst, layer, nullptr);
    }
    // Empty when fn gives the model's output on every data set; else what differs.
    std::string check(NupMimoDetectorFn fn) {
        for (int s = 0; s < kSets; ++s) {
            Nup32f a[2] = {-1, -1}, b[2] = {-1, -1};
            if (call(fn, s, out_.fresh(Nup16sc{0x7F7F, 0x7F7F}), a) != nupStatusOk) return "status not ok";
            const std::vector<Nup16sc> got = out_.elements();
            call(det_.model, s, out_.fresh(Nup16sc{0x7F7F, 0x7F7F}), b);
            if (std::memcmp(got.data(), out_.elements().data(), got.size() * sizeof(Nup16sc)) != 0 ||
                std::memcmp(a, b, sizeof a) != 0) {
                return "output differs from the model";
            }
        }
        return "";
    }
    // The timed loop.
    void time(benchmark::State& st, NupMimoDetectorFn fn, int state) {
        Nup16sc* dst = out_.base();
        Nup32f layer[2];
        int set = 0;
        for (auto _ : st) {
            perCall(state);
            call(fn, set, dst, layer);
            set = (set + 1 + (dst[0].re & 1)) % kSets;
        }
        finish();
        st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kSymbols * layout_.nsc);
        st.SetLabel(std::string(det_.name) + " MMSE, " + std::to_string(kSymbols) + " x " + std::to_string(layout_.nsc));
    }

    // The library beside peer (the model or today's main), alternating calls.
    void against(benchmark::State& st, NupMimoDetectorFn peer) {
        Nup16sc* dst = out_.base();
        Nup32f layer[2];
        int setA = 0, setB = 0;  // each side goes through the data sets on its own
        timeSideBySide(
            st, 1, [&] { call(det_.exported, setA = (setA + 1) % kSets, dst, layer); },
            [&] { call(peer, setB = (setB + 1) % kSets, dst, layer); });
        st.SetLabel(std::string(det_.name) + " MMSE, " + std::to_string(kSymbols) + " x " + std::to_string(layout_.nsc));
    }

    void dirtyAgainstClean(benchmark::State& st) {
        Nup16sc* dst = out_.base();
        Nup32f layer[2];
        int set = 0;
        timeDirtyAgainstClean(st, 2, [&] {
            call(det_.exported, set, dst, layer);
            set = (set + 1) % kSets;
        });
        st.SetLabel(std::string(det_.name) + " MMSE, " + std::to_string(kSymbols) + " x " + std::to_string(layout_.nsc));
    }

private:
    nuptest::Detector det_;
    nuptest::DetectorLayout layout_;
    nuptest::OutputArea out_;
    int noise_ = 0;
    std::vector<std::unique_ptr<nuptest::DetectorInputs>> sets_;
};

class Mimo : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& st) override {
        data_ = std::make_unique<MimoData>(nuptest::kDetectors[st.range(1)], static_cast<int>(st.range(0)),
                                           0xD7u + static_cast<uint32_t>(st.range(0)));
    }
    void TearDown(const benchmark::State&) override { data_.reset(); }

protected:
    std::unique_ptr<MimoData> data_;
};

BENCHMARK_DEFINE_F(Mimo, Detect)(benchmark::State& st) {
    const nuptest::Detector& d = nuptest::kDetectors[st.range(1)];
    if (!startFrom(st, kClean)) return;
    if (const std::string why = data_->check(d.exported); !why.empty()) return st.SkipWithError(why.c_str());
    data_->time(st, d.exported, kClean);
}
BENCHMARK_REGISTER_F(Mimo, Detect)
    ->ArgNames({"nsc", "det"})
    ->ArgsProduct({{1200, 3276}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// Arguments: nsc, det, peer (1 the model, 2 today's main).
BENCHMARK_DEFINE_F(Mimo, Versus)(benchmark::State& st) {
    const nuptest::Detector& d = nuptest::kDetectors[st.range(1)];
    NupMimoDetectorFn peer = d.model;
    if (st.range(2) == 2) {
        peer = reinterpret_cast<NupMimoDetectorFn>(
            baselineSymbol((std::string("nupsMimoMMSE_") + d.name + "_16sc").c_str()));
        if (peer == nullptr) return st.SkipWithError("no baseline library (NUPBENCH_BASELINE)");
    }
    if (!startFrom(st, kClean)) return;
    for (NupMimoDetectorFn fn : {d.exported, peer}) {
        if (const std::string why = data_->check(fn); !why.empty()) return st.SkipWithError(why.c_str());
    }
    data_->against(st, peer);
}
BENCHMARK_REGISTER_F(Mimo, Versus)
    ->ArgNames({"nsc", "det", "peer"})
    ->ArgsProduct({{1200, 3276}, {0, 1, 2, 3}, {1, 2}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(Mimo, DirtyState)(benchmark::State& st) {
    data_->dirtyAgainstClean(st);
}
BENCHMARK_REGISTER_F(Mimo, DirtyState)
    ->ArgNames({"nsc", "det"})
    ->ArgsProduct({{1200, 3276}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

// Each thread with its own data and output.
void MimoThreads(benchmark::State& st) {
    const nuptest::Detector& d = nuptest::kDetectors[st.range(0)];
    MimoData data(d, 1200, 0x7A1Du + static_cast<uint32_t>(st.thread_index()));
    if (!startFrom(st, kClean)) return;
    data.time(st, d.exported, kClean);
}
BENCHMARK(MimoThreads)
    ->Name("Mimo/Threads")
    ->ArgName("det")
    ->DenseRange(0, 3)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nupbench
