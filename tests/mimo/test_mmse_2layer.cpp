// SPDX-License-Identifier: MIT
// Two-layer detectors (2X2, 2X4) against the scalar model, bit for bit, and
// the cases where the arithmetic is known in closed form. Their argument
// checks are tested with the other detectors' (test_mimo_interface.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "detector_layout.h"
#include "nupeq4.h"

// Found by argument lookup from std:: algorithms, hence outside the namespace.
static bool operator==(Nup16sc a, Nup16sc b) { return a.re == b.re && a.im == b.im; }

namespace {

using nuptest::Detector;
using nuptest::k2X2;
using nuptest::k2X4;
const Detector kDetectors[] = {k2X2, k2X4};

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

std::string str(Nup16sc v) { return "(" + std::to_string(v.re) + ", " + std::to_string(v.im) + ")"; }

constexpr Nup16sc kSentinel{0x5A5A, -0x2BCD};
constexpr float kResultSentinel = -123.25f;

// The caller's byte strides.
struct Layout {
    std::string name;
    int symbol, antenna, layer;  // channel rows
    int dstLayer, dstGroup;      // output
    nuptest::DetectorLayout forCall(int nsym, int nsc) const {
        return {nsym, nsc, symbol, antenna, layer, dstLayer, dstGroup};
    }
};

// Standard and unusual layouts for nsc subcarriers.
std::vector<Layout> layoutsFor(int nsc) {
    const int s = 4 * nsc;  // one stream, packed
    const int row = 16 * nsc;  // one output row of four symbols
    std::vector<Layout> v;
    if (nsc <= 1200) {
        v.push_back({"1200 per stream, antenna-major", 19200, 9600, 4800, 3 * 19200, 19200});
        v.push_back({"1200 per stream, layer-major", 19200, 4800, 9600, 3 * 19200, 19200});
    }
    v.push_back({"packed, layer-major", 4 * s, s, 2 * s, 3 * row, row});
    v.push_back({"padded, odd byte strides", 4 * s + 1001, 2 * s + 67, s + 13, 3 * (row + 52) + 7, row + 51});
    v.push_back({"negative strides", -(4 * s + 64), -(2 * s + 8), s + 4, -(3 * row + 32), row + 16});
    // One channel estimate for all symbols; layer 1 one subcarrier after layer
    // 0, every group on the same row: the write order decides what remains.
    v.push_back({"shared channel, overlapping outputs", 0, 2 * s, s, 16, 0});
    // Layers an odd number of elements apart: the layer-1 element of one
    // symbol is the layer-0 element of its neighbour in the row, so the order
    // of the two symbols' writes decides what remains.
    v.push_back({"layers one element apart", 4 * s, s, 2 * s, 4, row});
    v.push_back({"layers three elements apart, every group on one row", 4 * s, 2 * s, s, 13, 0});
    return v;
}

// Deterministic samples with the extremes over-represented.
class Gen {
public:
    explicit Gen(uint32_t seed) : rng_(seed) {}
    int below(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    int16_t part(int amp) {
        static const int16_t kEdges[] = {-32768, 32767, -32767, 0, -1, 1, -16384, 16383};
        if (below(10) == 0) return kEdges[below(8)];
        return static_cast<int16_t>(below(2 * amp + 1) - amp);
    }
    Nup16sc sample(int amp = 32767) { return Nup16sc{part(amp), part(amp)}; }
    Nup16sc plain(int amp) {
        return Nup16sc{static_cast<int16_t>(below(2 * amp + 1) - amp), static_cast<int16_t>(below(2 * amp + 1) - amp)};
    }
    int sigma() {
        static const int kSigmas[] = {0, 1, 7, 1000, 65536, 1 << 20, 1 << 28, -5000, -(1 << 24), INT32_MAX, INT32_MIN};
        if (below(4) == 0) return static_cast<int>(rng_());
        return kSigmas[below(static_cast<int>(sizeof kSigmas / sizeof kSigmas[0]))];
    }

private:
    std::mt19937 rng_;
};

// Inputs of one call in the caller's layout (the shared builder: channel
// regions and received rows against inaccessible pages), and the calls
// themselves. channelReach: bytes from a channel entry the region must reach
// beyond the streams, for values the detector must not read.
class Scene {
public:
    struct Result {
        NupStatus status;
        std::vector<Nup16sc> out;
        Nup32f layer[2];
    };

