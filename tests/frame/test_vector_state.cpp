// SPDX-License-Identifier: MIT
// Every export leaves the upper halves of the vector registers clean (it
// clears them after its argument checks where the processor has AVX and a
// dirty upper state slows SSE code down), so a caller's AVX code cannot slow
// the legacy-SSE code after it. Read with
// XGETBV ECX=1 (XINUSE): bit 2 says whether the AVX upper state is in use.
// The dirtying is inline assembly, run only where the processor has AVX
// (tests/support/upper_state.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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
    if (ownLearnUpperState() == kUpperStateLeave) {
        GTEST_SKIP() << "the gate leaves the upper state on this processor (AMD family 16h)";
    }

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
// OSXSAVE and both the SSE and the upper AVX state enabled in XCR0, and not
// on AMD family 16h. Any other answer either faults (vzeroupper without AVX
// state), leaves a caller's dirty state in place where it costs, or pays for
// a vzeroupper where it buys nothing.
TEST(VectorState, GateDecisionFromCpuidAndXcr0) {
    constexpr Nup32u kOsxsave = 1u << 27, kAvx = 1u << 28;
    // Leaf 1's EAX: stepping 1, model 0, base family 6 (an Intel core).
    constexpr Nup32u kFamily6 = 0x00000601u;
    // Base family 0Fh plus an extended family: AMD's families 15h to 1Ah.
    constexpr auto amdFamily = [](Nup32u family) { return 0x00000F01u | ((family - 0xFu) << 20); };
    struct Case {
        const char* what;
        Nup32u ecx1;
        Nup32u xcr0;
        Nup32u eax1;
        bool amd;
        int expected;
    };
    const Case cases[] = {
        {"AVX, OSXSAVE, XCR0 x87+SSE+AVX", kAvx | kOsxsave, 0x7, kFamily6, false, kUpperStateClear},
        {"AVX, OSXSAVE, XCR0 with AVX-512 state too", kAvx | kOsxsave, 0xE7, kFamily6, false, kUpperStateClear},
        {"every ECX bit, XCR0 SSE+AVX only", ~0u, 0x6, kFamily6, false, kUpperStateClear},
        {"AVX, OSXSAVE, upper state disabled (XCR0 bit 1 without bit 2)", kAvx | kOsxsave, 0x3, kFamily6, false,
         kUpperStateLeave},
        {"AVX, OSXSAVE, XCR0 bit 2 without bit 1", kAvx | kOsxsave, 0x5, kFamily6, false, kUpperStateLeave},
        {"AVX, OSXSAVE, XCR0 x87 only", kAvx | kOsxsave, 0x1, kFamily6, false, kUpperStateLeave},
        {"AVX, OSXSAVE, XCR0 zero", kAvx | kOsxsave, 0x0, kFamily6, false, kUpperStateLeave},
        {"AVX without OSXSAVE (XCR0 not readable)", kAvx, 0x0, kFamily6, false, kUpperStateLeave},
        {"AVX without OSXSAVE, a stale XCR0 word", kAvx, 0x7, kFamily6, false, kUpperStateLeave},
        {"OSXSAVE without AVX", kOsxsave, 0x7, kFamily6, false, kUpperStateLeave},
        {"every ECX bit but AVX", ~kAvx, 0x7, kFamily6, false, kUpperStateLeave},
        {"every ECX bit but OSXSAVE", ~kOsxsave, 0x7, kFamily6, false, kUpperStateLeave},
        {"neither", 0, 0, kFamily6, false, kUpperStateLeave},
        // The family: only AMD's 16h leaves an enabled AVX state alone.
        {"AMD family 16h (Jaguar), AVX state", kAvx | kOsxsave, 0x7, amdFamily(0x16), true, kUpperStateLeave},
        {"AMD family 16h, model and stepping bits set", kAvx | kOsxsave, 0x7, amdFamily(0x16) | 0x000F00FEu, true,
         kUpperStateLeave},
        {"AMD family 15h (Bulldozer to Excavator)", kAvx | kOsxsave, 0x7, amdFamily(0x15), true, kUpperStateClear},
        {"AMD family 17h (Zen, Zen 2)", kAvx | kOsxsave, 0x7, amdFamily(0x17), true, kUpperStateClear},
        {"AMD family 19h (Zen 3, Zen 4)", kAvx | kOsxsave, 0x7, amdFamily(0x19), true, kUpperStateClear},
        {"AMD family 1Ah (Zen 5)", kAvx | kOsxsave, 0x7, amdFamily(0x1A), true, kUpperStateClear},
        {"another vendor reporting family 16h", kAvx | kOsxsave, 0x7, amdFamily(0x16), false, kUpperStateClear},
        {"AMD family 6 (base family only)", kAvx | kOsxsave, 0x7, kFamily6, true, kUpperStateClear},
        {"an extended family under a base family other than 0Fh", kAvx | kOsxsave, 0x7, 0x00700601u, true,
         kUpperStateClear},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ownUpperStateOf(c.ecx1, c.xcr0, c.eax1, c.amd), c.expected) << c.what;
    }
    EXPECT_EQ(ownCpuFamily(amdFamily(0x16)), 0x16u);
    EXPECT_EQ(ownCpuFamily(0x00700601u), 6u);
}

// What the gate learns on this processor is that decision on its own words,
// and agrees with the tests' own reading of the AVX state.
TEST(VectorState, LearnedStateIsTheDecisionOnThisProcessor) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(0, &a, &b, &c, &d));
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    const bool amd = std::string(vendor) == "AuthenticAMD";
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    const Nup32u xcr0 = (c & bit_OSXSAVE) != 0 ? static_cast<Nup32u>(nuptest::xgetbv(0)) : 0;
    const int learned = ownLearnUpperState();
    EXPECT_EQ(learned, ownUpperStateOf(c, xcr0, a, amd));
    EXPECT_EQ(ownUpperState.load(), learned);
    const bool family16h = amd && ownCpuFamily(a) == 0x16u;
    EXPECT_EQ(learned == kUpperStateClear, nuptest::hasAvxState() && !family16h);
}

}  // namespace
