// SPDX-License-Identifier: MIT
// The single-layer detectors against the scalar reference model, bit for bit,
// over symbol counts, subcarrier counts, strides and value ranges; every input
// row ends at an inaccessible page, so a read past a row faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detector_layout.h"
#include "mimo_ref.h"
#include "nupeq4.h"

namespace {

using nuptest::Detector;
using nuptest::k1X2;
using nuptest::k1X4;

enum class Values { Uniform, Extremes, SmallChannel, Realistic, ZeroChannel };
const char* valuesName(Values v) {
    switch (v) {
        case Values::Uniform: return "uniform";
        case Values::Extremes: return "extremes";
        case Values::SmallChannel: return "small-channel";
        case Values::Realistic: return "realistic";
        default: return "zero-channel";
    }
}

// Strides and counts as the caller passes them (bytes).
struct Layout {
    int nsym;
    int nsc;
    int symStride;
    int antStride;
    int layerStride;
    int dstGroupStride;
    int noise;
    // The layer stride of the output is ignored by one layer: any value.
    nuptest::DetectorLayout callerLayout() const {
        return {nsym, nsc, symStride, antStride, layerStride, 0x7777, dstGroupStride};
    }
};

std::string describe(const Detector& k, const Layout& l, Values v) {
    return std::string(k.name) + " nsym=" + std::to_string(l.nsym) + " nsc=" + std::to_string(l.nsc) +
           " sym=" + std::to_string(l.symStride) + " ant=" + std::to_string(l.antStride) +
           " dst=" + std::to_string(l.dstGroupStride) + " noise=" + std::to_string(l.noise) + " " + valuesName(v);
}

int padded(int nsc) { return (nsc + 3) / 4 * 4; }

const int16_t kExtremes[] = {-32768, -32767, 32767, 32766, 0, -1, 1, 16384, -16384};

// The inputs of one call in the shared caller layout (every channel region
// and received row ends at an inaccessible page, unused rows and entries point
// into one), filled from the chosen value range, and an output area with
// margins.
class Scenario {
public:
    Scenario(const Detector& kind, const Layout& l, Values values, uint32_t seed)
        : l_(l), values_(values), rng_(seed), in_(kind, l.callerLayout()), out_(kind, l.callerLayout()) {
        in_.forEachChannelPart([&](int16_t& p) { p = channelPart(); });
        for (int a = 0; a < kind.antennas; ++a)
            for (int i = 0; i < l.nsym; ++i)
                for (int k = 0; k < l.nsc; ++k) in_.setY(i, a, k, received(in_.h(i, a, 0, k)));
    }

    // Output area after one call, filled beforehand with a sentinel pattern.
    std::vector<Nup16sc> run(NupMimoDetectorFn d, NupStatus* status, uint16_t sentinel = 0xA5C3) {
        Nup16sc* dst = out_.fresh(Nup16sc{static_cast<Nup16s>(sentinel), static_cast<Nup16s>(~sentinel)});
        Nup32f res[2] = {-1.0f, -2.0f};
        *status = in_.call(d, l_.noise, dst, res);
        EXPECT_EQ(res[0], -1.0f);
        EXPECT_EQ(res[1], -2.0f);
        return out_.elements();
    }

