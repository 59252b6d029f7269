// SPDX-License-Identifier: MIT
// The vector primitives against their lane definitions, written here as plain
// integer and float arithmetic, on edge lanes, one-hot lanes and random lanes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "guarded_buffer.h"
#include "mimo/vec.h"

namespace {

using I16x8 = std::array<int16_t, 8>;
using I32x4 = std::array<int32_t, 4>;
using F32x4 = std::array<float, 4>;
using U8x16 = std::array<uint8_t, 16>;

// The bytes are copied as they lie in memory, so array element 0 becomes the lowest lane, and the
// array needs no 16-byte alignment. The assertion stops any element type and count that don't add
// up to 16 bytes.
template <class A>
Vec128 toVec(const A& a) {
    static_assert(sizeof(A) == 16, "16 bytes");
    Vec128 v;
    std::memcpy(&v, a.data(), 16);
    return v;
}
// The inverse of toVec. A can't be deduced from the argument, so the caller names it; the four
// wrappers below fix the lane type so that the tests read as i16(...), i32(...) and so on.
template <class A>
A fromVec(Vec128 v) {
    A a;
    std::memcpy(a.data(), &v, 16);
    return a;
}
I16x8 i16(Vec128 v) { return fromVec<I16x8>(v); }
I32x4 i32(Vec128 v) { return fromVec<I32x4>(v); }
F32x4 f32(Vec128 v) { return fromVec<F32x4>(v); }
U8x16 u8(Vec128 v) { return fromVec<U8x16>(v); }

// Comparing representations is stricter than ==: it tells 0.0f from -0.0f, and a NaN matches a NaN
// with the same bits.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// Equal bit patterns, or both NaN.
bool sameFloat(float a, float b) {
    // NaN payloads are left out because the scalar expression and the vector instruction may take
    // their operands in a different order, and on x86 that order can decide which payload
    // survives.
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// --- lane definitions -------------------------------------------------------

int64_t floorDiv(int64_t x, int64_t d) {
    // C++ division truncates toward zero, while an arithmetic right shift rounds toward minus
    // infinity. The correction applies when there is a remainder and the signs differ: -7 / 2
    // gives q = -3 with remainder -1, so the result is -4. d must not be zero.
    int64_t q = x / d;
    if ((x % d != 0) && ((x < 0) != (d < 0))) --q;
    return q;
}
// Conversion to unsigned is defined as modulo 2^n, so this keeps the low 16 bits without signed
// overflow: 40000 becomes -25536.
int16_t wrap16(int64_t x) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(x))); }
int32_t wrap32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }
// The clamp happens at 64 bits, before narrowing; narrowing first would already have lost the
// overflow.
int16_t sat16(int64_t x) { return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }
// The double holds any float exactly, so the limits are compared without rounding. The range is
// half open: -2147483648.0 converts normally, 2147483648.0 does not.
int32_t truncDef(float f) {
    const double d = f;
    // The range test must precede the cast, because converting a NaN or an out-of-range value to
    // int32_t is undefined in C++. INT32_MIN is what the x86 truncating conversion returns in
    // those cases.
    if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::trunc(d));
}
// The bits of this approximation can differ between processors, so expected values are computed on
// the running machine instead of being stored as constants.
float rcpss(float a) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(a))); }
// One Newton step, 2r - a*r*r. With a = 3 and r = 0.333, t is 0.332667 and the result 0.333333.
// The order of the roundings matters, since the tests compare bits: regrouping as r * (2 - a * r)
// could change the last one. For a = 0 the estimate is infinite, 0 * inf is NaN, and the NaN
// carries through.
float recipDef(float a) {
    const float r = rcpss(a);
    float t = a * r;
    t = t * r;
    return (r + r) - t;
}

// --- inputs -------------------------------------------------------------------

const int16_t kEdge16[] = {-32768, -32767, -16385, -16384, -1, 0, 1, 2, 255, 256, 16383, 16384, 32766, 32767};
// Besides the ends of the int32 range, the list brackets the int16 limits, so that packing sees
// both the last value that fits (32767, -32768) and the first that saturates (32768, -32769).
const int32_t kEdge32[] = {INT32_MIN, INT32_MIN + 1, -65536, -32769, -32768, -1, 0, 1, 32767, 32768,
                           65535, 1 << 30, INT32_MAX - 1, INT32_MAX};

// Lane values come from a fixed seed, so a failing case repeats from run to run. Every draw
// advances the one generator, so adding or reordering calls changes all the values drawn after
// them.
class Lanes {
public:
    explicit Lanes(uint32_t seed) : rng_(seed) {}
    int16_t v16() {
        // About a third of the lanes are edge values, which uniform 16-bit draws would rarely hit.
        // The others keep the low 16 bits of a fresh draw.
        if (rng_() % 3 == 0) return kEdge16[rng_() % (sizeof kEdge16 / sizeof kEdge16[0])];
        return static_cast<int16_t>(rng_());
    }
    int32_t v32() {
        if (rng_() % 3 == 0) return kEdge32[rng_() % (sizeof kEdge32 / sizeof kEdge32[0])];
        return static_cast<int32_t>(rng_());
    }
    I16x8 vec16() {
        I16x8 a;
        for (auto& x : a) x = v16();
        return a;
    }
    I32x4 vec32() {
        I32x4 a;
        for (auto& x : a) x = v32();
        return a;
    }
    // Full 32-bit draws with no edge values mixed in, used for float bit patterns, shuffle indices
    // and bounded integers.
    uint32_t raw() { return rng_(); }

private:
    std::mt19937 rng_;
};

