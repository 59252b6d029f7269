// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/own.h"

namespace {

// Fills buffers with a nonzero guard value, so that both a missed zero and a stray write show up.
constexpr Nup8u kGuard = 0xA5;

TEST(ZeroFill, NullPointerWinsOverLength) {
    // The length is valid here, then zero, then negative, and the null status must win each time.
    EXPECT_EQ(ownZeroFill(nullptr, 16), nupStatusNullPointer);
    EXPECT_EQ(ownZeroFill(nullptr, 0), nupStatusNullPointer);
    EXPECT_EQ(ownZeroFill(nullptr, -1), nupStatusNullPointer);
}

TEST(ZeroFill, BadLengthWritesNothing) {
    Nup8u buf[8];
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // in an int.
    for (int len : {0, -1, -2147483647 - 1}) {
        std::memset(buf, kGuard, sizeof buf);
        EXPECT_EQ(ownZeroFill(buf, len), nupStatusSizeError);
        for (Nup8u b : buf) EXPECT_EQ(b, kGuard);
    }
}

// Every alignment 0..15 against lengths around each store size and the
// record size: exactly the range becomes zero, the guard bytes around it stay.
TEST(ZeroFill, ExactlyTheRangeAtEveryAlignment) {
    const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 496, 1000};
    // The furthest range ends at 64 + 15 + 1000 = 1079 of 1228 bytes, leaving guard bytes on both
    // sides in every round.
    alignas(64) Nup8u buf[64 + 1100 + 64];
    for (int len : lengths) {
        for (int align = 0; align < 16; ++align) {
            // Zeros left by the previous round would otherwise fail the guard comparison.
            std::memset(buf, kGuard, sizeof buf);
            Nup8u* p = buf + 64 + align;
            ASSERT_EQ(ownZeroFill(p, len), nupStatusOk);
            for (int i = 0; i < static_cast<int>(sizeof buf); ++i) {
                const Nup8u* q = buf + i;
                const bool inside = q >= p && q < p + len;
                // The printed byte is relative to the range start, so a negative number means a
                // write before it.
                ASSERT_EQ(*q, inside ? 0 : kGuard) << "len " << len << " align " << align << " byte " << (q - p);
            }
        }
    }
}

}  // namespace
