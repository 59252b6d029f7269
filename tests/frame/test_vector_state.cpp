// SPDX-License-Identifier: MIT
// Every export leaves the upper halves of the vector registers clean (it
// clears them after its argument checks where the processor has AVX), so a
// caller's AVX code cannot slow the legacy-SSE code after it. Read with
// XGETBV ECX=1 (XINUSE): bit 2 says whether the AVX upper state is in use.
// The dirtying is inline assembly, run only where the processor has AVX
// (tests/support/upper_state.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "detector_layout.h"
#include "exports.h"
#include "feature_control.h"
#include "frame/vector_state.h"
#include "nupeq4.h"
#include "upper_state.h"

namespace {

// Upper halves of ymm15 set (all ones), then f, then whether the AVX state is
// in use. Nothing runs between the three that could touch the vector state.
template <class F>
bool dirtyThenInUse(F&& f) {
    nuptest::dirtyUpperState();
    f();
    return nuptest::upperStateInUse();
}

TEST(VectorState, EveryExportLeavesTheUpperStateClean) {
    if (const std::string why = nuptest::whyNoXinuse(); !why.empty()) GTEST_SKIP() << why;

    // Negative control: the dirtying is seen, and clearing it is seen too.
    ASSERT_TRUE(dirtyThenInUse([] {})) << "dirtying the upper state is not detected";
    ASSERT_FALSE(dirtyThenInUse([] { nuptest::clearUpperState(); }));

    std::vector<Nup8u> msg(300);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<Nup8u>(i * 41 + 7);
    struct Call {
        std::string what;
        std::function<NupStatus()> run;
    };
    std::vector<Call> calls;
    Nup32u crc = 0;
    Nup8u field[8] = {};
    for (const nuptest::CrcExport& k : nuptest::kCrcExports) {
        for (int len : {5, 16, 17, 300}) {  // the short, folding and bit-serial paths
            calls.push_back({std::string(k.name) + " bytes " + std::to_string(len),
                             [&, k, len] { return k.bytes(msg.data(), len, &crc); }});
            calls.push_back({std::string(k.name) + " bit field " + std::to_string(8 * len - 3),
                             [&, k, len] { return k.bits(msg.data(), 2, field, 3, 8 * len - 3); }});
        }
    }
    Nup64u prepared = 0;
    calls.push_back({"nupsGenCRCOptPoly_8u", [&] { return nupsGenCRCOptPoly_8u(0x1864CFB, &prepared); }});
    calls.push_back({"nupsCRC_8u", [&] { return nupsCRC_8u(msg.data(), 300, 0x1864CFB, nullptr, 0, &crc); }});
    std::vector<nuptest::DetectorInputs> inputs;
    std::vector<nuptest::OutputArea> outputs;
    inputs.reserve(4);
    outputs.reserve(4);
    Nup32f results[2];
    for (const nuptest::Detector& d : nuptest::kDetectors) {
        const nuptest::DetectorLayout l = nuptest::packedLayout(d, 12, 100);
        inputs.emplace_back(d, l);
        int n = 0;
        inputs.back().forEachChannelPart([&](int16_t& p) { p = static_cast<int16_t>((n++ * 7919) % 6000 - 3000); });
        inputs.back().forEachReceived([&](Nup16sc& s) { s = Nup16sc{static_cast<Nup16s>(n++ % 700), -300}; });
        outputs.emplace_back(d, l);
        nuptest::DetectorInputs* in = &inputs.back();
        Nup16sc* dst = outputs.back().base();
        calls.push_back({std::string("detector ") + d.name,
                         [in, dst, &results, d] { return in->call(d.exported, 5000, dst, results); }});
    }

    for (nuptest::FeatureMode mode : nuptest::availableModes()) {
        nuptest::ScopedFeatureMode scoped(mode);
        for (const Call& c : calls) {
            NupStatus st = -1;
            const bool inUse = dirtyThenInUse([&] { st = c.run(); });
            ASSERT_EQ(st, nupStatusOk) << c.what;
            EXPECT_FALSE(inUse) << c.what << " (" << nuptest::modeName(mode) << ") left the upper state in use";
        }
    }
}

// The gate's decision from the processor's words: vzeroupper only with AVX,
// OSXSAVE and both the SSE and the upper AVX state enabled in XCR0. Any other
// answer either faults (vzeroupper without AVX state) or leaves a caller's
// dirty state in place.
TEST(VectorState, GateDecisionFromCpuidAndXcr0) {
    constexpr Nup32u kOsxsave = 1u << 27, kAvx = 1u << 28;
    struct Case {
        const char* what;
        Nup32u ecx1;
        Nup32u xcr0;
        int expected;
    };
    const Case cases[] = {
        {"AVX, OSXSAVE, XCR0 x87+SSE+AVX", kAvx | kOsxsave, 0x7, kAvxStatePresent},
        {"AVX, OSXSAVE, XCR0 with AVX-512 state too", kAvx | kOsxsave, 0xE7, kAvxStatePresent},
        {"every ECX bit, XCR0 SSE+AVX only", ~0u, 0x6, kAvxStatePresent},
        {"AVX, OSXSAVE, upper state disabled (XCR0 bit 1 without bit 2)", kAvx | kOsxsave, 0x3, kAvxStateAbsent},
        {"AVX, OSXSAVE, XCR0 bit 2 without bit 1", kAvx | kOsxsave, 0x5, kAvxStateAbsent},
        {"AVX, OSXSAVE, XCR0 x87 only", kAvx | kOsxsave, 0x1, kAvxStateAbsent},
        {"AVX, OSXSAVE, XCR0 zero", kAvx | kOsxsave, 0x0, kAvxStateAbsent},
        {"AVX without OSXSAVE (XCR0 not readable)", kAvx, 0x0, kAvxStateAbsent},
        {"AVX without OSXSAVE, a stale XCR0 word", kAvx, 0x7, kAvxStateAbsent},
        {"OSXSAVE without AVX", kOsxsave, 0x7, kAvxStateAbsent},
        {"every ECX bit but AVX", ~kAvx, 0x7, kAvxStateAbsent},
        {"every ECX bit but OSXSAVE", ~kOsxsave, 0x7, kAvxStateAbsent},
        {"neither", 0, 0, kAvxStateAbsent},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ownAvxStateOf(c.ecx1, c.xcr0), c.expected) << c.what;
    }
}

// What the gate learns on this processor is that decision on its own words,
// and agrees with the tests' own reading of the AVX state.
TEST(VectorState, LearnedStateIsTheDecisionOnThisProcessor) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    const Nup32u xcr0 = (c & bit_OSXSAVE) != 0 ? static_cast<Nup32u>(nuptest::xgetbv(0)) : 0;
    const int learned = ownLearnAvxState();
    EXPECT_EQ(learned, ownAvxStateOf(c, xcr0));
    EXPECT_EQ(ownAvxState.load(), learned);
    EXPECT_EQ(learned == kAvxStatePresent, nuptest::hasAvxState());
}

}  // namespace