// Pairs of int16 vectors: every pair of uniform edge vectors, one-hot vectors
// against random ones, and random vectors with edge lanes mixed in.
std::vector<std::pair<I16x8, I16x8>> pairs16() {
    std::vector<std::pair<I16x8, I16x8>> out;
    // The 14 edge values give 196 pairs. Since all lanes of such a vector are equal, these check
    // arithmetic but can't show a lane landing in the wrong place; the one-hot and random pairs
    // below do that.
    for (int16_t x : kEdge16) {
        for (int16_t y : kEdge16) {
            I16x8 a, b;
            a.fill(x);
            b.fill(y);
            out.emplace_back(a, b);
        }
    }
    Lanes g(1);
    for (int j = 0; j < 8; ++j) {
        I16x8 hot{};
        // Both bytes of the value depend on the lane, for example 0x1559 in lane 2, so a result
        // taken from another lane or with its bytes swapped doesn't match.
        hot[j] = static_cast<int16_t>(0x1357 + 0x0101 * j);
        // The hot vector is tried on both sides because pair sums and interleaves place their two
        // operands in different result lanes.
        out.emplace_back(hot, g.vec16());
        out.emplace_back(g.vec16(), hot);
    }
    // C++ leaves open which of the two arguments is drawn first, so compilers may swap the members
    // of a pair. The lane definitions hold either way.
    for (int n = 0; n < 3000; ++n) out.emplace_back(g.vec16(), g.vec16());
    return out;
}

// The 32-bit counterpart of pairs16, with its own seed: 196 uniform edge pairs, 8 one-hot pairs
// and 3000 random ones.
std::vector<std::pair<I32x4, I32x4>> pairs32() {
    std::vector<std::pair<I32x4, I32x4>> out;
    for (int32_t x : kEdge32) {
        for (int32_t y : kEdge32) {
            I32x4 a, b;
            a.fill(x);
            b.fill(y);
            out.emplace_back(a, b);
        }
    }
    Lanes g(2);
    for (int j = 0; j < 4; ++j) {
        I32x4 hot{};
        hot[j] = 0x12345678 + j;
        out.emplace_back(hot, g.vec32());
        out.emplace_back(g.vec32(), hot);
    }
    for (int n = 0; n < 3000; ++n) out.emplace_back(g.vec32(), g.vec32());
    return out;
}

// Just the low five bits of a count matter, so the list goes past the lane widths and below zero:
// 33 acts as 1, 43 as 11, -1 as 31, -16 as 16, and both -32 and INT32_MIN as 0.
const int kShiftCounts[] = {0, 1, 2, 5, 9, 11, 15, 16, 17, 20, 30, 31, 32, 33, 43, -1, -16, -31, -32, INT32_MIN, INT32_MAX};

// ---------------------------------------------------------------------------

TEST(VecPrimitives, SixteenBitLanes) {
    for (const auto& [a, b] : pairs16()) {
        const Vec128 va = toVec(a), vb = toVec(b);
        const I16x8 add = i16(vAddI16(va, vb)), adds = i16(vAddSatI16(va, vb));
        const I16x8 ps = i16(vPairSumI16(va, vb)), pss = i16(vPairSumSatI16(va, vb));
        const I16x8 lo = i16(vMulLoI16(va, vb)), hi = i16(vMulHiI16(va, vb));
        const I16x8 q15 = i16(vMulRoundQ15(va, vb)), sg = i16(vSignI16(va, vb));
        const I16x8 il = i16(vInterleaveLoI16(va, vb)), ih = i16(vInterleaveHiI16(va, vb));
        for (int j = 0; j < 8; ++j) {
            // Working in 64 bits keeps the sums, the product and the negation exact, so each
            // definition below states its own wrapping or saturation.
            const int64_t x = a[j], y = b[j], p = x * y;
            ASSERT_EQ(add[j], wrap16(x + y));
            ASSERT_EQ(adds[j], sat16(x + y));
            // Result lanes 0 to 3 hold sums of neighbours in a, lanes 4 to 7 those in b. For j =
            // 5, src is b and k is 2, so the lane is b[2] + b[3].
            const I16x8& src = j < 4 ? a : b;
            const int k = 2 * (j & 3);
            ASSERT_EQ(ps[j], wrap16(int64_t{src[k]} + src[k + 1]));
            ASSERT_EQ(pss[j], sat16(int64_t{src[k]} + src[k + 1]));
            ASSERT_EQ(lo[j], wrap16(p));
            // The high half rounds down, so a product of -1 gives -1 and not 0. No wrapping is
            // needed, as the largest product, 2^30, gives 16384.
            ASSERT_EQ(hi[j], floorDiv(p, 65536));
            // Adding 16384 before the division rounds to nearest. The one result outside int16 is
            // -32768 times -32768: it yields 32768, which wraps to -32768.
            ASSERT_EQ(q15[j], wrap16(floorDiv(p + 16384, 32768)));
            ASSERT_EQ(sg[j], y > 0 ? x : y == 0 ? 0 : wrap16(-x));
            // Even result lanes come from a and odd ones from b. For j = 5 the low form takes b[2]
            // and the high form b[6].
            ASSERT_EQ(il[j], (j % 2 == 0 ? a : b)[j / 2]);
            ASSERT_EQ(ih[j], (j % 2 == 0 ? a : b)[4 + j / 2]);
        }
        for (int n : kShiftCounts) {
            const I16x8 sh = i16(vShiftRightI16(va, n));
            // Masked counts from 16 to 31 shift out the whole lane and leave its sign, 0 or -1. A
            // count of 32 masks to 0 and leaves the lane unchanged.
            const int c = n & 31;
            for (int j = 0; j < 8; ++j) {
                ASSERT_EQ(sh[j], c >= 16 ? (a[j] < 0 ? -1 : 0) : floorDiv(a[j], int64_t{1} << c)) << n;
            }
        }
    }
}