    Scene(const Detector& det, Layout lay, int nsym, int nsc, int64_t channelReach = 0)
        : det_(det),
          lay_(std::move(lay)),
          nsym_(nsym),
          nsc_(nsc),
          in_(det, lay_.forCall(nsym, nsc), extraBytes(det, lay_.forCall(nsym, nsc), channelReach)),
          out_(det, lay_.forCall(nsym, nsc), 8) {}

    void setH(int i, int a, int l, int k, Nup16sc v) { in_.setH(i, a, l, k, v); }
    void setY(int i, int a, int k, Nup16sc v) { in_.setY(i, a, k, v); }
    Nup16sc h(int i, int a, int l, int k) const { return in_.h(i, a, l, k); }
    Nup16sc y(int i, int a, int k) const { return in_.y(i, a, k); }
    void setRaw(int entry, long byteOffset, Nup16sc v) { in_.setRaw(entry, byteOffset, v); }

    // Every channel value, in use or not, and every received sample.
    void fillRandom(Gen& g) {
        in_.forEachChannelPart([&](int16_t& x) { x = g.part(32767); });
        in_.forEachReceived([&](Nup16sc& s) { s = g.sample(); });
    }

    // Per subcarrier one of several regimes: full-range values with extremes,
    // a plausible link (y = H x + noise, x on a 16-QAM grid) at various levels,
    // equal channel columns, a zero channel and a tiny one.
    void fillMixed(Gen& g) {
        fillRandom(g);
        for (int i = 0; i < nsym_; ++i)
            for (int k = 0; k < nsc_; ++k) {
                const int regime = g.below(6);
                if (regime == 0) continue;
                static const int kAmps[] = {3, 40, 700, 2700};
                const int amp = regime == 5 ? 2 : kAmps[g.below(4)];
                Nup16sc h[4][2];
                for (int a = 0; a < det_.antennas; ++a)
                    for (int l = 0; l < 2; ++l) {
                        h[a][l] = regime == 3 ? Nup16sc{0, 0} : g.plain(amp);
                        if (regime == 2 && l == 1) h[a][1] = h[a][0];
                        setH(i, a, l, k, h[a][l]);
                    }
                if (regime != 1) continue;
                const int x[2][2] = {{2 * g.below(4) - 3, 2 * g.below(4) - 3}, {2 * g.below(4) - 3, 2 * g.below(4) - 3}};
                for (int a = 0; a < det_.antennas; ++a) {
                    long re = g.below(amp / 8 + 1), im = g.below(amp / 8 + 1);
                    for (int l = 0; l < 2; ++l) {
                        re += long{h[a][l].re} * x[l][0] - long{h[a][l].im} * x[l][1];
                        im += long{h[a][l].re} * x[l][1] + long{h[a][l].im} * x[l][0];
                    }
                    setY(i, a, k, Nup16sc{static_cast<int16_t>(std::clamp(re, -32768L, 32767L)),
                                          static_cast<int16_t>(std::clamp(im, -32768L, 32767L))});
                }
            }
    }

    Result run(NupMimoDetectorFn fn, int sigma, Nup16sc sentinel = kSentinel) {
        Result r;
        r.layer[0] = r.layer[1] = kResultSentinel;
        r.status = in_.call(fn, sigma, out_.fresh(sentinel), r.layer, reinterpret_cast<void*>(uintptr_t{0xDEADBEEF}));
        r.out = out_.elements();
        return r;
    }
    size_t slot(int i, int k, int l) const { return out_.slot(i, k, l); }
    Nup16sc at(const Result& r, int i, int k, int l) const { return r.out[slot(i, k, l)]; }

