// SPDX-License-Identifier: MIT
// CRCs over bit fields: the field's edge masks, the destination placement,
// the three paths against the long-division reference of the masked bytes,
// argument checks, offsets of 8 or more, and reads and writes kept inside.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "crc_test_util.h"
#include "feature_control.h"
#include "frame/own.h"

namespace {

using crctest::CrcKind;
using crctest::kKinds;
using crctest::referenceCrc;
using nuptest::FeatureMode;
using nuptest::ScopedFeatureMode;

// The field as bytes: src[0..n-1] with the low srcOff bits of the first byte
// and the bits above bitLen mod 8 of the last byte cleared.
std::vector<uint8_t> maskedField(const uint8_t* src, int srcOff, int bitLen) {
    const size_t n = (static_cast<size_t>(bitLen) + 7) / 8;
    std::vector<uint8_t> b(src, src + n);
    for (int i = 0; i < 8 && i < srcOff; ++i) b[0] &= static_cast<uint8_t>(~(1u << i));
    for (int i = bitLen % 8; i != 0 && i < 8; ++i) b[n - 1] &= static_cast<uint8_t>(~(1u << i));
    return b;
}

// The destination after a call, bit by bit: the whole bytes between the edges
// are overwritten (all w/8 bytes when the offset is 0), and each CRC bit i is
// ORed in at bit dstOff + i if that lies within the w/8 or w/8 + 1 bytes.
template <size_t N>
std::array<uint8_t, N> placed(std::array<uint8_t, N> buf, size_t at, int width, long long dstOff, uint32_t crc) {
    const size_t bytes = static_cast<size_t>(width / 8) + (dstOff != 0 ? 1 : 0);
    for (size_t i = dstOff == 0 ? 0 : 1; i < static_cast<size_t>(width / 8); ++i) buf[at + i] = 0;
    for (int i = 0; i < width; ++i) {
        const long long pos = dstOff + i;
        if (((crc >> i) & 1) != 0 && pos < static_cast<long long>(8 * bytes)) {
            buf[at + static_cast<size_t>(pos / 8)] |= static_cast<uint8_t>(1u << (pos % 8));
        }
    }
    return buf;
}

using Dst = std::array<uint8_t, 10>;
constexpr size_t kAt = 3;  // destination start inside Dst; the rest are sentinels

Dst randomDst(std::mt19937& rng) {
    Dst d;
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
}

// The worked examples, with their values written out.
TEST(CrcBits, WorkedExamples) {
    const uint8_t abcd[2] = {0xAB, 0xCD};
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (auto fn : {nupsCRC16_1u, ownsCRC16_1u}) {
            uint8_t dst[4] = {0xEE, 0xEE, 0xEE, 0xEE};
            ASSERT_EQ(fn(abcd, 0, dst, 0, 12), nupStatusOk);
            EXPECT_EQ(dst[0], 0x18);
            EXPECT_EQ(dst[1], 0x42);
            EXPECT_EQ(dst[2], 0xEE);

            uint8_t zeros[4] = {0, 0, 0, 0xEE};
            ASSERT_EQ(fn(abcd, 0, zeros, 5, 12), nupStatusOk);
            EXPECT_EQ(zeros[0], 0x00);
            EXPECT_EQ(zeros[1], 0x43);
            EXPECT_EQ(zeros[2], 0x08);
            EXPECT_EQ(zeros[3], 0xEE);

            // Edge bits outside the field keep their ones; dst[1] is overwritten whole.
            uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xEE};
            ASSERT_EQ(fn(abcd, 0, ones, 5, 12), nupStatusOk);
            EXPECT_EQ(ones[0], 0xFF);
            EXPECT_EQ(ones[1], 0x43);
            EXPECT_EQ(ones[2], 0xFF);
            EXPECT_EQ(ones[3], 0xEE);
        }
        const uint8_t twoBytes[2] = {0xFF, 0x5A};
        const uint8_t one = 0xFF;
        uint8_t a[2];
        ASSERT_EQ(nupsCRC16_1u(twoBytes, 3, a, 0, 16), nupStatusOk);
        const uint8_t clearedLow[2] = {0xF8, 0x5A};
        EXPECT_EQ(a[0] | a[1] << 8, static_cast<int>(referenceCrc(clearedLow, 2, 0x11023)));
        ASSERT_EQ(nupsCRC16_1u(&one, 2, a, 0, 5), nupStatusOk);
        const uint8_t bits2to4 = 0x1C;
        EXPECT_EQ(a[0] | a[1] << 8, static_cast<int>(referenceCrc(&bits2to4, 1, 0x11023)));
    }
}

