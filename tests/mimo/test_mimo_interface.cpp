// SPDX-License-Identifier: MIT
// The detector entry points: how strides and counts reach the kernel, and the
// working record. The order of their checks, and that a failing call touches
// nothing, are tested with every export's (tests/abi/test_bad_input.cpp).
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "detector_layout.h"
#include "internal_names.h"
#include "nupeq4.h"

namespace {

using nuptest::Detector;
using nuptest::kDetectors;

bool same(const std::vector<Nup16sc>& a, const std::vector<Nup16sc>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Nup16sc)) == 0;
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
const uint32_t kResultSentinel = 0x7FC0BEEFu;  // a NaN no detector produces

// Inputs of one call in a layout, random samples, and its output area.
class Call {
public:
    static constexpr int kStream = 4 * 64;        // bytes
    static constexpr int kSymStride = 4 * kStream;
    static constexpr int kGroupStride = 16 * 64;  // bytes
    static constexpr int kLayerStride = 3 * kGroupStride;

    Call(const Detector& d, const nuptest::DetectorLayout& l, uint32_t seed = 5) : in_(d, l), out_(d, l) {
        std::mt19937 rng(seed);
        in_.forEachChannelPart([&](int16_t& p) { p = static_cast<int16_t>(rng() % 8001 - 4000); });
        in_.forEachReceived(
            [&](Nup16sc& s) { s = Nup16sc{static_cast<Nup16s>(rng() % 4001 - 2000), static_cast<Nup16s>(rng() % 4001 - 2000)}; });
    }
    // The standard layout of these tests: four streams per symbol, three group rows per layer.
    static nuptest::DetectorLayout standard(int nsym, int nsc) {
        return {nsym, nsc, kSymStride, kStream, 2 * kStream, kLayerStride, kGroupStride};
    }
    NupStatus run(NupMimoDetectorFn fn, Nup32f* results, void* reserved = nullptr) {
        return in_.call(fn, 300000, out_.fresh(Nup16sc{0x5A5A, -0x5A5B}), results, reserved);
    }
    const std::vector<Nup16sc>& output() const { return out_.elements(); }
    nuptest::DetectorInputs& inputs() { return in_; }
    nuptest::OutputArea& outputArea() { return out_; }

private:
    nuptest::DetectorInputs in_;
    nuptest::OutputArea out_;
};

// Counts at the edges of the accepted range succeed.
TEST(MimoInterface, AcceptsTheWholeCountRange) {
    for (const Detector& k : kDetectors) {
        for (int nsym : {1, 12}) {
            for (int nsc : {1, 3, 4, 5, 60, 64}) {
                if (k.twoLayers() && nsc % 4 != 0) continue;
                Call c(k, Call::standard(nsym, nsc));
                Nup32f res[2];
                ASSERT_EQ(c.run(k.exported, res), nupStatusOk) << k.name << " " << nsym << " " << nsc;
            }
        }
    }
    // The largest subcarrier count, on rows that hold exactly that many samples.
    const int nsc = 32764;
    std::vector<Nup16sc> chan(4 * nsc, Nup16sc{1000, -1000}), row(nsc, Nup16sc{500, 250});
    std::vector<Nup16sc> out(2 * 4 * nsc);
    const Nup16sc* pChan[2] = {chan.data(), chan.data()};
    const Nup16sc* rx[48];
    for (auto& r : rx) r = row.data();
    for (const Detector& k : kDetectors) {
        for (auto& o : out) o = Nup16sc{0x5A5A, -0x5A5B};
        Nup32f res[2];
        ASSERT_EQ(k.exported(pChan, 0, 4 * nsc, 8 * nsc, rx, 4096, out.data(), 16 * nsc, 0, 1, nsc, nullptr, res),
                  nupStatusOk)
            << k.name;
        // The last subcarrier is written: the count reached the kernel whole.
        const Nup16sc last = out[4 * (nsc - 1)];
        EXPECT_FALSE(last.re == 0x5A5A && last.im == -0x5A5B) << k.name;
    }
}

// --- what reaches the kernel ---------------------------------------------------