    // The library and the model on the same inputs: same status, same
    // elements written with the same values, same result bits.
    void expectMatchesModel(int sigma) {
        SCOPED_TRACE(std::string(det_.name) + ", " + lay_.name + ", nsym " + std::to_string(nsym_) + ", nsc " +
                     std::to_string(nsc_) + ", sigma " + std::to_string(sigma));
        const Result got = run(det_.exported, sigma), want = run(det_.model, sigma);
        ASSERT_EQ(want.status, nupStatusOk);
        ASSERT_EQ(got.status, want.status);
        size_t bad = 0, first = 0;
        for (size_t j = 0; j < got.out.size(); ++j)
            if (!(got.out[j] == want.out[j]) && bad++ == 0) first = j;
        EXPECT_EQ(bad, 0u) << "first difference at element " << static_cast<long>(first) - out_.baseOffset() << ": "
                           << str(got.out[first]) << " instead of " << str(want.out[first]);
        for (int l = 0; l < 2; ++l)
            EXPECT_EQ(bitsOf(got.layer[l]), bitsOf(want.layer[l]))
                << "layer " << l << ": " << got.layer[l] << " instead of " << want.layer[l];
    }

private:
    static size_t extraBytes(const Detector& d, const nuptest::DetectorLayout& l, int64_t reach) {
        return static_cast<size_t>(std::max<int64_t>(0, reach - l.channelExtent(d).second));
    }