TEST(VecPrimitives, ThirtyTwoBitLanesAndPacking) {
    for (const auto& [a, b] : pairs16()) {
        const I32x4 m = i32(vMulAddPairsI16(toVec(a), toVec(b)));
        for (int j = 0; j < 4; ++j) {
            // Each product is at most 2^30, so the sum leaves the int32 range in one case: all
            // four inputs are -32768, the sum is 2^31, and it wraps to INT32_MIN.
            ASSERT_EQ(m[j], wrap32(int64_t{a[2 * j]} * b[2 * j] + int64_t{a[2 * j + 1]} * b[2 * j + 1]));
        }
    }
    for (const auto& [a, b] : pairs32()) {
        const Vec128 va = toVec(a), vb = toVec(b);
        const I32x4 add = i32(vAddI32(va, vb)), sub = i32(vSubI32(va, vb)), and_ = i32(vAnd(va, vb));
        const I16x8 pk = i16(vPackSatI32ToI16(va, vb));
        for (int j = 0; j < 4; ++j) {
            ASSERT_EQ(add[j], wrap32(int64_t{a[j]} + b[j]));
            ASSERT_EQ(sub[j], wrap32(int64_t{a[j]} - b[j]));
            ASSERT_EQ(and_[j], a[j] & b[j]);
            ASSERT_EQ(pk[j], sat16(a[j]));
            ASSERT_EQ(pk[4 + j], sat16(b[j]));
            ASSERT_EQ(vLaneI32(va, j), a[j]);
        }
        for (int n : kShiftCounts) {
            const I32x4 sh = i32(vShiftRightI32(va, n));
            // The divisor has to be 64 bits wide, since a count of 31 needs 2^31, which doesn't
            // fit in int32_t.
            for (int j = 0; j < 4; ++j) ASSERT_EQ(sh[j], floorDiv(a[j], int64_t{1} << (n & 31))) << n;
        }
    }
}

// The cases the kernels' arithmetic leans on, stated as numbers.
TEST(VecPrimitives, StatedEdgeValues) {
    auto splat16 = [](int x) { return vSetI16(x, x, x, x, x, x, x, x); };
    EXPECT_EQ(i16(vMulRoundQ15(splat16(-32768), splat16(-32768)))[3], -32768);
    EXPECT_EQ(i16(vMulRoundQ15(splat16(16384), splat16(16384)))[3], 8192);
    // The product 16384 is exactly half a unit; adding 16384 makes 32768, so the tie rounds up to
    // 1.
    EXPECT_EQ(i16(vMulRoundQ15(splat16(1), splat16(16384)))[3], 1);
    EXPECT_EQ(i16(vSignI16(splat16(-32768), splat16(-5)))[0], -32768);
    EXPECT_EQ(i32(vMulAddPairsI16(splat16(-32768), splat16(-32768)))[1], INT32_MIN);
    // Just lane 0 is nonzero in both operands' product, so the sum is 2^30 and doesn't wrap. It
    // also fixes the argument order of vSetI16: the first argument is lane 0.
    EXPECT_EQ(i32(vMulAddPairsI16(vSetI16(-32768, 0, 0, 0, 0, 0, 0, 0), vSetI16(-32768, 5, 0, 0, 0, 0, 0, 0)))[0],
              1073741824);
    EXPECT_EQ(i32(vTruncToI32(vSplatF(-2.7f)))[0], -2);
    EXPECT_EQ(i32(vTruncToI32(vSplatF(3.0e9f)))[0], INT32_MIN);
    EXPECT_EQ(i32(vTruncToI32(vSplatF(std::numeric_limits<float>::quiet_NaN())))[0], INT32_MIN);
    EXPECT_EQ(i16(vPackSatI32ToI16(vSplatI32(40000), vSplatI32(INT32_MIN)))[0], 32767);
    EXPECT_EQ(i16(vPackSatI32ToI16(vSplatI32(40000), vSplatI32(INT32_MIN)))[4], -32768);
    EXPECT_EQ(i32(vShiftRightI32(vSplatI32(-12345), 32))[2], -12345);
    EXPECT_EQ(i16(vShiftRightI16(splat16(-7), 20))[2], -1);
    EXPECT_EQ(i16(vShiftRightI16(splat16(7), 20))[2], 0);
    EXPECT_TRUE(std::isnan(f32(vRecip(vZeroF()))[0]));
    EXPECT_NEAR(f32(vRecip(vSplatF(1.0f)))[1], 1.0f, std::ldexp(1.0, -22));
    // Read two bits at a time from the low end, 0xB1 selects lanes 1, 0, 3, 2. Applying it to the
    // low and then the high half swaps neighbours throughout.
    const I16x8 sw = i16(vPermuteHiI16(vPermuteLoI16(vSetI16(0, 1, 2, 3, 4, 5, 6, 7), 0xB1), 0xB1));
    EXPECT_EQ(sw, (I16x8{1, 0, 3, 2, 5, 4, 7, 6}));
}