    // The call's output element of symbol i, subcarrier k.
    static Nup16sc at(const std::vector<Nup16sc>& out, const Layout& l, int64_t offset, int i, int k) {
        return out[static_cast<size_t>(offset + l.callerLayout().outIndex(i, k, 0))];
    }
    int64_t outOffset() const { return out_.baseOffset(); }
    const Nup16sc* const* channel() const { return in_.channel(); }
    const Nup16sc* const* rx() const { return in_.rx(); }

private:
    int16_t uniform() { return static_cast<int16_t>(rng_()); }
    int16_t extreme() { return (rng_() & 1) ? kExtremes[rng_() % 9] : uniform(); }
    int16_t channelPart() {
        switch (values_) {
            case Values::Uniform: return uniform();
            case Values::Extremes: return extreme();
            case Values::SmallChannel: return static_cast<int16_t>(static_cast<int>(rng_() % 97) - 48);
            case Values::Realistic: return static_cast<int16_t>(static_cast<int>(rng_() % 12001) - 6000);
            default: return 0;
        }
    }
    Nup16sc received(Nup16sc h) {
        if (values_ == Values::Extremes) return Nup16sc{extreme(), extreme()};
        if (values_ != Values::Realistic) return Nup16sc{uniform(), uniform()};
        // y = h x / 2048 plus a little noise, x a 16-point constellation.
        static const int kPts[] = {-2048, -683, 683, 2048};
        const int xr = kPts[rng_() % 4], xi = kPts[rng_() % 4];
        const int64_t yr = (int64_t{h.re} * xr - int64_t{h.im} * xi) / 2048 + static_cast<int>(rng_() % 65) - 32;
        const int64_t yi = (int64_t{h.re} * xi + int64_t{h.im} * xr) / 2048 + static_cast<int>(rng_() % 65) - 32;
        return Nup16sc{nupref::sat16(yr), nupref::sat16(yi)};
    }

    Layout l_;
    Values values_;
    std::mt19937 rng_;
    nuptest::DetectorInputs in_;
    nuptest::OutputArea out_;
};

bool sameOutput(const std::vector<Nup16sc>& a, const std::vector<Nup16sc>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Nup16sc)) == 0;
}

// First differing element, for the failure message.
std::string firstDifference(const std::vector<Nup16sc>& lib, const std::vector<Nup16sc>& ref) {
    for (size_t j = 0; j < lib.size(); ++j) {
        if (lib[j].re != ref[j].re || lib[j].im != ref[j].im) {
            return "element " + std::to_string(j) + ": library (" + std::to_string(lib[j].re) + ", " +
                   std::to_string(lib[j].im) + "), model (" + std::to_string(ref[j].re) + ", " +
                   std::to_string(ref[j].im) + ")";
        }
    }
    return "sizes differ";
}

void expectMatchesModel(const Detector& kind, const Layout& l, Values v, uint32_t seed) {
    Scenario s(kind, l, v, seed);
    NupStatus libStatus, refStatus;
    const auto lib = s.run(kind.exported, &libStatus);
    const auto ref = s.run(kind.model, &refStatus);
    ASSERT_EQ(libStatus, nupStatusOk) << describe(kind, l, v);
    ASSERT_EQ(refStatus, nupStatusOk);
    ASSERT_TRUE(sameOutput(lib, ref)) << describe(kind, l, v) << ": " << firstDifference(lib, ref);
}

const int kNoises[] = {0, 2047, 2048, 1 << 20, -1, -2048, INT32_MIN, INT32_MAX, 65535, 65536, 131072, -65536, 123456789};
const Values kAllValues[] = {Values::Uniform, Values::Extremes, Values::SmallChannel, Values::Realistic,
                             Values::ZeroChannel};

// Stride sets for a given count: dense standard layouts and the unusual ones
// (shared channel, odd, negative, overlapping, zero).
Layout strideSet(int which, int nsym, int nsc, int noise) {
    const int row = 4 * nsc, out = 16 * padded(nsc);
    switch (which % 8) {
        case 0: return {nsym, nsc, 2 * row, row, 0, out, noise};                   // symbol-major
        case 1: return {nsym, nsc, row, 12 * row, 2 * row, out, noise};            // antenna-major
        case 2: return {nsym, nsc, 0, row, 5, out + 7, noise};                     // one channel for all symbols
        case 3: return {nsym, nsc, 2 * row + 1, row + 3, -1, out + 1027, noise};   // odd strides round down
        case 4: return {nsym, nsc, 2 * row, -row - 1, 7, -out - 1, noise};         // negative antenna and group
        case 5: return {nsym, nsc, -2 * row - 3, row, 0, out, noise};              // symbols stored backwards
        case 6: return {nsym, nsc, row, 2, 0, out + 4, noise};                     // antenna rows half a sample apart
        default: return {nsym, nsc, 6, 0, 0, out, noise};                          // both antennas on one row
    }
}

class MimoOneLayer : public ::testing::TestWithParam<const Detector*> {};