    Detector det_;
    Layout lay_;
    int nsym_, nsc_;
    nuptest::DetectorInputs in_;
    nuptest::OutputArea out_;
};

Layout packed(int nsc) { return layoutsFor(nsc)[nsc <= 1200 ? 2 : 0]; }

// ---------------------------------------------------------------------------
// Differential: the library against the model.

TEST(Mmse2LayerModel, EverySymbolCountAndLayout) {
    Gen g(20210226);
    // 1 to 9 groups of four: no block step, the first row with one step (16:
    // four groups), and steps followed by an odd group (20, 28, 36).
    for (const Detector& d : kDetectors)
        for (int nsc : {4, 8, 12, 16, 20, 28, 36})
            for (const Layout& lay : layoutsFor(nsc))
                for (int nsym = 1; nsym <= 12; ++nsym) {
                    Scene s(d, lay, nsym, nsc);
                    s.fillMixed(g);
                    s.expectMatchesModel(g.sigma());
                }
}

TEST(Mmse2LayerModel, LargeCountsWithAndWithoutTail) {
    Gen g(4242);
    struct Case {
        int nsc;
        std::vector<int> nsyms;
    };
    // 640 and 644: the longest row whose symbols go two at a time, and one
    // more group, which goes one symbol at a time, as every longer row does.
    const Case cases[] = {{640, {2, 3}}, {644, {2, 3}},  {1196, {1, 12}}, {1200, {12}},
                          {3276, {12}},  {4096, {2}},    {4100, {3}},     {32764, {1}}};
    for (const Detector& d : kDetectors)
        for (const Case& c : cases)
            for (const Layout& lay : layoutsFor(c.nsc))
                for (int nsym : c.nsyms) {
                    Scene s(d, lay, nsym, c.nsc);
                    s.fillMixed(g);
                    s.expectMatchesModel(g.sigma());
                }
}

// Full-range values only, every sigma of the table, where sums wrap and
// products leave the 32-bit range most often.
TEST(Mmse2LayerModel, FullRangeInputs) {
    Gen g(7);
    for (const Detector& d : kDetectors)
        for (int sigma : {0, 1, 1 << 20, -1000, INT32_MAX, INT32_MIN}) {
            Scene s(d, packed(1196), 12, 1196);
            s.fillRandom(g);
            s.expectMatchesModel(sigma);
        }
}

// ---------------------------------------------------------------------------
// Reads: rows of exactly numSubcarriers samples, each followed by a page that
// cannot be read.

TEST(Mmse2LayerReads, NothingPastTheLastSubcarrier) {
    Gen g(99);
    for (const Detector& d : kDetectors)
        for (int nsc : {4, 8, 12, 1196, 1200})
            for (bool layerMajor : {false, true}) {
                SCOPED_TRACE(std::string(d.name) + ", nsc " + std::to_string(nsc) + (layerMajor ? ", layer-major" : ""));
                const int nsym = 12;
                const size_t bytes = 4 * static_cast<size_t>(nsc);
                // Channel entry e: stream (symbol i, antenna a of the pair, layer l)
                // in slot 4i + 2a + l (antenna-major) or 4i + 2l + a.
                const nuptest::GuardedBuffer ch0(bytes, 4 * nsym), ch1(bytes, 4 * nsym), rows(bytes, 12 * d.antennas);
                const int z = static_cast<int>(ch0.slotStride());
                const int antennaStride = layerMajor ? z : 2 * z, layerStride = layerMajor ? 2 * z : z;
                for (const nuptest::GuardedBuffer* c : {&ch0, &ch1})
                    for (int j = 0; j < c->slots(); ++j) {
                        auto* p = c->as<Nup16sc>(j);
                        for (int k = 0; k < nsc; ++k) p[k] = g.sample();
                    }
                const Nup16sc* rx[48];
                for (int j = 0; j < 48; ++j) {
                    if (j >= rows.slots()) {
                        rx[j] = rows.noAccess<const Nup16sc>();  // antennas 2 and 3 of the 2X2 detector
                        continue;
                    }
                    auto* p = rows.as<Nup16sc>(j);
                    for (int k = 0; k < nsc; ++k) p[k] = g.sample(g.below(2) ? 32767 : 300);
                    rx[j] = p;
                }
                const Nup16sc* channel[2] = {ch0.as<const Nup16sc>(),
                                             d.antennas == 4 ? ch1.as<const Nup16sc>() : ch1.noAccess<const Nup16sc>()};
                const int sigma = 5000;
                std::vector<Nup16sc> out[2];
                Nup32f result[2][2];
                for (int m = 0; m < 2; ++m) {
                    out[m].assign(static_cast<size_t>(2 * 12 * nsc), kSentinel);
                    const NupMimoDetectorFn fn = m == 0 ? d.exported : d.model;
                    ASSERT_EQ(fn(channel, 4 * z, antennaStride, layerStride, rx, sigma, out[m].data(), 3 * 16 * nsc,
                                 16 * nsc, nsym, nsc, nullptr, result[m]),
                              nupStatusOk);
                }
                EXPECT_TRUE(out[0] == out[1]);
                EXPECT_EQ(bitsOf(result[0][0]), bitsOf(result[1][0]));
                EXPECT_EQ(bitsOf(result[0][1]), bitsOf(result[1][1]));
            }
}

// ---------------------------------------------------------------------------
// Writes: exactly the elements of processed symbols, both layers.

TEST(Mmse2LayerWrites, OnlyTheSlotsOfProcessedSymbols) {
    Gen g(5);
    for (const Detector& d : kDetectors)
        for (int nsym : {1, 2, 5, 12}) {
            SCOPED_TRACE(std::string(d.name) + ", nsym " + std::to_string(nsym));
            const int nsc = 12;
            // Rows of 16 subcarriers (64 elements), layer 1 three rows after layer 0.
            Scene s(d, {"roomy", 4 * 4 * nsc, 2 * 4 * nsc, 4 * nsc, 3 * 256 + 256, 256}, nsym, nsc);
            s.fillMixed(g);
            const Scene::Result a = s.run(d.exported, 100, Nup16sc{1, 1});
            const Scene::Result b = s.run(d.exported, 100, Nup16sc{-2, -2});
            ASSERT_EQ(a.status, nupStatusOk);
            std::vector<bool> isSlot(a.out.size(), false);
            for (int i = 0; i < nsym; ++i)
                for (int k = 0; k < nsc; ++k)
                    for (int l = 0; l < 2; ++l) {
                        const Nup16sc v = s.at(a, i, k, l);
                        EXPECT_TRUE(v == s.at(b, i, k, l)) << "symbol " << i << ", subcarrier " << k << ", layer " << l;
                        isSlot[s.slot(i, k, l)] = true;
                    }
            // Where the two sentinels survive, nothing was written.
            size_t untouched = 0;
            for (size_t j = 0; j < a.out.size(); ++j) {
                const bool written = a.out[j] == b.out[j];
                untouched += !written;
                if (!isSlot[j]) {
                    EXPECT_FALSE(written) << "element " << j << " written";
                }
            }
            EXPECT_EQ(untouched, a.out.size() - static_cast<size_t>(2 * nsym * nsc));
        }
}

// ---------------------------------------------------------------------------
// Closed-form cases.

// A scene on the standard layout with a zero channel and zero samples.
Scene zeroScene(const Detector& d, int nsym, int nsc) { return Scene(d, packed(nsc), nsym, nsc); }

TEST(Mmse2LayerExamples, ZeroChannelWithNoiseGivesZeroAndUnitResults) {
    Gen g(11);
    for (const Detector& d : kDetectors)
        for (int nsc : {4, 12, 1200})
            for (int sigma : {1, 1000, 1 << 22}) {
                SCOPED_TRACE(std::string(d.name) + ", nsc " + std::to_string(nsc) + ", sigma " + std::to_string(sigma));
                const int nsym = 5;
                Scene s = zeroScene(d, nsym, nsc);
                for (int i = 0; i < nsym; ++i)
                    for (int a = 0; a < d.antennas; ++a)
                        for (int k = 0; k < nsc; ++k) s.setY(i, a, k, g.sample());
                const Scene::Result r = s.run(d.exported, sigma);
                ASSERT_EQ(r.status, nupStatusOk);
                for (int i = 0; i < nsym; ++i)
                    for (int k = 0; k < nsc; ++k)
                        for (int l = 0; l < 2; ++l) ASSERT_TRUE(s.at(r, i, k, l) == (Nup16sc{0, 0}));
                // A tail lane that reached the accumulators would pull these below 1.
                EXPECT_NEAR(r.layer[0], 1.0f, 1e-3f);
                EXPECT_NEAR(r.layer[1], 1.0f, 1e-3f);
                s.expectMatchesModel(sigma);
            }
}

TEST(Mmse2LayerExamples, ZeroDeterminantGivesMinimumAndNaN) {
    Gen g(12);
    for (const Detector& d : kDetectors) {
        SCOPED_TRACE(d.name);
        // An all-zero channel, and equal channel columns, both without noise.
        for (bool equalColumns : {false, true}) {
            Scene s = zeroScene(d, 3, 12);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 12; ++k)
                    for (int a = 0; a < d.antennas; ++a) {
                        s.setY(i, a, k, g.sample());
                        if (equalColumns) {
                            const Nup16sc h = g.plain(3000);
                            s.setH(i, a, 0, k, h);
                            s.setH(i, a, 1, k, h);
                        }
                    }
            const Scene::Result r = s.run(d.exported, 0);
            ASSERT_EQ(r.status, nupStatusOk);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 12; ++k)
                    for (int l = 0; l < 2; ++l) ASSERT_TRUE(s.at(r, i, k, l) == (Nup16sc{-32768, -32768}));
            EXPECT_TRUE(std::isnan(r.layer[0]));
            EXPECT_TRUE(std::isnan(r.layer[1]));
            s.expectMatchesModel(0);
        }
    }
}