// The selector is a template parameter so that it reaches the permutes as a compile-time constant.
// Bits 2k and 2k + 1 choose the source for lane k of the permuted half; 0x1B selects 3, 2, 1, 0
// and reverses it. The other half must come through unchanged.
template <int Sel>
void checkConstantPermute(const I16x8& a) {
    const I16x8 lo = i16(vPermuteLoI16(toVec(a), Sel));
    const I16x8 hi = i16(vPermuteHiI16(toVec(a), Sel));
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(lo[k], a[(Sel >> (2 * k)) & 3]) << Sel;
        ASSERT_EQ(lo[4 + k], a[4 + k]) << Sel;
        ASSERT_EQ(hi[k], a[k]) << Sel;
        ASSERT_EQ(hi[4 + k], a[4 + ((Sel >> (2 * k)) & 3)]) << Sel;
    }
}

TEST(VecPrimitives, Rearrangement) {
    Lanes g(3);
    std::vector<I16x8> vs;
    // In little-endian memory each byte of this vector equals its own position, so a wrong result
    // shows where its bytes came from.
    vs.push_back(I16x8{0x0100, 0x0302, 0x0504, 0x0706, 0x0908, 0x0B0A, 0x0D0C, 0x0F0E});
    for (int n = 0; n < 20; ++n) vs.push_back(g.vec16());
    // Selectors not known at compile time, all 256 of them.
    volatile int selBase = 0;
    for (const I16x8& a : vs) {
        // The start value is read from a volatile, so the compiler can't assume which selectors
        // the loop covers.
        for (int s = selBase; s < 256; ++s) {
            const I16x8 lo = i16(vPermuteLoI16(toVec(a), s));
            const I16x8 hi = i16(vPermuteHiI16(toVec(a), s));
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(lo[k], a[(s >> (2 * k)) & 3]);
                ASSERT_EQ(lo[4 + k], a[4 + k]);
                ASSERT_EQ(hi[k], a[k]);
                ASSERT_EQ(hi[4 + k], a[4 + ((s >> (2 * k)) & 3)]);
            }
        }
        // Selectors the compiler sees as constants.
        checkConstantPermute<0xB1>(a);
        checkConstantPermute<0x1B>(a);
        checkConstantPermute<0x00>(a);
        checkConstantPermute<0xE4>(a);
        checkConstantPermute<0x93>(a);
        const I16x8 sw = i16(vSwapPairsI16(toVec(a)));
        for (int k = 0; k < 8; ++k) ASSERT_EQ(sw[k], a[k ^ 1]);
        // The two forms take different sign masks, one negating odd lanes and the other even
        // lanes, yet must agree in every bit, including for lanes of -32768.
        ASSERT_EQ(i16(vRotConjSwapFirst(toVec(a), kNegRealSigns())), i16(vRotConj(toVec(a), kConjSigns(), kSwapReIm())));
    }
    // Byte shuffles with random index masks and with the kernels' masks.
    std::vector<U8x16> masks = {u8(kSwapReIm()), u8(kInterleaveHalves())};
    for (int n = 0; n < 200; ++n) {
        U8x16 m;
        // Indices stay within 0 to 15 because the expected value reads a[m[j]] directly. Repeated
        // indices are allowed, so a mask need not be a permutation.
        for (auto& x : m) x = static_cast<uint8_t>(g.raw() % 16);
        masks.push_back(m);
    }
    for (const U8x16& m : masks) {
        const U8x16 a = u8(toVec(g.vec16()));
        const U8x16 r = u8(vShuffleBytes(toVec(a), toVec(m)));
        for (int j = 0; j < 16; ++j) ASSERT_EQ(r[j], a[m[j]]);
    }
}

