// SPDX-License-Identifier: MIT
// CRCs over bytes: constants, every path against the long-division reference,
// path choice and feature query, argument checks, reads kept inside the message.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "crc_test_util.h"
#include "feature_control.h"
#include "frame/own.h"

namespace {

using crctest::kKinds;
using crctest::referenceCrc;
using nuptest::FeatureMode;
using nuptest::ScopedFeatureMode;

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr Nup32u kSentinel = 0xDEADBEEF;

// floor(x^e / gen) over GF(2) for e < 128, by long division.
unsigned __int128 xPowQuotient(unsigned e, uint64_t gen) {
    const unsigned deg = 63u - static_cast<unsigned>(__builtin_clzll(gen));
    unsigned __int128 rem = static_cast<unsigned __int128>(1) << e;
    unsigned __int128 q = 0;
    for (unsigned i = e + 1; i-- > deg;) {
        if (((rem >> i) & 1) != 0) {
            rem ^= static_cast<unsigned __int128>(gen) << (i - deg);
            q |= static_cast<unsigned __int128>(1) << (i - deg);
        }
    }
    return q;
}

// Every constant of the folding path, derived from the generator alone.
TEST(CrcConstants, FollowFromTheGenerator) {
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const CrcDef& c = *k.def;
        const unsigned w = static_cast<unsigned>(k.width);
        auto top = [&](unsigned e) { return crctest::xPowMod(e, k.gen) << (32 - w); };
        EXPECT_EQ(c.width, k.width);
        EXPECT_EQ(c.gen, k.gen);
        EXPECT_EQ(c.fold[0][0], top(96 + w)) << "K1";
        EXPECT_EQ(c.fold[0][1], top(160 + w)) << "K2";
        EXPECT_EQ(c.reduce[0], top(64 + w)) << "K3";
        EXPECT_EQ(c.reduce[1], top(32 + w)) << "K4";
        EXPECT_EQ(c.barrett[0], crctest::polyQuotient(uint64_t{1} << (32 + w), k.gen)) << "mu";
        EXPECT_EQ(c.barrett[1], k.gen << (32 - w)) << "G'";
        // The one-step Barrett quotient for 96-bit values has degree 64; its x^64 term is implied.
        const unsigned __int128 mu96 = xPowQuotient(64 + w, k.gen);
        EXPECT_EQ(static_cast<uint64_t>(mu96 >> 64), 1u) << "mu96 degree";
        EXPECT_EQ(c.barrett96[0], static_cast<uint64_t>(mu96)) << "mu96";
        EXPECT_EQ(c.barrett96[1], k.gen << (32 - w)) << "G' beside mu96";
        EXPECT_EQ(static_cast<uint64_t>(xPowQuotient(32 + w, k.gen)), c.barrett[0]) << "the two quotient derivations agree";
        for (unsigned j = 0; j < kCrcMaxLanes; ++j) {
            const unsigned dist = 128 * (j + 1);
            EXPECT_EQ(c.fold[j][0], top(dist - 32 + w)) << "lane constant x^" << dist;
            EXPECT_EQ(c.fold[j][1], top(dist + 32 + w)) << "lane constant x^" << dist + 64;
            EXPECT_EQ(c.fold96.k[j][0], top(dist + w)) << "constant to 96 bits x^" << dist + 32;
            EXPECT_EQ(c.fold96.k[j][1], top(dist + 64 + w)) << "constant to 96 bits x^" << dist + 96;
        }
        for (unsigned n = 8; n <= 16; ++n) {
            EXPECT_EQ(c.shortHigh.k[n - 8], top(8 * n - 64 + w)) << "short value of " << n << " bytes, x^" << 8 * n - 32;
        }
        EXPECT_EQ(c.shortHigh.k[8], c.reduce[0]) << "16 bytes: K3";
        // The short engine's planes in lane order: two little-endian words, so
        // lane i holds byte 7 - i of the value below lane 8 and byte 23 - i above.
        for (unsigned j = 0; j < 128; ++j) {
            const unsigned byte = j / 8;
            const unsigned lane = byte < 8 ? 7 - byte : 23 - byte;
            const uint64_t cj = crctest::xPowMod(j + w, k.gen);
            for (unsigned b = 0; b < 3; ++b) {
                const unsigned want = b < w / 8 ? static_cast<unsigned>((cj >> (8 * b)) & 0xFF) : 0u;
                EXPECT_EQ(c.lanePlanes.m[j % 8][b][lane], want) << "bit " << j << ", byte " << b;
            }
        }
        EXPECT_EQ(crcGenTop(c), static_cast<Nup32u>(k.gen << (32 - w)));
        EXPECT_EQ(c.genTop, crcGenTop(c));
        EXPECT_EQ(c.topShift, 32 - k.width);
    }
    // The sparse multiple of the path without carry-less multiplication:
    // Z = x^D + x^e... + 1 is 0 modulo G, with every e at most D - 128.
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const CrcSparseMultiple& z = k.def->sparse;
        ASSERT_GE(z.terms, 1);
        ASSERT_LE(z.terms, 4);
        uint64_t sum = crctest::xPowModFast(static_cast<uint64_t>(z.degree), k.gen) ^ 1u;
        for (int j = 0; j < z.terms; ++j) {
            EXPECT_GE(z.e[j], 1);
            EXPECT_LE(z.e[j], z.degree - 128);
            sum ^= crctest::xPowModFast(static_cast<uint64_t>(z.e[j]), k.gen);
        }
        EXPECT_EQ(sum, 0u) << "Z mod G";
        EXPECT_LE(z.degree, 256);
    }
    // The published table, as a second check of the derivation itself.
    EXPECT_EQ(kCrc16.fold[0][0], 0xB3650000u);
    EXPECT_EQ(kCrc24a.fold[0][1], 0x2C8C9D00u);
    EXPECT_EQ(kCrc24b.reduce[0], 0x09000200u);
    EXPECT_EQ(kCrc24c.reduce[1], 0x74809300u);
    EXPECT_EQ(kCrc16.barrett[0], 0x111323677u);
    EXPECT_EQ(kCrc24c.barrett[0], 0x1C52CDCADu);
}

