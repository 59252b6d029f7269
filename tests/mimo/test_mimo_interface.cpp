// SPDX-License-Identifier: MIT
// The detector entry points: the order of their checks, that a failing call
// touches nothing, how strides and counts reach the kernel, and the working
// record.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/own.h"
#include "guarded_memory.h"
#include "mimo/mimo_record.h"
#include "nupeq4.h"

namespace {

using Detector = NupStatus (*)(const Nup16sc* const[2], int, int, int, const Nup16sc* const[48], int, Nup16sc*,
                               int, int, int, int, void*, Nup32f*);
using Kernel = NupStatus (*)(MimoWorkRecord*);

struct Kind {
    const char* name;
    bool twoLayers;
    Detector exported;
    Detector internal;
    Kernel kernel;
};
const Kind kKinds[] = {
    {"1X2", false, nupsMimoMMSE_1X2_16sc, ownCheckedMimoMMSE_1X2_16sc, ownMimoMMSE_1X2_16sc},
    {"1X4", false, nupsMimoMMSE_1X4_16sc, ownCheckedMimoMMSE_1X4_16sc, ownMimoMMSE_1X4_16sc},
    {"2X2", true, nupsMimoMMSE_2X2_16sc, ownCheckedMimoMMSE_2X2_16sc, ownMimoMMSE_2X2_16sc},
    {"2X4", true, nupsMimoMMSE_2X4_16sc, ownCheckedMimoMMSE_2X4_16sc, ownMimoMMSE_2X4_16sc},
};

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
const uint32_t kResultSentinel = 0x7FC0BEEFu;  // a NaN no detector produces

// Room for up to 12 symbols of up to kMaxSc subcarriers in every layout the
// tests below use: channel rows symbol-major, four streams per symbol, 48
// received rows, and an output area of three group rows per layer, with
// room for a base one layer stride in.
class Buffers {
public:
    static constexpr int kMaxSc = 64;
    static constexpr int kStream = 4 * kMaxSc;                // bytes
    static constexpr int kSymStride = 4 * kStream;            // four streams per symbol
    static constexpr int kGroupStride = 16 * kMaxSc;          // bytes
    static constexpr int kLayerStride = 3 * kGroupStride;     // bytes
    static constexpr int kBaseIn = kStream / 4 + 16;          // samples

    Buffers() : rows_(48 * kMaxSc), out_(3 * kLayerStride / 4 + 64) {
        std::mt19937 rng(5);
        for (auto& c : chan_) {
            c.assign(12 * kSymStride / 4 + 2 * kBaseIn, Nup16sc{0, 0});
            for (auto& s : c) s = Nup16sc{static_cast<Nup16s>(rng() % 8001 - 4000), static_cast<Nup16s>(rng() % 8001 - 4000)};
        }
        for (auto& s : rows_) s = Nup16sc{static_cast<Nup16s>(rng() % 4001 - 2000), static_cast<Nup16s>(rng() % 4001 - 2000)};
        // Bases one stream in, so that negative offsets of up to a stream stay inside.
        pChan_[0] = chan_[0].data() + kBaseIn;
        pChan_[1] = chan_[1].data() + kBaseIn;
        for (int j = 0; j < 48; ++j) pRx_[j] = rows_.data() + j * kMaxSc;
    }
    const Nup16sc* const* channel() const { return pChan_; }
    const Nup16sc* const* rx() const { return pRx_; }
    // Output area reset to a sentinel; returns the base to pass (64 bytes in).
    Nup16sc* freshOutput() {
        for (auto& s : out_) s = Nup16sc{0x5A5A, -0x5A5B};
        return out_.data() + 16;
    }
    const std::vector<Nup16sc>& output() const { return out_; }

private:
    std::vector<Nup16sc> chan_[2];
    std::vector<Nup16sc> rows_;
    std::vector<Nup16sc> out_;
    const Nup16sc* pChan_[2];
    const Nup16sc* pRx_[48];
};

// The thirteen arguments of one call.
struct Args {
    const Nup16sc* const* pChannel;
    int symStride, antStride, layerStride;
    const Nup16sc* const* pRx;
    int noise;
    Nup16sc* pDst;
    int dstLayerStride, dstGroupStride;
    int nsym, nsc;
    void* reserved;
    Nup32f* pLayerResult;