// Byte-aligned fields give the byte CRC.
TEST(CrcBits, WholeBytesEqualTheByteCrc) {
    const auto msg = crctest::randomBytes(300, 21);
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (int n : {1, 2, 15, 16, 17, 32, 33, 132, 300}) {
                Nup32u byteCrc = 0;
                ASSERT_EQ(k.bytesExported(msg.data(), n, &byteCrc), nupStatusOk);
                uint8_t dst[3] = {0, 0, 0};
                ASSERT_EQ(k.bitsExported(msg.data(), 0, dst, 0, 8 * n), nupStatusOk);
                EXPECT_EQ(dst[0] | dst[1] << 8 | (k.width == 24 ? dst[2] << 16 : 0), static_cast<int>(byteCrc))
                    << k.name << " " << n;
            }
        }
    }
}

// Every source offset 0-7, destination offset 0-7 and length 1 to 300 bits, on
// every path (bit-serial, short and folding) through both names, against the
// reference of the masked bytes; random destination bytes check the OR rule,
// sentinels around them that nothing else is written.
TEST(CrcBits, EveryOffsetAndLengthOnEveryPath) {
    std::mt19937 rng(7);
    const auto random = crctest::randomBytes(40, 8);
    const std::vector<uint8_t> ones(40, 0xFF);
    const auto modes = nuptest::availableModes();
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        for (const auto* src : {&random, &ones}) {
            for (int srcOff = 0; srcOff < 8; ++srcOff) {
                for (int bitLen = 1; bitLen <= 300; ++bitLen) {
                    const uint32_t want = referenceCrc(maskedField(src->data(), srcOff, bitLen), k.gen);
                    for (FeatureMode mode : modes) {
                        ScopedFeatureMode scoped(mode);
                        for (int dstOff = 0; dstOff < 8; ++dstOff) {
                            for (auto fn : {k.bitsExported, k.bitsInternal}) {
                                const Dst before = randomDst(rng);
                                Dst dst = before;
                                ASSERT_EQ(fn(src->data(), srcOff, dst.data() + kAt, dstOff, bitLen), nupStatusOk);
                                ASSERT_EQ(dst, placed(before, kAt, k.width, dstOff, want))
                                    << nuptest::modeName(mode) << " srcOff " << srcOff << " dstOff " << dstOff
                                    << " bitLen " << bitLen;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The internal paths with arbitrary edge masks (not only the contiguous ones
// the exports make), so the one-lane and eight-lane folds see them too.
TEST(CrcBits, EdgeMasksOnEveryInternalPath) {
    std::mt19937 rng(9);
    const auto msg = crctest::randomBytes(700, 10);
    const auto paths = crctest::internalPaths();
    for (const auto& k : kKinds) {
        for (size_t n = 1; n <= 700; n += (n < 300 ? 1 : 37)) {
            const auto keepFirst = static_cast<Nup8u>(rng());
            const auto keepLast = static_cast<Nup8u>(rng());
            std::vector<uint8_t> b(msg.begin(), msg.begin() + static_cast<long>(n));
            b[0] &= keepFirst;
            b[n - 1] &= keepLast;
            const uint32_t want = referenceCrc(b, k.gen);
            for (const auto& p : paths) {
                if (p.takes(n)) {
                    ASSERT_EQ(p.fn(*k.def, msg.data(), n, keepFirst, keepLast), want) << k.name << " " << p.name << " " << n;
                }
            }
        }
    }
}

// A field followed by its own CRC (the CRC bits placed right after the field)
// gives a CRC of zero, whatever the bit alignment.
TEST(CrcBits, FieldWithItsCrcGivesZero) {
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (int bitLen : {8, 16, 64, 128, 136, 256, 1000}) {
                auto buf = crctest::randomBytes(static_cast<size_t>(bitLen / 8 + 4), static_cast<uint32_t>(bitLen));
                // Big-endian CRC bytes after the field: the byte order the CRC reads.
                Nup8u le[4] = {0, 0, 0, 0};
                ASSERT_EQ(k.bitsExported(buf.data(), 0, le, 0, bitLen), nupStatusOk);
                for (int i = 0; i < k.width / 8; ++i) buf[static_cast<size_t>(bitLen / 8 + i)] = le[k.width / 8 - 1 - i];
                ASSERT_EQ(k.bitsExported(buf.data(), 0, le, 0, bitLen + k.width), nupStatusOk);
                EXPECT_EQ(le[0] | le[1] | le[2], 0) << k.name << " " << bitLen << " " << nuptest::modeName(mode);
            }
        }
    }
}

// 128 bits are the short path's longest field, 129 the folding path's shortest.
TEST(CrcBits, ShortAndFoldingBoundary) {
    const auto msg = crctest::randomBytes(17, 4);
    for (const auto& k : kKinds) {
        for (int bitLen : {127, 128, 129, 130, 136}) {
            for (int srcOff : {0, 5}) {
                const uint32_t want = referenceCrc(maskedField(msg.data(), srcOff, bitLen), k.gen);
                for (FeatureMode mode : nuptest::availableModes()) {
                    ScopedFeatureMode scoped(mode);
                    uint8_t dst[4] = {0, 0, 0, 0};
                    ASSERT_EQ(k.bitsExported(msg.data(), srcOff, dst, 0, bitLen), nupStatusOk);
                    EXPECT_EQ(static_cast<uint32_t>(dst[0] | dst[1] << 8 | dst[2] << 16), want)
                        << k.name << " " << bitLen << " " << nuptest::modeName(mode);
                }
            }
        }
    }
}

// Asked once per call with exactly 0x800 whatever the length; never on failure.
TEST(CrcBits, FeatureQueryOncePerCall) {
    const auto msg = crctest::randomBytes(200, 2);
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (auto fn : {k.bitsExported, k.bitsInternal}) {
                for (int bitLen : {1, 8, 100, 128, 129, 1000}) {
                    uint8_t dst[4];
                    nuptest::resetFeatureCalls();
                    ASSERT_EQ(fn(msg.data(), 1, dst, 1, bitLen), nupStatusOk);
                    EXPECT_EQ(nuptest::featureCalls(), 1) << k.name << " " << bitLen;
                    EXPECT_EQ(nuptest::lastFeatureMask(), 0x800u);
                }
                uint8_t dst[4];
                nuptest::resetFeatureCalls();
                EXPECT_NE(fn(msg.data(), -1, dst, 0, 8), nupStatusOk);
                EXPECT_EQ(nuptest::featureCalls(), 0);
            }
        }
    }
}

// Offsets of 8 or more: a source offset clears all of src[0] (and nothing
// more); a destination offset shifts the CRC further, the bits beyond the 2 to
// 4 bytes written are dropped, the edge bytes are ORed, and no other byte changes.
TEST(CrcBits, LargeOffsetsAreDefined) {
    std::mt19937 rng(12);
    const auto msg = crctest::randomBytes(40, 13);
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (int bitLen : {1, 5, 8, 9, 16, 100, 128, 129, 300}) {
                const uint32_t want = referenceCrc(maskedField(msg.data(), 8, bitLen), k.gen);
                for (int srcOff : {8, 9, 31, 32, 63, 64, 1000, INT_MAX}) {
                    uint8_t dst[4] = {0, 0, 0, 0};
                    ASSERT_EQ(k.bitsExported(msg.data(), srcOff, dst, 0, bitLen), nupStatusOk);
                    EXPECT_EQ(static_cast<uint32_t>(dst[0] | dst[1] << 8 | dst[2] << 16), want)
                        << k.name << " srcOff " << srcOff << " bitLen " << bitLen;
                }
                for (int dstOff : {8, 9, 15, 16, 17, 23, 24, 31, 32, 40, 63, 64, 65, 1000, INT_MAX}) {
                    const Dst before = randomDst(rng);
                    Dst dst = before;
                    ASSERT_EQ(k.bitsExported(msg.data(), 8, dst.data() + kAt, dstOff, bitLen), nupStatusOk);
                    EXPECT_EQ(dst, placed(before, kAt, k.width, dstOff, want))
                        << k.name << " dstOff " << dstOff << " bitLen " << bitLen;
                }
            }
        }
    }
}

// A source offset of 8 or more counts every bit of src[0] as zero, bit 7 too:
// first bytes with their high bits set (a mask that kept bit 7 would pass the
// random message above whenever its first byte has bit 7 clear).
TEST(CrcBits, LargeSourceOffsetsClearBit7) {
    const uint8_t one[2] = {0x80, 0x00};
    const uint8_t ones[2] = {0xFF, 0xFF};
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (auto fn : {nupsCRC16_1u, ownsCRC16_1u}) {
            uint8_t dst[2] = {0xEE, 0xEE};
            ASSERT_EQ(fn(one, 8, dst, 0, 16), nupStatusOk);
            EXPECT_EQ(dst[0] | dst[1] << 8, 0x0000) << nuptest::modeName(mode);
            // The field 0x00 0xFF: the CRC of its second byte alone, 0x1F10.
            ASSERT_EQ(fn(ones, 8, dst, 0, 16), nupStatusOk);
            EXPECT_EQ(dst[0] | dst[1] << 8, 0x1F10) << nuptest::modeName(mode);
        }
    }
    auto msg = crctest::randomBytes(40, 14);
    for (uint8_t first : {0x80, 0xC0, 0xFF}) {
        msg[0] = first;
        for (FeatureMode mode : nuptest::availableModes()) {
            ScopedFeatureMode scoped(mode);
            for (const auto& k : kKinds) {
                for (int bitLen : {1, 7, 8, 9, 16, 17, 128, 129, 300}) {
                    auto field = maskedField(msg.data(), 0, bitLen);
                    field[0] = 0;
                    const uint32_t want = referenceCrc(field, k.gen);
                    for (int srcOff : {8, 9, 15, 16, 31, 32, 1000, INT_MAX}) {
                        for (auto fn : {k.bitsExported, k.bitsInternal}) {
                            uint8_t dst[4] = {0, 0, 0, 0};
                            ASSERT_EQ(fn(msg.data(), srcOff, dst, 0, bitLen), nupStatusOk);
                            EXPECT_EQ(static_cast<uint32_t>(dst[0] | dst[1] << 8 | dst[2] << 16), want)
                                << k.name << " " << nuptest::modeName(mode) << " first 0x" << std::hex << +first
                                << std::dec << " srcOff " << srcOff << " bitLen " << bitLen;
                        }
                    }
                }
            }
        }
    }
}

TEST(CrcBits, FieldBytesDoNotOverflow) {
    EXPECT_EQ(ownCrcFieldBytes(1), 1u);
    EXPECT_EQ(ownCrcFieldBytes(8), 1u);
    EXPECT_EQ(ownCrcFieldBytes(9), 2u);
    EXPECT_EQ(ownCrcFieldBytes(129), 17u);
    EXPECT_EQ(ownCrcFieldBytes(INT_MAX - 7), 268435455u);  // 2^31 - 8: whole bytes
    EXPECT_EQ(ownCrcFieldBytes(INT_MAX - 6), 268435456u);
    EXPECT_EQ(ownCrcFieldBytes(INT_MAX), 268435456u);
    static_assert(ownCrcFieldBytes(INT_MAX) == (size_t{1} << 28), "");
}

// Source fields and destinations against inaccessible pages, for every n up
// to 300 bytes and both field edges, on every path: nothing outside the field
// is read and nothing outside the 2 to 4 destination bytes is written.
TEST(CrcBits, NoAccessOutsideTheBuffers) {
    constexpr size_t kMax = 300;
    crctest::GuardedBytes mem(kMax);
    crctest::GuardedBytes out(8);
    const auto data = crctest::randomBytes(kMax, 14);
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (size_t n = 1; n <= kMax; ++n) {
                for (int bitLen : {static_cast<int>(8 * n), static_cast<int>(8 * n - 5)}) {
                    const uint32_t want = referenceCrc(maskedField(data.data(), 3, bitLen), k.gen);
                    for (uint8_t* p : {mem.atStart(), mem.atEnd(n)}) {
                        std::memcpy(p, data.data(), n);
                        for (int dstOff : {0, 6}) {
                            const size_t bytes = static_cast<size_t>(k.width / 8 + (dstOff != 0 ? 1 : 0));
                            for (uint8_t* d : {out.atStart(), out.atEnd(bytes)}) {
                                std::memset(d, 0, bytes);
                                ASSERT_EQ(k.bitsExported(p, 3, d, dstOff, bitLen), nupStatusOk);
                                uint32_t got = 0;
                                for (size_t i = 0; i < bytes; ++i) got |= static_cast<uint32_t>(d[i]) << (8 * i);
                                ASSERT_EQ(got >> dstOff, want) << k.name << " n " << n << " " << nuptest::modeName(mode);
                            }
                        }
                    }
                }
            }
        }
    }
}