// h00 = h11 = a (real), every other coefficient zero, y = a x, no noise:
// the outputs are 2048 x, or one less in magnitude from the reciprocal.
// Beyond 16 units they saturate.
TEST(Mmse2LayerExamples, DiagonalChannelAndSaturation) {
    Gen g(13);
    for (const Detector& d : kDetectors) {
        SCOPED_TRACE(d.name);
        const int nsym = 12, nsc = 20;
        Scene s = zeroScene(d, nsym, nsc);
        std::vector<int> x(static_cast<size_t>(nsym * nsc * 4));
        for (int i = 0; i < nsym; ++i)
            for (int k = 0; k < nsc; ++k) {
                const int a = 1 + g.below(1500);
                int* xs = &x[static_cast<size_t>((i * nsc + k) * 4)];
                for (int j = 0; j < 4; ++j) {
                    xs[j] = g.below(45) - 22;  // up to 22 units: some saturate
                    while (std::abs(a * xs[j]) > 32767) xs[j] /= 2;
                }
                s.setH(i, 0, 0, k, Nup16sc{static_cast<int16_t>(a), 0});
                s.setH(i, 1, 1, k, Nup16sc{static_cast<int16_t>(a), 0});
                s.setY(i, 0, k, Nup16sc{static_cast<int16_t>(a * xs[0]), static_cast<int16_t>(a * xs[1])});
                s.setY(i, 1, k, Nup16sc{static_cast<int16_t>(a * xs[2]), static_cast<int16_t>(a * xs[3])});
                for (int ant = 2; ant < d.antennas; ++ant) s.setY(i, ant, k, g.sample());  // no channel there
            }
        const Scene::Result r = s.run(d.exported, 0);
        ASSERT_EQ(r.status, nupStatusOk);
        for (int i = 0; i < nsym; ++i)
            for (int k = 0; k < nsc; ++k)
                for (int l = 0; l < 2; ++l) {
                    const Nup16sc v = s.at(r, i, k, l);
                    const int* xs = &x[static_cast<size_t>((i * nsc + k) * 4 + 2 * l)];
                    const int16_t got[2] = {v.re, v.im};
                    for (int c = 0; c < 2; ++c) {
                        const int exact = 2048 * xs[c];
                        if (exact > 32767) {
                            EXPECT_EQ(got[c], 32767);
                        } else if (exact < -32768) {
                            EXPECT_EQ(got[c], -32768);
                        } else {
                            const int smaller = exact - (exact > 0) + (exact < 0);
                            EXPECT_TRUE(got[c] == exact || got[c] == smaller) << got[c] << " for " << exact;
                        }
                    }
                }
        EXPECT_EQ(r.layer[0], INFINITY);
        EXPECT_EQ(r.layer[1], INFINITY);
        s.expectMatchesModel(0);
    }
}