TEST(VecPrimitives, ConversionsAndTruncation) {
    Lanes g(4);
    std::vector<I32x4> ints;
    // The negation is done in 64 bits because -INT32_MIN doesn't fit in int32_t; it wraps back to
    // INT32_MIN.
    for (int32_t x : kEdge32) ints.push_back(I32x4{x, x ^ 1, wrap32(-int64_t{x}), x >> 3});
    // Above 2^24 floats are 2 apart, so 16777217 lies halfway and goes to 16777216, while 16777219
    // goes to 16777220. Above 2^25 they are 4 apart, and 33554435 goes to the nearer 33554436.
    ints.push_back(I32x4{16777217, -16777217, 16777219, 33554435});  // ties to even
    for (int n = 0; n < 3000; ++n) ints.push_back(g.vec32());
    for (const I32x4& a : ints) {
        const F32x4 f = f32(vToFloat(toVec(a)));
        for (int j = 0; j < 4; ++j) ASSERT_EQ(bitsOf(f[j]), bitsOf(static_cast<float>(a[j])));
    }

    // The exact form for small values agrees with the conversion over its
    // whole range, |x| < 2^22, edges included.
    std::vector<I32x4> small = {I32x4{0, 1, -1, 4194303}, I32x4{-4194303, -4194304 + 1, 2048, -2048},
                                I32x4{1 << 20, -(1 << 20), (1 << 20) - 1, -(1 << 20) - 1}};
    for (int n = 0; n < 3000; ++n) {
        I32x4 a;
        // The remainder lies in 0 to 8388606, so the result covers -4194303 to 4194303. The cast
        // comes before the subtraction, which would otherwise wrap in unsigned arithmetic.
        for (auto& x : a) x = static_cast<int32_t>(g.raw() % 8388607u) - 4194303;
        small.push_back(a);
    }
    for (const I32x4& a : small) {
        const F32x4 f = f32(vToFloatSmall(toVec(a)));
        for (int j = 0; j < 4; ++j) ASSERT_EQ(bitsOf(f[j]), bitsOf(static_cast<float>(a[j]))) << a[j];
    }

    const float inf = std::numeric_limits<float>::infinity();
    // The values sit on both sides of the conversion limits: 2147483520 is the largest float below
    // 2^31, and -2147483904 the first below -2^31. 0.99999994 is the largest float below 1 and
    // must truncate to 0.
    std::vector<float> fs = {0.0f, -0.0f, 0.5f, -0.5f, 0.99999994f, -0.99999994f, 1.0f, -2.7f, 2.7f,
                             2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 3.0e9f, -3.0e9f,
                             inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                             floatOf(0x7F800001u), 1e-40f, -1e-40f, 8388607.5f, -8388607.5f, 32767.9f, -32768.9f};
    for (int n = 0; n < 4000; ++n) fs.push_back(floatOf(g.raw()));
    // Random bit patterns are mostly far below 1 or far out of range. Dividing a random integer by
    // 7 adds values with magnitudes up to about 3.07e8, which all convert normally.
    for (int n = 0; n < 2000; ++n) fs.push_back(static_cast<float>(static_cast<int32_t>(g.raw())) / 7.0f);
    // The window moves by one element, so a value away from the ends of the list is tried in all
    // four lanes.
    for (size_t n = 0; n + 4 <= fs.size(); n += 1) {
        const F32x4 a{fs[n], fs[(n + 1) % fs.size()], fs[(n + 2) % fs.size()], fs[(n + 3) % fs.size()]};
        const I32x4 t = i32(vTruncToI32(toVec(a)));
        for (int j = 0; j < 4; ++j) ASSERT_EQ(t[j], truncDef(a[j])) << a[j];
    }
}

TEST(VecPrimitives, FloatLanesAndRefinedReciprocal) {
    Lanes g(5);
    std::vector<F32x4> in;
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 3.0f, 2048.0f, 8192.0f, 1e-40f,
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::min()};
    for (float s : specials) in.push_back(F32x4{s, -s, s * 0.75f, s + 1.0f});
    for (int n = 0; n < 4000; ++n) in.push_back(F32x4{floatOf(g.raw()), floatOf(g.raw()), floatOf(g.raw()), floatOf(g.raw())});
    for (size_t n = 0; n < in.size(); ++n) {
        const F32x4& a = in[n];
        // There are 13 special vectors and 4000 random ones. As 4013 is not a multiple of 7, b
        // runs through every vector once, in an order that mixes special values with random ones.
        const F32x4& b = in[(n * 7 + 1) % in.size()];
        const F32x4 mul = f32(vMulF(toVec(a), toVec(b))), add = f32(vAddF(toVec(a), toVec(b)));
        const F32x4 sub = f32(vSubF(toVec(a), toVec(b))), rec = f32(vRecip(toVec(a)));
        const F32x4 est = f32(vRecipEstimate(toVec(a)));
        for (int j = 0; j < 4; ++j) {
            ASSERT_TRUE(sameFloat(est[j], rcpss(a[j]))) << a[j];
            ASSERT_TRUE(sameFloat(mul[j], a[j] * b[j]));
            ASSERT_TRUE(sameFloat(add[j], a[j] + b[j]));
            ASSERT_TRUE(sameFloat(sub[j], a[j] - b[j]));
            // The refined reciprocal is compared bit for bit, so vRecip must round in the same
            // sequence as recipDef, starting from the same estimate.
            ASSERT_TRUE(sameFloat(rec[j], recipDef(a[j]))) << a[j];
        }
    }

    // Accuracy over the range where 1/a is a normal float: the estimate keeps
    // its stated bound and one Newton step squares it, give or take roundings.
    double worstEstimate = 0.0, worstRefined = 0.0;
    std::mt19937 rng(6);
    // With magnitudes from 2^-125 to 2^125, both a and 1/a stay normal floats. Outside that range
    // a denormal input or result would spoil the relative error.
    std::uniform_real_distribution<double> expo(-125.0, 125.0);
    std::vector<float> xs = {1.0f, 3.0f, 8192.0f, 488.0f, 1.0f + std::ldexp(1.0f, -23)};
    for (int n = 0; n < 40000; ++n) xs.push_back(static_cast<float>(std::exp2(expo(rng))) * ((n & 1) ? -1.0f : 1.0f));
    for (size_t n = 0; n + 4 <= xs.size(); n += 4) {
        const F32x4 a{xs[n], xs[n + 1], xs[n + 2], xs[n + 3]};
        const F32x4 r = f32(vRecip(toVec(a)));
        for (int j = 0; j < 4; ++j) {
            // The reference is computed in double, whose rounding error is negligible beside the
            // bounds being measured.
            const double exact = 1.0 / static_cast<double>(a[j]);
            worstEstimate = std::max(worstEstimate, std::fabs(rcpss(a[j]) / exact - 1.0));
            worstRefined = std::max(worstRefined, std::fabs(r[j] / exact - 1.0));
        }
    }
    EXPECT_LE(worstEstimate, 1.5 * std::ldexp(1.0, -12));
    // The estimate's bound is about 3.66e-4 and its square about 1.34e-7. The limit of 2^-22,
    // about 2.38e-7, leaves the rest for float rounding.
    EXPECT_LE(worstRefined, std::ldexp(1.0, -22));
}