TEST(CrcReference, KnownValues) {
    for (const auto& k : kKinds) {
        EXPECT_EQ(referenceCrc(kDigits, sizeof kDigits, k.gen), k.check) << k.name;
    }
    const uint8_t b80 = 0x80;
    EXPECT_EQ(referenceCrc(&b80, 1, 0x11023), 0x9098u);
}

// The check values through every entry: exported and internal names, every mode.
TEST(CrcBytes, CheckValuesOnEveryEntry) {
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (auto fn : {k.bytesExported, k.bytesInternal}) {
                Nup32u crc = kSentinel;
                ASSERT_EQ(fn(kDigits, sizeof kDigits, &crc), nupStatusOk);
                EXPECT_EQ(crc, k.check) << k.name << " " << nuptest::modeName(mode);
            }
        }
        const uint8_t b80 = 0x80;
        Nup32u crc = 0;
        ASSERT_EQ(nupsCRC16_8u(&b80, 1, &crc), nupStatusOk);
        EXPECT_EQ(crc, 0x9098u);
    }
}

// Every internal path and both exports in every mode, for every length up to
// 600 and some long ones, on random, all-zero and all-one messages.
TEST(CrcBytes, EveryPathMatchesLongDivision) {
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 600; ++n) lengths.push_back(n);
    for (size_t n : {1056u, 4097u, 8448u, 65537u}) lengths.push_back(n);
    const auto paths = crctest::internalPaths();
    const auto modes = nuptest::availableModes();
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        for (size_t n : lengths) {
            SCOPED_TRACE(n);
            const auto random = crctest::randomBytes(n, static_cast<uint32_t>(n * 7 + k.width));
            const std::vector<uint8_t> ones(n, 0xFF);
            const std::vector<uint8_t> zeros(n, 0x00);
            for (const auto* msg : {&random, &ones, &zeros}) {
                const Nup32u want = msg == &zeros ? 0 : referenceCrc(*msg, k.gen);
                for (const auto& p : paths) {
                    if (p.takes(n)) {
                        ASSERT_EQ(p.fn(*k.def, msg->data(), n, 0xFF, 0xFF), want) << p.name;
                    }
                }
                for (FeatureMode mode : modes) {
                    ScopedFeatureMode scoped(mode);
                    for (auto fn : {k.bytesExported, k.bytesInternal}) {
                        Nup32u crc = kSentinel;
                        ASSERT_EQ(fn(msg->data(), static_cast<int>(n), &crc), nupStatusOk);
                        ASSERT_EQ(crc, want) << nuptest::modeName(mode);
                    }
                }
            }
        }
    }
}