// The cross terms r = Re(conj(h0) h1) and q = Im(conj(h0) h1), summed over
// the antennas in 32 bits, reach exactly -2^31 on full-scale channels; their
// negation must stay in 32 bits there (-(-2^31) is -2^31), as the model does.
// Each case: per antenna (layer-0 coefficient, layer-1 coefficient).
TEST(Mmse2LayerExamples, CrossTermsAtMinusTwoToThe31) {
    using Pair = std::pair<Nup16sc, Nup16sc>;
    const Nup16sc z{0, 0}, m{-32768, -32768};
    struct Case {
        const char* what;
        const Detector* d;
        std::vector<Pair> antennas;
        bool r;  // which term reaches -2^31
    };
    // r: 2^30 + 2^30 from one antenna, or 2^30 from each of antennas 0 and 2
    // (one per antenna pair). q: 2^30 from each of two antennas, with the Gram
    // diagonals at 2^31: a noise term of -2^31 takes them to zero, so that the
    // q terms carry the outputs.
    const Nup16sc re{-32768, 0}, im{0, -32768};
    const Case cases[] = {
        {"2X2 r", &k2X2, {{m, m}, {z, z}}, true},
        {"2X4 r, one antenna", &k2X4, {{m, m}, {z, z}, {z, z}, {z, z}}, true},
        {"2X4 r, both pairs", &k2X4, {{re, re}, {z, z}, {im, im}, {z, z}}, true},
        {"2X2 q", &k2X2, {{re, im}, {re, im}}, false},
        {"2X4 q, one pair", &k2X4, {{re, im}, {re, im}, {z, z}, {z, z}}, false},
        {"2X4 q, both pairs", &k2X4, {{re, im}, {z, z}, {re, im}, {z, z}}, false},
    };
    Gen g(31);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The term as the detector sums it, in 32 bits.
        uint32_t r = 0, q = 0;
        for (const Pair& p : c.antennas) {
            r += static_cast<uint32_t>(int64_t{p.first.re} * p.second.re + int64_t{p.first.im} * p.second.im);
            q += static_cast<uint32_t>(int64_t{p.first.re} * p.second.im - int64_t{p.first.im} * p.second.re);
        }
        ASSERT_EQ(static_cast<int32_t>(c.r ? r : q), INT32_MIN);
        const int nsym = 2, nsc = 8;
        Scene s = zeroScene(*c.d, nsym, nsc);
        for (int i = 0; i < nsym; ++i)
            for (int k = 0; k < nsc; ++k)
                for (int a = 0; a < c.d->antennas; ++a) {
                    s.setH(i, a, 0, k, c.antennas[static_cast<size_t>(a)].first);
                    s.setH(i, a, 1, k, c.antennas[static_cast<size_t>(a)].second);
                    s.setY(i, a, k, k < 4 ? g.plain(3000) : g.sample());
                }
        for (int sigma : {0, 1, 1 << 20, -(1 << 30), INT32_MIN, INT32_MIN + 4096}) s.expectMatchesModel(sigma);
    }
}