TEST(VecPrimitives, ConstructionLoadsAndStores) {
    const U8x16 bytes = u8(vSetBytes(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF));
    for (int j = 0; j < 15; ++j) EXPECT_EQ(bytes[j], j);
    EXPECT_EQ(bytes[15], 0xFF);
    EXPECT_EQ(i16(vSetI16(-32768, 1, 2, 3, 4, 5, 6, 32767)), (I16x8{-32768, 1, 2, 3, 4, 5, 6, 32767}));
    EXPECT_EQ(i32(vSplatI32(-7)), (I32x4{-7, -7, -7, -7}));
    EXPECT_EQ(bitsOf(f32(vSplatF(-1.5f))[3]), bitsOf(-1.5f));
    EXPECT_EQ(u8(vZero()), U8x16{});
    EXPECT_EQ(u8(vZeroF()), U8x16{});

    // Unaligned loads and stores touch exactly their 16 bytes.
    alignas(16) uint8_t src[48], dst[48];
    // The 48 values are all different and none equals the 0xAA filler, so a misplaced byte can't
    // pass for a correct or an untouched one.
    for (int j = 0; j < 48; ++j) src[j] = static_cast<uint8_t>(j * 37 + 1);
    for (int off = 0; off < 16; ++off) {
        std::memset(dst, 0xAA, sizeof dst);
        vStore(dst + off, vLoad(src + off));
        for (int j = 0; j < 48; ++j) ASSERT_EQ(dst[j], (j >= off && j < off + 16) ? src[j] : 0xAA);
        std::memset(dst, 0xAA, sizeof dst);
        wStore(dst + off, wLoad(src + off));
        for (int j = 0; j < 48; ++j) ASSERT_EQ(dst[j], (j >= off && j < off + 32) ? src[j] : 0xAA);
    }
    for (int j = 0; j < 4; ++j) {
        std::memset(dst, 0xAA, sizeof dst);
        vStoreLaneI32(dst + 3, vLoad(src), j);
        // The destination starts at offset 3 to be unaligned. For lane 2, byte 5 of dst must be
        // src[4 * 2 + 5 - 3], which is src[10].
        for (int b = 0; b < 48; ++b) ASSERT_EQ(dst[b], (b >= 3 && b < 7) ? src[4 * j + b - 3] : 0xAA);
    }

    // The four lanes land 16 bytes apart, nothing in between is touched.
    alignas(16) uint8_t wide[80];
    for (int off = 0; off < 4; ++off) {
        std::memset(wide, 0xAA, sizeof wide);
        vStoreLanesStep16(wide + off, vLoad(src));
        for (int b = 0; b < 80; ++b) {
            const int rel = b - off;
            // rel >= 0 has to be tested, since a negative remainder would also be below 4. For rel
            // = 17 the byte is byte 1 of lane 1, src[5].
            const bool lane = rel >= 0 && rel < 64 && rel % 16 < 4;
            ASSERT_EQ(wide[b], lane ? src[4 * (rel / 16) + rel % 16] : 0xAA) << off << " " << b;
        }
    }
    // 8-byte halves land where asked; nothing around them is touched.
    for (int off = 0; off < 4; ++off) {
        std::memset(wide, 0xAA, sizeof wide);
        vStoreLo64(wide + off, vLoad(src));
        vStoreHi64(wide + off + 20, vLoad(src));
        for (int b = 0; b < 80; ++b) {
            const int rel = b - off;
            // The upper half is stored 20 bytes after the lower one, so rel 20 to 27 map to src[8]
            // to src[15].
            const int expect = rel >= 0 && rel < 8 ? src[rel] : rel >= 20 && rel < 28 ? src[rel - 12] : 0xAA;
            ASSERT_EQ(wide[b], expect) << off << " " << b;
        }
    }
    // Pairs: sample s of a (its real part from int16 lane s, its imaginary
    // part from lane s + 4), then sample s of b, 8 bytes at 16 s; nothing in
    // between is touched.
    Lanes p(11);
    for (int off = 0; off < 4; ++off) {
        const I16x8 a = p.vec16(), b = p.vec16();
        std::memset(wide, 0xAA, sizeof wide);
        vStorePairsStep16(wide + off, toVec(a), toVec(b));
        for (int b16 = 0; b16 < 80; ++b16) {
            const int rel = b16 - off;
            if (rel < 0 || rel >= 64 || rel % 16 >= 8) {
                ASSERT_EQ(wide[b16], 0xAA) << off << " " << b16;
            }
        }
        for (int s = 0; s < 4; ++s) {
            int16_t got[4];
            // The samples are copied out because wide + off can be an odd address, which an
            // int16_t pointer must not have.
            std::memcpy(got, wide + off + 16 * s, sizeof got);
            ASSERT_EQ(got[0], a[s]) << off << " " << s;
            ASSERT_EQ(got[1], a[s + 4]) << off << " " << s;
            ASSERT_EQ(got[2], b[s]) << off << " " << s;
            ASSERT_EQ(got[3], b[s + 4]) << off << " " << s;
        }
    }
    // Sample s of a, then sample s of b, 8 bytes 16 bytes apart, nothing in
    // between is touched.
    for (int off = 0; off < 4; ++off) {
        std::memset(wide, 0xAA, sizeof wide);
        vStoreSamplePairsStep16(wide + off, vLoad(src), vLoad(src + 16));
        for (int b = 0; b < 80; ++b) {
            const int rel = b - off;
            const bool pair = rel >= 0 && rel < 64 && rel % 16 < 8;
            // The first four bytes of each slot come from the first operand, the next four from
            // the second, whose bytes start at src[16]. For rel = 21 the index is 16 + 4 + 5 - 4 =
            // 21, byte 1 of the second operand's sample 1.
            const int from = rel % 16 < 4 ? 4 * (rel / 16) + rel % 16 : 16 + 4 * (rel / 16) + rel % 16 - 4;
            ASSERT_EQ(wide[b], pair ? src[from] : 0xAA) << off << " " << b;
        }
    }
    // Aligned loads and stores: the same 16 bytes.
    std::memset(dst, 0xAA, sizeof dst);
    vStoreAligned(dst + 16, vLoadAligned(src + 32));
    for (int j = 0; j < 48; ++j) ASSERT_EQ(dst[j], (j >= 16 && j < 32) ? src[j + 16] : 0xAA);
    // A fence passes every bit through.
    Lanes g(7);
    for (int n = 0; n < 200; ++n) {
        const I32x4 v = g.vec32();
        ASSERT_EQ(i32(vFence(toVec(v))), v);
    }

    // A partial load reads exactly its 4n bytes: the last of them touches an
    // inaccessible page.
    for (int n = 0; n <= 4; ++n) {
        // The extra leading byte moves the start of the load to offset 1, while its end stays at
        // the end of the buffer. With n = 0 nothing may be read and the result is all zero.
        nuptest::GuardedBuffer buf(static_cast<size_t>(4 * n) + 1);
        // Values start at 0x40, so loaded bytes can't be mistaken for the zeros that fill the
        // remaining lanes.
        for (size_t j = 0; j < buf.size(); ++j) buf.data()[j] = static_cast<uint8_t>(0x40 + j);
        const U8x16 r = u8(vLoadPartial(buf.data() + 1, n));
        for (int j = 0; j < 16; ++j) ASSERT_EQ(r[j], j < 4 * n ? buf.data()[1 + j] : 0) << n;
    }
}

