// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "feature_control.h"
#include "nupcore.h"

namespace {

using QueryFn = nuptest::FeatureQuery;
using nuptest::realFeatureQuery;

// Compares the real feature query with fixed expectations and with the compiler's own processor
// detection.
TEST(CoreFeature, UnknownBitsGiveZero) {
    QueryFn q = realFeatureQuery();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q(0x1), 0);
    EXPECT_EQ(q(0x800 | 0x1000), 0);
    // The mask also contains the CLMUL bit, so one unknown bit turns the whole answer to 0.
    EXPECT_EQ(q(~0ull), 0);
    EXPECT_EQ(q(1ull << 63), 0);
}

TEST(CoreFeature, ClmulAnswerMatchesProcessor) {
    QueryFn q = realFeatureQuery();
    ASSERT_NE(q, nullptr);
    __builtin_cpu_init();
    const bool has = __builtin_cpu_supports("pclmul");
    EXPECT_EQ(q(NUP_FEATURE_CLMUL) != 0, has);
    // An empty request counts as satisfied on every processor.
    EXPECT_NE(q(0), 0);  // asks for nothing
}

}  // namespace