// The longest field there is, bitLen = 2^31 - 1 (2^28 bytes), ending against an
// inaccessible page: n comes out right and both folding paths (with and
// without carry-less multiplication) stay inside. All bytes but the first and
// the last are zero, so the CRC follows from x^k mod G.
TEST(CrcBits, LongestFieldOnTheFoldingPaths) {
    const size_t n = size_t{1} << 28;
    crctest::GuardedBytes mem(n);
    uint8_t* p = mem.atEnd(n);
    p[0] = 0xB5;
    p[n - 1] = 0xFF;
    // (first x^(8(n-1)) + last) x^w mod G, with the field's masks: offset 2
    // keeps 0xB4 of the first byte, bitLen mod 8 = 7 keeps 0x7F of the last.
    for (const CrcKind& k : {kKinds[0], kKinds[3]}) {
        uint32_t want = referenceCrc(std::vector<uint8_t>{0x7F}, k.gen);
        for (int b = 0; b < 8; ++b) {
            if ((0xB4 >> b) & 1) want ^= static_cast<uint32_t>(crctest::xPowModFast(8 * (n - 1) + b + k.width, k.gen));
        }
        for (FeatureMode mode : nuptest::availableModes()) {
            ScopedFeatureMode scoped(mode);
            uint8_t dst[3] = {0, 0, 0};
            ASSERT_EQ(k.bitsExported(p, 2, dst, 0, INT_MAX), nupStatusOk);
            EXPECT_EQ(static_cast<uint32_t>(dst[0] | dst[1] << 8 | (k.width == 24 ? dst[2] << 16 : 0)), want)
                << k.name << " " << nuptest::modeName(mode);
        }
    }
}

}  // namespace