TEST(VecPrimitives, EightLaneOperationsWorkPerHalf) {
    // The two halves differ in every lane, so exchanged or duplicated halves show up. The inputs
    // also reach special results: 1e30 * 1e10 overflows to infinity, the reciprocal of 0 is NaN,
    // and 3e9 is out of int32 range.
    const F32x4 a0{1.5f, -3.0f, 0.0f, 1e30f}, a1{7.0f, 2.0f, -0.25f, 3e9f};
    const F32x4 b0{2.0f, 0.5f, 5.0f, 1e10f}, b1{-1.0f, 8192.0f, 3.0f, 0.0f};
    const Vec256 a = wWithHalf(wWithHalf(wZero(), toVec(a0), 0), toVec(a1), 1);
    const Vec256 b = wWithHalf(wWithHalf(wZero(), toVec(b0), 0), toVec(b1), 1);
    // Halves are compared as bytes, because a float comparison would fail on equal NaNs and miss a
    // changed sign of zero. The expected halves come from the four-lane operations.
    auto same = [](Vec256 w, Vec128 h0, Vec128 h1) {
        return u8(wHalf(w, 0)) == u8(h0) && u8(wHalf(w, 1)) == u8(h1);
    };
    EXPECT_TRUE(same(wMulF(a, b), vMulF(toVec(a0), toVec(b0)), vMulF(toVec(a1), toVec(b1))));
    EXPECT_TRUE(same(wAddF(a, b), vAddF(toVec(a0), toVec(b0)), vAddF(toVec(a1), toVec(b1))));
    EXPECT_TRUE(same(wSubF(a, b), vSubF(toVec(a0), toVec(b0)), vSubF(toVec(a1), toVec(b1))));
    EXPECT_TRUE(same(wRecip(a), vRecip(toVec(a0)), vRecip(toVec(a1))));
    EXPECT_TRUE(same(wTruncToI32(a), vTruncToI32(toVec(a0)), vTruncToI32(toVec(a1))));
    const I32x4 n0{INT32_MIN, -1, 16777217, 5}, n1{7, INT32_MAX, 0, -33554435};
    const Vec256 n = wWithHalf(wWithHalf(wZero(), toVec(n0), 0), toVec(n1), 1);
    EXPECT_TRUE(same(wToFloat(n), vToFloat(toVec(n0)), vToFloat(toVec(n1))));
    EXPECT_TRUE(same(wSplatF(2048.0f), vSplatF(2048.0f), vSplatF(2048.0f)));
    EXPECT_TRUE(same(wZero(), vZero(), vZeroF()));

    // wWithHalf leaves its operand alone; wSetHalf replaces in place.
    Vec256 w = a;
    const Vec256 w2 = wWithHalf(w, vZeroF(), 1);
    EXPECT_TRUE(same(w, toVec(a0), toVec(a1)));
    EXPECT_TRUE(same(w2, toVec(a0), vZeroF()));
    wSetHalf(&w, toVec(b1), 0);
    EXPECT_TRUE(same(w, toVec(b1), toVec(a1)));

    // Halves map to memory: half 0 at the lower 16 bytes.
    alignas(32) uint8_t mem[32];
    for (int j = 0; j < 32; ++j) mem[j] = static_cast<uint8_t>(j);
    const Vec256 l = wLoad(mem);
    EXPECT_EQ(u8(wHalf(l, 0))[0], 0);
    EXPECT_EQ(u8(wHalf(l, 1))[0], 16);
}