// The entry point's call equals the kernel run on a record built by hand from
// the rules: strides shifted right arithmetically (channel by 1, output by 2),
// the one-layer kernels' layer stride as passed, counts in 16 bits, results
// copied out by the two-layer detectors only.
TEST(MimoInterface, RecordCarriesConvertedArguments) {
    struct Strides {
        int sym, ant, layer, dstLayer, dstGroup;
    };
    const Strides cases[] = {
        {Call::kSymStride, Call::kStream, 2 * Call::kStream, Call::kLayerStride, Call::kGroupStride},
        {Call::kSymStride + 1, Call::kStream + 3, 2 * Call::kStream + 1, Call::kLayerStride + 3,
         Call::kGroupStride + 2},
        {Call::kSymStride - 1, -33, 2 * Call::kStream - 3, -Call::kLayerStride / 2 - 1,
         Call::kGroupStride + 1027 - 1024},
        {0, 0, -Call::kStream + 1, 4, -4 * 4 - 1},
    };
    for (const Detector& k : kDetectors) {
        for (const Strides& s : cases) {
            for (int nsym : {1, 4, 5, 12}) {
                const int nsc = k.twoLayers() ? 12 : 13;
                Call c(k, {nsym, nsc, s.sym, s.ant, s.layer, s.dstLayer, s.dstGroup});
                Nup32f res[2];
                std::memcpy(&res[0], &kResultSentinel, 4);
                std::memcpy(&res[1], &kResultSentinel, 4);
                ASSERT_EQ(c.run(k.exported, res), nupStatusOk);
                const std::vector<Nup16sc> viaExport = c.output();
                const uint32_t r0 = bitsOf(res[0]), r1 = bitsOf(res[1]);

                MimoWorkRecord rec;
                std::memset(&rec, 0, sizeof rec);
                for (int j = 0; j < 48; ++j) rec.rx[j] = c.inputs().rx()[j];
                rec.channel[0] = c.inputs().channel()[0];
                rec.channel[1] = c.inputs().channel()[1];
                rec.noiseVariance = 300000;
                rec.numSubcarriers = static_cast<int16_t>(nsc);
                rec.numSymbols = static_cast<int16_t>(nsym);
                rec.dst = c.outputArea().fresh(Nup16sc{0x5A5A, -0x5A5B});
                rec.channelSymbolStride = s.sym >> 1;
                rec.channelAntennaStride = s.ant >> 1;
                rec.channelLayerStride = k.twoLayers() ? s.layer >> 1 : s.layer;
                rec.dstLayerStride = s.dstLayer >> 2;
                rec.dstSymbolGroupStride = s.dstGroup >> 2;
                ASSERT_EQ(nuptest::internalsOf(k).kernel(&rec), nupStatusOk);
                ASSERT_EQ(std::memcmp(viaExport.data(), c.output().data(), viaExport.size() * sizeof(Nup16sc)), 0)
                    << k.name << " strides " << s.sym << "/" << s.ant << "/" << s.layer << "/" << s.dstLayer << "/"
                    << s.dstGroup << " nsym " << nsym;
                if (k.twoLayers()) {
                    EXPECT_EQ(r0, bitsOf(rec.layerResult[0])) << k.name;
                    EXPECT_EQ(r1, bitsOf(rec.layerResult[1])) << k.name;
                } else {
                    EXPECT_EQ(r0, kResultSentinel) << k.name;
                    EXPECT_EQ(r1, kResultSentinel) << k.name;
                }
            }
        }
    }
}

// An odd byte stride acts as the even one below it (toward minus infinity for
// negative strides), and the one-layer detectors ignore the layer strides.
TEST(MimoInterface, OddStridesRoundDown) {
    for (const Detector& k : kDetectors) {
        nuptest::DetectorLayout even = Call::standard(6, 12);
        even.antennaStride = -34;
        even.dstGroupStride = Call::kGroupStride + 4;
        Call evenCall(k, even);
        Nup32f res[2];
        ASSERT_EQ(evenCall.run(k.exported, res), nupStatusOk);
        const std::vector<Nup16sc> ref = evenCall.output();

        nuptest::DetectorLayout odd = even;
        odd.symbolStride += 1;
        odd.antennaStride = -33;  // -33 >> 1 = -17: 34 bytes back
        odd.layerStride += 1;
        odd.dstLayerStride += 3;
        odd.dstGroupStride += 3;
        Call oddCall(k, odd);  // the same samples at the same places
        ASSERT_EQ(oddCall.run(k.exported, res), nupStatusOk);
        EXPECT_TRUE(same(oddCall.output(), ref)) << k.name;

        if (!k.twoLayers()) {
            nuptest::DetectorLayout other = even;
            other.layerStride = INT_MIN;
            other.dstLayerStride = -12345;
            Call otherCall(k, other);
            ASSERT_EQ(otherCall.run(k.exported, res), nupStatusOk);
            EXPECT_TRUE(same(otherCall.output(), ref)) << k.name;
        }
    }
}

// The reserved argument is never read: any value gives the same call.
TEST(MimoInterface, ReservedIsIgnored) {
    nuptest::NoAccessPage page;
    for (const Detector& k : kDetectors) {
        Call c(k, Call::standard(6, 16));
        Nup32f res[2];
        ASSERT_EQ(c.run(k.exported, res), nupStatusOk);
        const std::vector<Nup16sc> ref = c.output();
        for (void* r : {static_cast<void*>(page.as<char>()), reinterpret_cast<void*>(uintptr_t{0xDEADBEEF}),
                        reinterpret_cast<void*>(~uintptr_t{0})}) {
            ASSERT_EQ(c.run(k.exported, res, r), nupStatusOk);
            EXPECT_TRUE(same(c.output(), ref)) << k.name;
        }
    }
}

TEST(MimoInterface, RecordLayout) {
    EXPECT_EQ(sizeof(MimoWorkRecord), 496u);
    EXPECT_EQ(offsetof(MimoWorkRecord, rx), 0u);
    EXPECT_EQ(offsetof(MimoWorkRecord, channel), 384u);
    EXPECT_EQ(offsetof(MimoWorkRecord, noiseVariance), 400u);
    EXPECT_EQ(offsetof(MimoWorkRecord, numSubcarriers), 404u);
    EXPECT_EQ(offsetof(MimoWorkRecord, numSymbols), 406u);
    EXPECT_EQ(offsetof(MimoWorkRecord, dst), 408u);
    EXPECT_EQ(offsetof(MimoWorkRecord, layerResult), 416u);
    EXPECT_EQ(offsetof(MimoWorkRecord, channelSymbolStride), 424u);
    EXPECT_EQ(offsetof(MimoWorkRecord, channelAntennaStride), 428u);
    EXPECT_EQ(offsetof(MimoWorkRecord, channelLayerStride), 432u);
    EXPECT_EQ(offsetof(MimoWorkRecord, dstLayerStride), 436u);
    EXPECT_EQ(offsetof(MimoWorkRecord, dstSymbolGroupStride), 440u);
}

}  // namespace