// Appending the CRC, most significant byte first, gives a message whose CRC is 0.
TEST(CrcBytes, MessageWithItsCrcGivesZero) {
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (size_t n : {1u, 13u, 14u, 15u, 16u, 29u, 64u, 200u, 1053u}) {
                auto msg = crctest::randomBytes(n, static_cast<uint32_t>(n));
                Nup32u crc = 0;
                ASSERT_EQ(k.bytesExported(msg.data(), static_cast<int>(n), &crc), nupStatusOk);
                for (int s = k.width - 8; s >= 0; s -= 8) msg.push_back(static_cast<uint8_t>(crc >> s));
                ASSERT_EQ(k.bytesExported(msg.data(), static_cast<int>(msg.size()), &crc), nupStatusOk);
                EXPECT_EQ(crc, 0u) << k.name << " " << n << " " << nuptest::modeName(mode);
            }
        }
    }
}

// The query is asked with exactly 0x800, once per call, and only above 16 bytes
// (both paths give the same results, so only the count shows this).
TEST(CrcBytes, FeatureQueryOnlyAboveSixteenBytes) {
    const auto msg = crctest::randomBytes(64, 3);
    for (FeatureMode mode : nuptest::availableModes()) {
        ScopedFeatureMode scoped(mode);
        for (const auto& k : kKinds) {
            for (auto fn : {k.bytesExported, k.bytesInternal}) {
                for (int n : {1, 9, 16, 17, 31, 32, 33, 64}) {
                    nuptest::resetFeatureCalls();
                    Nup32u crc = 0;
                    ASSERT_EQ(fn(msg.data(), n, &crc), nupStatusOk);
                    EXPECT_EQ(nuptest::featureCalls(), n > 16 ? 1 : 0) << k.name << " len " << n;
                    if (n > 16) {
                        EXPECT_EQ(nuptest::lastFeatureMask(), 0x800u);
                    }
                }
            }
        }
    }
}

// Messages placed right after and right before an inaccessible page: no path
// reads a byte outside the message (a stray read faults).
TEST(CrcBytes, NoReadOutsideTheMessage) {
    constexpr size_t kMax = 1100;
    crctest::GuardedBytes mem(kMax);
    const auto paths = crctest::internalPaths();
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {size_t{511}, size_t{512}, size_t{513}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{1056}, kMax}) lengths.push_back(n);
    const auto data = crctest::randomBytes(kMax, 11);
    for (const auto& k : kKinds) {
        for (size_t n : lengths) {
            const Nup32u want = referenceCrc(data.data(), n, k.gen);
            for (uint8_t* p : {mem.atStart(), mem.atEnd(n)}) {
                std::memcpy(p, data.data(), n);
                for (const auto& path : paths) {
                    if (path.takes(n)) {
                        ASSERT_EQ(path.fn(*k.def, p, n, 0xFF, 0xFF), want) << k.name << " " << path.name << " " << n;
                    }
                }
                for (FeatureMode mode : nuptest::availableModes()) {
                    ScopedFeatureMode scoped(mode);
                    Nup32u crc = 0;
                    ASSERT_EQ(k.bytesExported(p, static_cast<int>(n), &crc), nupStatusOk);
                    ASSERT_EQ(crc, want) << k.name << " " << n;
                }
            }
        }
    }
}

// The reduction alone, on 128-bit values, including the extremes.
TEST(CrcReduce, MatchesLongDivisionOfTheValue) {
    if (!nuptest::realHasClmul()) GTEST_SKIP() << "no carry-less multiplication";
    const auto rnd = crctest::randomBytes(16 * 64, 5);
    for (const auto& k : kKinds) {
        for (int i = 0; i < 66; ++i) {
            uint8_t be[16];
            for (int j = 0; j < 16; ++j) be[j] = i < 64 ? rnd[16 * i + j] : (i == 64 ? 0xFF : (j == 15 ? 1 : 0));
            Nup64u hi = 0;
            Nup64u lo = 0;
            for (int j = 0; j < 8; ++j) hi = (hi << 8) | be[j];
            for (int j = 8; j < 16; ++j) lo = (lo << 8) | be[j];
            EXPECT_EQ(ownCrcReduce128(*k.def, hi, lo), referenceCrc(be, 16, k.gen)) << k.name << " " << i;
        }
    }
}

}  // namespace