TEST(VecPrimitives, ConstantVectorsAndComplexIdioms) {
    // Read as int16 lanes, the bytes 1, 0 are +1 and 0xFF, 0xFF are -1, so this vector negates
    // imaginary parts and kNegRealSigns the real parts.
    EXPECT_EQ(u8(kConjSigns()), (U8x16{1, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF}));
    EXPECT_EQ(u8(kSwapReIm()), (U8x16{2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13}));
    EXPECT_EQ(u8(kInterleaveHalves()), (U8x16{0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15}));
    EXPECT_EQ(u8(kRealPartMask()), (U8x16{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}));
    EXPECT_EQ(u8(kNegRealSigns()), (U8x16{0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0, 0xFF, 0xFF, 1, 0}));

    // Four samples (re, im); the last has an imaginary part of -32768.
    const I16x8 h{100, -200, -32768, 32767, 5, 0, 7, -32768};
    const I16x8 y{3, 4, 32767, -32768, -1, 9, 11, 13};
    const I16x8 rot = i16(vRotConj(toVec(h), kConjSigns(), kSwapReIm()));
    // Each (re, im) becomes (-im, re): (100, -200) turns into (200, 100).
    EXPECT_EQ(rot, (I16x8{200, 100, -32767, -32768, 0, 5, -32768, 7}));
    EXPECT_EQ(i16(vRotConjSwapFirst(toVec(h), kNegRealSigns())), rot);
    const I32x4 re = i32(vMulAddPairsI16(toVec(h), toVec(y)));
    const I32x4 im = i32(vMulAddPairsI16(toVec(rot), toVec(y)));
    for (int s = 0; s < 4; ++s) {
        const int64_t hr = h[2 * s], hi = h[2 * s + 1], yr = y[2 * s], yi = y[2 * s + 1];
        // The two sums are the real and imaginary parts of conj(h) * y. For sample 0 the real part
        // is 100 * 3 + (-200) * 4 = -500, and the imaginary part 100 * 4 + 200 * 3 = 1000.
        EXPECT_EQ(re[s], wrap32(hr * yr + hi * yi));
        // -hi in 16 bits: -(-32768) stays -32768.
        EXPECT_EQ(im[s], wrap32(hr * yi + int64_t{wrap16(-hi)} * yr));
    }
    // Packing puts the first operand in lanes 0 to 3 and the second in lanes 4 to 7; the shuffle
    // then pairs lane s with lane s + 4, turning separate real and imaginary vectors into samples.
    const I16x8 packed = i16(vShuffleBytes(vPackSatI32ToI16(toVec(I32x4{1, 2, 40000, -3}), toVec(I32x4{-1, -2, -3, INT32_MIN})),
                                           kInterleaveHalves()));
    EXPECT_EQ(packed, (I16x8{1, -1, 2, -2, 32767, -3, -3, -32768}));
    const I16x8 neg = i16(vMulLoI16(toVec(h), kNegRealSigns()));
    EXPECT_EQ(neg, (I16x8{-100, -200, -32768, 32767, -5, 0, -7, -32768}));
    // The mask clears the upper 16 bits of each 32-bit lane without extending the sign, so -1
    // becomes 65535 and 0x7FFF8000 becomes 32768.
    const I32x4 lowHalf = i32(vAnd(toVec(I32x4{-1, 0x12345678, INT32_MIN, 0x7FFF8000}), kRealPartMask()));
    EXPECT_EQ(lowHalf, (I32x4{0xFFFF, 0x5678, 0, 0x8000}));
}

}  // namespace