    NupStatus call(Detector d) const {
        return d(pChannel, symStride, antStride, layerStride, pRx, noise, pDst, dstLayerStride, dstGroupStride, nsym,
                 nsc, reserved, pLayerResult);
    }
};

Args validArgs(Buffers& b, Nup32f* results) {
    return Args{b.channel(), Buffers::kSymStride, Buffers::kStream, 2 * Buffers::kStream, b.rx(), 300000,
                b.freshOutput(), Buffers::kLayerStride, Buffers::kGroupStride, 6, 16, nullptr, results};
}

// --- check order ---------------------------------------------------------

// One failing argument: what it changes, and the check (1 to 8) it trips.
struct Fault {
    int check;
    const char* what;
    int value;  // counts only
};

std::vector<Fault> faultsFor(const Kind& k) {
    std::vector<Fault> f = {{1, "pChannel null", 0}, {2, "pChannel[0] null", 0}, {3, "pChannel[1] null", 0},
                            {4, "pRx null", 0},      {5, "pDst null", 0}};
    for (int n : {0, -1, 13, 65537, INT_MIN, INT_MAX}) f.push_back({6, "numSymbols", n});
    for (int n : {0, -1, 32765, 65540, INT_MIN, INT_MAX}) f.push_back({7, "numSubcarriers", n});
    if (k.twoLayers) {
        for (int n : {1, 2, 3, 5, 6, 7, 13, 32763}) f.push_back({7, "numSubcarriers not a multiple of 4", n});
    }
    f.push_back({8, "pLayerResult null", 0});
    return f;
}

int statusOf(int check) { return (check == 6 || check == 7) ? nupStatusSizeError : nupStatusNullPointer; }

// Failing calls see inaccessible pages wherever the detector could read data
// or write output, so any access faults.
struct FailureFixture {
    nuptest::NoAccessPage page;
    const Nup16sc* chan[2];
    const Nup16sc* rx[48];
    Nup32f results[2];
    FailureFixture() {
        chan[0] = chan[1] = page.as<Nup16sc>();
        for (auto& r : rx) r = page.as<Nup16sc>();
        std::memcpy(&results[0], &kResultSentinel, 4);
        std::memcpy(&results[1], &kResultSentinel, 4);
    }
    Args args() {
        return Args{chan, 4800, 9600, 4800, rx, 1000, page.as<Nup16sc>(), 0, 19200, 12, 1200, nullptr, results};
    }
};

void inject(FailureFixture& fx, Args& a, const Fault& f) {
    switch (f.check) {
        case 1: a.pChannel = nullptr; break;
        case 2: fx.chan[0] = nullptr; break;
        case 3: fx.chan[1] = nullptr; break;
        case 4: a.pRx = nullptr; break;
        case 5: a.pDst = nullptr; break;
        case 6: a.nsym = f.value; break;
        case 7: a.nsc = f.value; break;
        default: a.pLayerResult = nullptr; break;
    }
}

TEST(MimoInterface, ChecksInOrderAndFailuresTouchNothing) {
    for (const Kind& k : kKinds) {
        const std::vector<Fault> faults = faultsFor(k);
        for (const Fault& f : faults) {
            // The fault alone, then together with one fault of every later check.
            for (bool withLater : {false, true}) {
                FailureFixture fx;
                Args a = fx.args();
                inject(fx, a, f);
                if (withLater) {
                    for (int later = f.check + 1; later <= 8; ++later) {
                        for (const Fault& g : faults) {
                            if (g.check == later) {
                                inject(fx, a, g);
                                break;
                            }
                        }
                    }
                }
                for (Detector d : {k.exported, k.internal}) {
                    ASSERT_EQ(a.call(d), statusOf(f.check))
                        << k.name << ": " << f.what << " " << f.value << (withLater ? " with later faults" : "");
                    EXPECT_EQ(bitsOf(fx.results[0]), kResultSentinel);
                    EXPECT_EQ(bitsOf(fx.results[1]), kResultSentinel);
                }
            }
        }
    }
}

// Counts at the edges of the accepted range succeed.
TEST(MimoInterface, AcceptsTheWholeCountRange) {
    Buffers b;
    for (const Kind& k : kKinds) {
        for (int nsym : {1, 12}) {
            for (int nsc : {1, 3, 4, 5, 60, 64}) {
                if (k.twoLayers && nsc % 4 != 0) continue;
                Nup32f res[2];
                Args a = validArgs(b, res);
                a.nsym = nsym;
                a.nsc = nsc;
                ASSERT_EQ(a.call(k.exported), nupStatusOk) << k.name << " " << nsym << " " << nsc;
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
    for (const Kind& k : kKinds) {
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
    Buffers b;
    struct Strides {
        int sym, ant, layer, dstLayer, dstGroup;
    };
    const Strides cases[] = {
        {Buffers::kSymStride, Buffers::kStream, 2 * Buffers::kStream, Buffers::kLayerStride, Buffers::kGroupStride},
        {Buffers::kSymStride + 1, Buffers::kStream + 3, 2 * Buffers::kStream + 1, Buffers::kLayerStride + 3,
         Buffers::kGroupStride + 2},
        {Buffers::kSymStride - 1, -33, 2 * Buffers::kStream - 3, -Buffers::kLayerStride / 2 - 1,
         Buffers::kGroupStride + 1027 - 1024},
        {0, 0, -Buffers::kStream + 1, 4, -4 * 4 - 1},
    };
    for (const Kind& k : kKinds) {
        for (const Strides& s : cases) {
            for (int nsym : {1, 4, 5, 12}) {
                Nup32f res[2];
                std::memcpy(&res[0], &kResultSentinel, 4);
                std::memcpy(&res[1], &kResultSentinel, 4);
                Args a = validArgs(b, res);
                a.symStride = s.sym;
                a.antStride = s.ant;
                a.layerStride = s.layer;
                a.dstLayerStride = s.dstLayer;
                a.dstGroupStride = s.dstGroup;
                a.nsym = nsym;
                a.nsc = k.twoLayers ? 12 : 13;
                // Output base in the middle, so negative output strides stay inside.
                a.pDst += Buffers::kLayerStride / 4;
                ASSERT_EQ(a.call(k.exported), nupStatusOk);
                const std::vector<Nup16sc> viaExport = b.output();
                const uint32_t r0 = bitsOf(res[0]), r1 = bitsOf(res[1]);

                MimoWorkRecord rec;
                std::memset(&rec, 0, sizeof rec);
                for (int j = 0; j < 48; ++j) rec.rx[j] = a.pRx[j];
                rec.channel[0] = a.pChannel[0];
                rec.channel[1] = a.pChannel[1];
                rec.noiseVariance = a.noise;
                rec.numSubcarriers = static_cast<int16_t>(a.nsc);
                rec.numSymbols = static_cast<int16_t>(nsym);
                rec.dst = b.freshOutput() + Buffers::kLayerStride / 4;
                rec.channelSymbolStride = s.sym >> 1;
                rec.channelAntennaStride = s.ant >> 1;
                rec.channelLayerStride = k.twoLayers ? s.layer >> 1 : s.layer;
                rec.dstLayerStride = s.dstLayer >> 2;
                rec.dstSymbolGroupStride = s.dstGroup >> 2;
                ASSERT_EQ(k.kernel(&rec), nupStatusOk);
                ASSERT_EQ(std::memcmp(viaExport.data(), b.output().data(), viaExport.size() * sizeof(Nup16sc)), 0)
                    << k.name << " strides " << s.sym << "/" << s.ant << "/" << s.layer << "/" << s.dstLayer << "/"
                    << s.dstGroup << " nsym " << nsym;
                if (k.twoLayers) {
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
    Buffers b;
    for (const Kind& k : kKinds) {
        Nup32f res[2];
        Args even = validArgs(b, res);
        even.nsc = 12;
        even.pDst += Buffers::kLayerStride / 4;
        even.antStride = -34;
        even.dstGroupStride = Buffers::kGroupStride + 4;
        ASSERT_EQ(even.call(k.exported), nupStatusOk);
        const std::vector<Nup16sc> ref = b.output();

        Args odd = even;
        odd.pDst = b.freshOutput() + Buffers::kLayerStride / 4;
        odd.symStride += 1;
        odd.antStride = -33;  // -33 >> 1 = -17: 34 bytes back
        odd.layerStride += 1;
        odd.dstLayerStride += 3;
        odd.dstGroupStride += 3;
        ASSERT_EQ(odd.call(k.exported), nupStatusOk);
        EXPECT_EQ(std::memcmp(ref.data(), b.output().data(), ref.size() * sizeof(Nup16sc)), 0) << k.name;

        if (!k.twoLayers) {
            Args other = even;
            other.pDst = b.freshOutput() + Buffers::kLayerStride / 4;
            other.layerStride = INT_MIN;
            other.dstLayerStride = -12345;
            ASSERT_EQ(other.call(k.exported), nupStatusOk);
            EXPECT_EQ(std::memcmp(ref.data(), b.output().data(), ref.size() * sizeof(Nup16sc)), 0) << k.name;
        }
    }
}

// The reserved argument is never read: any value gives the same call.
TEST(MimoInterface, ReservedIsIgnored) {
    Buffers b;
    nuptest::NoAccessPage page;
    for (const Kind& k : kKinds) {
        Nup32f res[2];
        Args a = validArgs(b, res);
        ASSERT_EQ(a.call(k.exported), nupStatusOk);
        const std::vector<Nup16sc> ref = b.output();
        for (void* r : {static_cast<void*>(page.as<char>()), reinterpret_cast<void*>(uintptr_t{0xDEADBEEF}),
                        reinterpret_cast<void*>(~uintptr_t{0})}) {
            a.pDst = b.freshOutput();
            a.reserved = r;
            ASSERT_EQ(a.call(k.exported), nupStatusOk);
            EXPECT_EQ(std::memcmp(ref.data(), b.output().data(), ref.size() * sizeof(Nup16sc)), 0) << k.name;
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
