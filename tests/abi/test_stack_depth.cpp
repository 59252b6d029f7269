// SPDX-License-Identifier: MIT
// How much stack each export uses below its caller, at its largest sizes and
// on every path: each call runs on a thread of its own whose stack, a buffer
// of ours, is painted with a pattern beforehand; the deepest byte that no
// longer holds the pattern tells how far down the call wrote. A baseband
// chain calls these functions from threads with small stacks and runs other
// code between them, so no call may take more than 8 KiB, which also keeps
// its scratch a third of the 24 KiB data cache of the smallest target cores.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "detector_layout.h"
#include "exports.h"
#include "feature_control.h"
#include "nupeq4.h"

namespace {

constexpr size_t kStackBytes = size_t{1} << 20;
constexpr int64_t kMaxDepth = 8192;

// A call that returns its status, checked after the measurement so that
// the check's own frames are not counted.
using Call = std::function<int()>;

struct Probe {
    Call call;
    int status = -1;
    const char* marker = nullptr;  // the probe's frame: the call's frames lie below it
};

__attribute__((noinline)) void probeCall(Probe* p) {
    p->marker = static_cast<const char*>(__builtin_frame_address(0));
    p->status = p->call();
    __asm__ __volatile__("" ::: "memory");
}

void* probeThread(void* arg) {
    probeCall(static_cast<Probe*>(arg));
    return nullptr;
}

// Bytes of stack the call wrote below the probe's frame, the larger of two
// runs with different patterns (a byte the call writes may match one). The
// call runs once before, so that the dynamic linker's first binding of the
// names it uses (which saves the whole vector state on the stack) is not
// counted.
int64_t stackDepth(const Call& call) {
    EXPECT_EQ(call(), nupStatusOk);
    static std::vector<unsigned char> stack(kStackBytes + 4096);
    auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(stack.data()) + 4095) & ~uintptr_t{4095});
    int64_t depth = 0;
    for (unsigned char pattern : {0xA5, 0x5A}) {
        std::memset(base, pattern, kStackBytes);
        Probe p{call};
        pthread_attr_t attr;
        EXPECT_EQ(pthread_attr_init(&attr), 0);
        EXPECT_EQ(pthread_attr_setstack(&attr, base, kStackBytes), 0);
        pthread_t t;
        EXPECT_EQ(pthread_create(&t, &attr, probeThread, &p), 0);
        EXPECT_EQ(pthread_join(t, nullptr), 0);
        pthread_attr_destroy(&attr);
        EXPECT_EQ(p.status, nupStatusOk);
        size_t low = 0;
        while (low < kStackBytes && base[low] == pattern) ++low;
        depth = std::max(depth, static_cast<int64_t>(p.marker - reinterpret_cast<const char*>(base + low)));
    }
    return depth;
}

class StackDepth : public ::testing::Test {
protected:
    void TearDown() override { nuptest::setFeatureMode(nuptest::FeatureMode::Real); }

    void expectShallow(const std::string& what, const Call& call) {
        const int64_t depth = stackDepth(call);
        std::printf("%-44s %6lld bytes\n", what.c_str(), static_cast<long long>(depth));
        EXPECT_LE(depth, kMaxDepth) << what << " used " << depth << " bytes of stack";
        EXPECT_GT(depth, 0) << what << ": the probe saw no call";
    }
};

TEST_F(StackDepth, VersionQuery) {
    expectShallow("nupeGetLibVersion", [] { return nupeGetLibVersion() != nullptr ? nupStatusOk : -1; });
}

// Every CRC entry on both paths (carry-less multiplication allowed, where
// the processor has it, and denied), over the longest messages and fields of
// the tests.
TEST_F(StackDepth, Crcs) {
    std::vector<Nup8u> msg(65536 + 64), dst(65536 + 64);
    std::mt19937 rng(7);
    for (auto& b : msg) b = static_cast<Nup8u>(rng());
    for (auto mode : nuptest::availableModes()) {
        nuptest::setFeatureMode(mode);
        const std::string path = mode == nuptest::FeatureMode::ForceOn ? " (carry-less)" : " (no carry-less)";
        for (const auto& c : nuptest::kCrcExports) {
            for (int len : {1, 16, 1056, 65536}) {
                expectShallow(std::string(c.name) + "_8u " + std::to_string(len) + path, [&] {
                    Nup32u crc = 0;
                    return c.bytes(msg.data() + 3, len, &crc);
                });
                expectShallow(std::string(c.name) + "_1u " + std::to_string(len) + path,
                              [&] { return c.bits(msg.data(), 3, dst.data(), 5, 8 * len - 5); });
            }
        }
        for (Nup64u poly : {Nup64u{0x107}, Nup64u{0x11021}, Nup64u{0x1864CFB}, Nup64u{0x104C11DB7}}) {
            expectShallow("nupsGenCRCOptPoly_8u" + path, [&] {
                Nup64u prepared = 0;
                return nupsGenCRCOptPoly_8u(poly, &prepared);
            });
            for (bool prepared : {false, true}) {
                expectShallow("nupsCRC_8u " + std::to_string(poly) + path, [&] {
                    Nup32u crc = 0;
                    const Nup64u p = poly;
                    return nupsCRC_8u(msg.data() + 1, 65536, poly, prepared ? &p : nullptr, 0x12345, &crc);
                });
            }
        }
    }
}

// Every detector at one and twelve symbols, from the smallest row to the
// largest, on packed rows and with layers an odd number of elements apart.
TEST_F(StackDepth, Detectors) {
    for (const auto& d : nuptest::kDetectors) {
        for (int nsym : {1, 2, 3, 12}) {
            for (int nsc : {4, 1200, 3276, 4096, 8192, 32764}) {
                if (nsym * nsc > 12 * 3276 && nsym != 12) continue;
                for (bool oddLayers : {false, true}) {
                    nuptest::DetectorLayout lay = nuptest::packedLayout(d, nsym, nsc);
                    if (oddLayers) lay.dstLayerStride += 4;
                    nuptest::DetectorInputs in(d, lay);
                    std::mt19937 rng(static_cast<unsigned>(nsc + nsym));
                    in.forEachChannelPart([&](int16_t& v) { v = static_cast<int16_t>(rng()); });
                    in.forEachReceived([&](Nup16sc& v) { v = Nup16sc{static_cast<Nup16s>(rng()), static_cast<Nup16s>(rng())}; });
                    nuptest::OutputArea out(d, lay);
                    Nup16sc* dst = out.fresh(Nup16sc{0, 0});
                    const std::string what = std::string(d.name) + " " + std::to_string(nsym) + "x" +
                                             std::to_string(nsc) + (oddLayers ? " odd layer stride" : "");
                    expectShallow(what, [&] {
                        Nup32f result[2] = {0, 0};
                        return in.call(d.exported, 500, dst, result);
                    });
                }
            }
        }
    }
}

}  // namespace