// The odd antenna's layer-1 stream lies both strides after the pair's base,
// whatever the strides; 14400 bytes after it holds a decoy.
TEST(Mmse2LayerExamples, OddAntennaLayerOneFollowsBothStrides) {
    for (const Detector& d : kDetectors) {
        SCOPED_TRACE(d.name);
        const int nsym = 2, nsc = 8, symbolStride = 16000;
        Scene s(d, {"short streams", symbolStride, 64, 32, 4096, 512}, nsym, nsc, symbolStride + 14400 + 4 * nsc);
        for (int i = 0; i < nsym; ++i)
            for (int k = 0; k < nsc; ++k)
                for (int pair = 0; pair < d.antennas / 2; ++pair) {
                    // Both pairs carry the same diagonal link, y = 1000 x.
                    s.setH(i, 2 * pair, 0, k, Nup16sc{1000, 0});
                    s.setH(i, 2 * pair + 1, 1, k, Nup16sc{1000, 0});
                    s.setY(i, 2 * pair, k, Nup16sc{3000, -1000});
                    s.setY(i, 2 * pair + 1, k, Nup16sc{-2000, 4000});
                    s.setRaw(pair, i * symbolStride + 14400 + 4 * k, Nup16sc{3000, 0});
                }
        const Scene::Result r = s.run(d.exported, 0);
        ASSERT_EQ(r.status, nupStatusOk);
        for (int i = 0; i < nsym; ++i)
            for (int k = 0; k < nsc; ++k) {
                const Nup16sc l0 = s.at(r, i, k, 0), l1 = s.at(r, i, k, 1);
                EXPECT_TRUE(l0.re == 6144 || l0.re == 6143) << str(l0);
                EXPECT_TRUE(l0.im == -2048 || l0.im == -2047) << str(l0);
                EXPECT_TRUE(l1.re == -4096 || l1.re == -4095) << str(l1);
                EXPECT_TRUE(l1.im == 8192 || l1.im == 8191) << str(l1);
            }
        s.expectMatchesModel(0);
    }
}

// Every integer sum of the 2X4 detector is the same when the antenna pairs
// trade places, and when one pair carries nothing it is the 2X2 detector.
TEST(Mmse2LayerExamples, AntennaPairsOfTheFourAntennaDetector) {
    Gen g(17);
    for (int nsc : {12, 1200}) {
        SCOPED_TRACE("nsc " + std::to_string(nsc));
        const int nsym = 6;
        const Layout lay = packed(nsc);
        Scene a(k2X4, lay, nsym, nsc), swapped(k2X4, lay, nsym, nsc);
        Scene lowOnly(k2X4, lay, nsym, nsc), highOnly(k2X4, lay, nsym, nsc), two(k2X2, lay, nsym, nsc);
        a.fillMixed(g);
        for (int i = 0; i < nsym; ++i)
            for (int k = 0; k < nsc; ++k)
                for (int ant = 0; ant < 4; ++ant) {
                    for (int l = 0; l < 2; ++l) {
                        swapped.setH(i, ant ^ 2, l, k, a.h(i, ant, l, k));
                        if (ant < 2) {
                            lowOnly.setH(i, ant, l, k, a.h(i, ant, l, k));
                            highOnly.setH(i, ant + 2, l, k, a.h(i, ant, l, k));
                            two.setH(i, ant, l, k, a.h(i, ant, l, k));
                        }
                    }
                    swapped.setY(i, ant ^ 2, k, a.y(i, ant, k));
                    if (ant < 2) {
                        lowOnly.setY(i, ant, k, a.y(i, ant, k));
                        highOnly.setY(i, ant + 2, k, a.y(i, ant, k));
                        two.setY(i, ant, k, a.y(i, ant, k));
                        // Samples where the channel is zero change nothing.
                        lowOnly.setY(i, ant + 2, k, g.sample());
                        highOnly.setY(i, ant, k, g.sample());
                    }
                }
        for (int sigma : {0, 3000, -77}) {
            SCOPED_TRACE("sigma " + std::to_string(sigma));
            const auto expectSame = [](const Scene::Result& x, const Scene::Result& y) {
                ASSERT_EQ(x.status, nupStatusOk);
                ASSERT_EQ(y.status, nupStatusOk);
                EXPECT_TRUE(x.out == y.out);
                EXPECT_EQ(bitsOf(x.layer[0]), bitsOf(y.layer[0]));
                EXPECT_EQ(bitsOf(x.layer[1]), bitsOf(y.layer[1]));
            };
            expectSame(a.run(k2X4.exported, sigma), swapped.run(k2X4.exported, sigma));
            const Scene::Result ref2 = two.run(k2X2.exported, sigma);
            expectSame(lowOnly.run(k2X4.exported, sigma), ref2);
            expectSame(highOnly.run(k2X4.exported, sigma), ref2);
        }
    }
}

}  // namespace