TEST_P(MimoOneLayer, MatchesModelOnSmallCounts) {
    const Detector& kind = *GetParam();
    const int counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13};
    uint32_t seed = 100;
    int n = 0;
    for (int nsym = 1; nsym <= 12; ++nsym) {
        for (int nsc : counts) {
            ++n;
            const Layout l = strideSet(n, nsym, nsc, kNoises[n % 13]);
            expectMatchesModel(kind, l, kAllValues[n % 5], ++seed);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(MimoOneLayer, MatchesModelOnFullSizeSymbols) {
    const Detector& kind = *GetParam();
    struct Case {
        int nsym, nsc, strides;
        Values v;
    };
    const Case cases[] = {{12, 1200, 0, Values::Realistic}, {12, 1200, 1, Values::Extremes},
                          {12, 3276, 0, Values::Uniform},   {7, 3275, 3, Values::Realistic},
                          {12, 1201, 2, Values::SmallChannel}, {5, 1199, 4, Values::Extremes},
                          {1, 32764, 0, Values::Realistic}, {2, 32763, 5, Values::Uniform}};
    uint32_t seed = 500;
    for (const Case& c : cases) {
        for (int noise : {0, 40000, -3, 1 << 24}) {
            expectMatchesModel(kind, strideSet(c.strides, c.nsym, c.nsc, noise), c.v, ++seed);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(MimoOneLayer, MatchesModelOnRandomLayouts) {
    const Detector& kind = *GetParam();
    std::mt19937 rng(77);
    for (int n = 0; n < 150; ++n) {
        const int nsym = 1 + static_cast<int>(rng() % 12);
        const int nsc = 1 + static_cast<int>(rng() % 200);
        auto stride = [&](int scale) { return static_cast<int>(rng() % (2 * scale + 1)) - scale; };
        Layout l{nsym, nsc, stride(8 * nsc + 40), stride(4 * nsc + 20), static_cast<int>(rng()),
                 16 * padded(nsc) + static_cast<int>(rng() % 64), static_cast<int>(rng())};
        if (rng() % 4 == 0) l.noise = static_cast<int>(rng() % 70000);
        if (rng() % 5 == 0) l.dstGroupStride = -l.dstGroupStride;
        expectMatchesModel(kind, l, kAllValues[rng() % 5], static_cast<uint32_t>(rng()));
        if (HasFatalFailure()) return;
    }
}

// Which elements a call writes: the same in two runs with different
// sentinels, everything else left as it was.
TEST_P(MimoOneLayer, WritesExactlyTheLayoutElements) {
    const Detector& kind = *GetParam();
    struct Case {
        int nsym, nsc, groupStride;
    };
    // nsym = 5: symbol 4 alone in the second group row; nsc = 5: two blocks.
    // The one-symbol 1X4 loop takes blocks of two groups: nsc = 13 is one
    // block, an odd last group and a tail; nsc = 28 three blocks (two steps of
    // its loop) and an odd last group.
    const Case cases[] = {{5, 5, 16 * 8}, {5, 5, 16 * 8 + 3}, {2, 1, 64},       {12, 6, 16 * 9},
                          {7, 4, -16 * 4}, {1, 13, 16 * 16},  {3, 28, 16 * 28 + 7}};
    for (const Case& c : cases) {
        const Layout l{c.nsym, c.nsc, 8 * c.nsc, 4 * c.nsc, 0, c.groupStride, 4096};
        Scenario s(kind, l, Values::Uniform, 9);
        NupStatus st1, st2;
        const auto a = s.run(kind.exported, &st1, 0x1111);
        const auto b = s.run(kind.exported, &st2, 0x2222);
        ASSERT_EQ(st1, nupStatusOk);
        std::vector<bool> expected(a.size(), false);
        for (int i = 0; i < c.nsym; ++i) {
            for (int k = 0; k < padded(c.nsc); ++k) {
                expected[static_cast<size_t>(s.outOffset() + (i >> 2) * int64_t{c.groupStride >> 2} + 4 * k + (i & 3))] = true;
            }
        }
        for (size_t j = 0; j < a.size(); ++j) {
            const bool written = a[j].re == b[j].re && a[j].im == b[j].im;
            ASSERT_EQ(written, expected[j]) << kind.name << " nsym=" << c.nsym << " nsc=" << c.nsc << " element " << j;
            if (!written) {
                ASSERT_EQ(static_cast<uint16_t>(a[j].re), 0x1111);
                ASSERT_EQ(static_cast<uint16_t>(b[j].re), 0x2222);
            }
        }
    }
}

// Symbol i of a call reads the channel at base + i * symbol stride on every
// antenna pair: moving both bases on by three strides and the received rows of
// symbol 3 to symbol 0 reproduces symbol 3's output.
TEST_P(MimoOneLayer, SymbolRowsFollowTheSymbolStride) {
    const Detector& kind = *GetParam();
    for (int symStride : {4 * 16 * 2, 4 * 16 * 2 + 1, -4 * 16 * 3, 0}) {
        const Layout l{4, 16, symStride, 4 * 16, 0, 16 * 16, 5000};
        Scenario s(kind, l, Values::Realistic, 21);
        NupStatus st;
        const auto all = s.run(kind.exported, &st);
        const int64_t shift = int64_t{symStride >> 1} * 2 * 3;
        const Nup16sc* chan[2];
        for (int b = 0; b < 2; ++b) {
            chan[b] = reinterpret_cast<const Nup16sc*>(reinterpret_cast<const char*>(s.channel()[b]) + (b < kind.antennas / 2 ? shift : 0));
        }
        const Nup16sc* rx[48];
        std::copy(s.rx(), s.rx() + 48, rx);
        for (int a = 0; a < 4; ++a) rx[12 * a] = rx[12 * a + 3];
        std::vector<Nup16sc> one(4 * 16);
        Nup32f res[2];
        ASSERT_EQ(kind.exported(chan, symStride, 4 * 16, 0, rx, 5000, one.data(), 0, 16 * 16, 1, 16, nullptr, res), nupStatusOk);
        for (int k = 0; k < 16; ++k) {
            const Nup16sc x = Scenario::at(all, l, s.outOffset(), 3, k);
            ASSERT_EQ(one[4 * k].re, x.re) << symStride;
            ASSERT_EQ(one[4 * k].im, x.im) << symStride;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Detectors, MimoOneLayer, ::testing::Values(&k1X2, &k1X4),
                         [](const ::testing::TestParamInfo<const Detector*>& p) { return std::string("d") + p.param->name; });

// --- single-subcarrier cases with known results ------------------------------

// One subcarrier on every antenna: every row is exactly one sample long and
// ends at a guard page. Returns symbol 0, subcarrier 0.
Nup16sc detectOne(const Detector& kind, const Nup16sc (&h)[4], const Nup16sc (&y)[4], int noise) {
    const nuptest::DetectorLayout l{1, 1, 8, 4, 0, 0, 64};
    nuptest::DetectorInputs in(kind, l);
    for (int a = 0; a < kind.antennas; ++a) {
        in.setH(0, a, 0, 0, h[a]);
        in.setY(0, a, 0, y[a]);
    }
    Nup16sc out[16];
    Nup32f res[2];
    EXPECT_EQ(in.call(kind.exported, noise, out, res, nullptr), nupStatusOk);
    return out[0];
}

#define EXPECT_SAMPLE(x, r, i)    \
    do {                          \
        const Nup16sc v_ = (x);   \
        EXPECT_EQ(v_.re, (r));    \
        EXPECT_EQ(v_.im, (i));    \
    } while (0)

TEST(MimoOneLayerExamples, TwoAntennas) {
    const Nup16sc z{0, 0};
    // D = floor(1000000 / 2048) = 488, not 488.28: 2049, not 2048.
    EXPECT_SAMPLE(detectOne(k1X2, {{1000, 0}, z, z, z}, {{1000, 0}, z, z, z}, 0), 2049, 0);
    // Truncation toward zero of -2049.18.
    EXPECT_SAMPLE(detectOne(k1X2, {{0, 1000}, z, z, z}, {{1000, 0}, z, z, z}, 0), 0, -2049);
    // Zero channel: D = 0 gives NaN and -32768 whatever is received; sigma = 2048 gives D = 1.
    for (const Nup16sc y : {Nup16sc{0, 0}, Nup16sc{32767, -32768}, Nup16sc{-5, 17}}) {
        EXPECT_SAMPLE(detectOne(k1X2, {z, z, z, z}, {y, y, z, z}, 2047), -32768, -32768);
        EXPECT_SAMPLE(detectOne(k1X2, {z, z, z, z}, {y, y, z, z}, 2048), 0, 0);
    }
    // A received value far above its channel saturates only the part it drives.
    const Nup16sc sat = detectOne(k1X2, {{100, 0}, z, z, z}, {{30000, 50}, z, z, z}, 0);
    EXPECT_EQ(sat.re, 32767);
    EXPECT_TRUE(sat.im == 1249 || sat.im == 1250) << sat.im;
    const Nup16sc neg = detectOne(k1X2, {{100, 0}, z, z, z}, {{-30000, 50}, z, z, z}, 0);
    EXPECT_EQ(neg.re, -32768);
    EXPECT_EQ(neg.im, sat.im);
}

TEST(MimoOneLayerExamples, FourAntennas) {
    const Nup16sc z{0, 0};
    // T = 8192, D = 8192, S = trunc(2^21 * recip(8192)): 256 when the refined
    // reciprocal reaches 2^-13, else 255; the real part is then 2048 or 2040.
    const float s = nupref::recipRefined(8192.0f) * 2097152.0f;
    const int expected = s >= 256.0f ? 2048 : 2040;
    EXPECT_SAMPLE(detectOne(k1X4, {{16384, 0}, z, z, z}, {{16384, 0}, z, z, z}, 0), expected, 0);
    // The lower 16 bits of the noise term have no effect.
    for (int noise : {1, 0x7FFF, 0xFFFF}) {
        EXPECT_SAMPLE(detectOne(k1X4, {{16384, 0}, z, z, z}, {{16384, 0}, z, z, z}, noise), expected, 0);
    }
    // The same on antenna 2 (second channel base) and on antenna 3.
    EXPECT_SAMPLE(detectOne(k1X4, {z, z, {16384, 0}, z}, {z, z, {16384, 0}, z}, 0), expected, 0);
    EXPECT_SAMPLE(detectOne(k1X4, {z, z, z, {0, 16384}}, {z, z, z, {0, 16384}}, 0), expected, 0);
    // Zero channel with s_hi = 0: S = -32768; nothing received gives (0, 0),
    // a numerator N gives floor(sat16(-64 N) / 2).
    EXPECT_SAMPLE(detectOne(k1X4, {z, z, z, z}, {z, z, z, z}, 0), 0, 0);
    // Small channel (D = 8, S saturates to 32767) and full-scale received
    // values: the parts reach the limits 16383 and -16384.
    const Nup16sc h256{256, 0}, yBig{32767, -32768};
    EXPECT_SAMPLE(detectOne(k1X4, {h256, h256, h256, h256}, {yBig, yBig, yBig, yBig}, 0), 16383, -16384);
}

// The noise term below 65536 never changes a 1X4 output, on random data.
TEST(MimoOneLayerExamples, FourAntennaNoiseBelow65536HasNoEffect) {
    const Layout base{6, 37, 8 * 37, 4 * 37, 0, 16 * 40, 0};
    Scenario s(k1X4, base, Values::Realistic, 31);
    NupStatus st;
    const auto ref = s.run(k1X4.exported, &st);
    for (int noise : {1, 2047, 40000, 65535}) {
        Layout l = base;
        l.noise = noise;
        Scenario t(k1X4, l, Values::Realistic, 31);
        ASSERT_TRUE(sameOutput(t.run(k1X4.exported, &st), ref)) << noise;
    }
    Layout l = base;
    l.noise = 65536;
    Scenario t(k1X4, l, Values::Realistic, 31);
    EXPECT_FALSE(sameOutput(t.run(k1X4.exported, &st), ref));
}

}  // namespace
