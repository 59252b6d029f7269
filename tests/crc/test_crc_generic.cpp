// SPDX-License-Identifier: MIT
// CRC with a caller's generator: catalogue values, the degree rule, the
// initial value's stray bits, the prepared polynomial, and no
// feature query.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "crc_test_util.h"
#include "feature_control.h"
#include "frame/own.h"

namespace {

using GenericFn = NupStatus (*)(const Nup8u*, int, Nup64u, const Nup64u*, Nup32u, Nup32u*);
using PrepareFn = NupStatus (*)(Nup64u, Nup64u*);
const GenericFn kGeneric[] = {nupsCRC_8u, ownsCRC_8u};
const PrepareFn kPrepare[] = {nupsGenCRCOptPoly_8u, ownsGenCRCOptPoly_8u};

const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr Nup32u kSentinel = 0xDEADBEEF;

// The register as described: bit d-1 noted, shift, conditional XOR of the
// generator's low 32 bits; init taken as it is.
uint32_t stepwise(const uint8_t* m, size_t n, uint64_t poly, int d, uint32_t init) {
    uint32_t r = init;
    for (size_t i = 0; i < n; ++i) {
        r ^= static_cast<uint32_t>(m[i]) << (d - 8);
        for (int s = 0; s < 8; ++s) {
            const bool top = ((r >> (d - 1)) & 1) != 0;
            r <<= 1;
            if (top) r ^= static_cast<uint32_t>(poly);
        }
    }
    return r;
}

TEST(CrcGeneric, CatalogueValues) {
    struct Case {
        const char* name;
        Nup64u poly;
        Nup32u init;
        Nup32u check;
    };
    const Case cases[] = {
        {"CRC-16/XMODEM", 0x11021, 0, 0x31C3},
        {"CRC-16/IBM-3740", 0x11021, 0xFFFF, 0x29B1},
        {"CRC-16/UMTS", 0x18005, 0, 0xFEE8},
        {"CRC-16/CMS", 0x18005, 0xFFFF, 0xAEE7},
        {"CRC-32/MPEG-2", 0x104C11DB7, 0xFFFFFFFF, 0x0376E6E7},
        {"CRC-24/OPENPGP", 0x1864CFB, 0xB704CE, 0x21CF02},
        {"CRC-8/SMBUS", 0x107, 0, 0xF4},
        {"CRC16 0x11023", 0x11023, 0, 0x9867},
        {"CRC24a", 0x1864CFB, 0, 0xCDE703},
        {"CRC24b", 0x1800063, 0, 0x23EF52},
        {"CRC24c", 0x1B2B117, 0, 0xF48279},
    };
    for (auto fn : kGeneric) {
        for (const auto& c : cases) {
            Nup32u crc = kSentinel;
            ASSERT_EQ(fn(kDigits, sizeof kDigits, c.poly, nullptr, c.init, &crc), nupStatusOk) << c.name;
            EXPECT_EQ(crc, c.check) << c.name;
        }
    }
}

// With init 0 the fixed generators give the fixed CRCs, on any message.
TEST(CrcGeneric, EqualsTheFixedCrcs) {
    for (const auto& k : crctest::kKinds) {
        for (size_t n : {1u, 16u, 17u, 100u, 1000u}) {
            const auto msg = crctest::randomBytes(n, static_cast<uint32_t>(n));
            Nup32u crc = kSentinel;
            ASSERT_EQ(nupsCRC_8u(msg.data(), static_cast<int>(n), k.gen, nullptr, 0, &crc), nupStatusOk);
            EXPECT_EQ(crc, crctest::referenceCrc(msg, k.gen)) << k.name << " " << n;
        }
    }
}

// Random generators of every degree, random 32-bit initial values (bits at and
// above the degree included), against the step-by-step register.
TEST(CrcGeneric, InitialValueBitsTravelUp) {
    Nup32u crc = 0;
    const uint8_t zero = 0;
    ASSERT_EQ(nupsCRC_8u(&zero, 1, 0x107, nullptr, 0x100, &crc), nupStatusOk);
    EXPECT_EQ(crc, 0x10000u);

    std::mt19937_64 rng(17);
    const auto msg = crctest::randomBytes(300, 18);
    for (int d : {8, 16, 24, 32}) {
        for (int trial = 0; trial < 20; ++trial) {
            const Nup64u poly = (rng() << 33) | (Nup64u{1} << d) | (rng() & ((Nup64u{1} << d) - 1));
            const auto init = static_cast<Nup32u>(rng());
            for (size_t n : {1u, 2u, 3u, 4u, 5u, 17u, 47u, 48u, 49u, 50u, 51u, 63u, 64u, 65u, 299u, 300u}) {
                for (auto fn : kGeneric) {
                    ASSERT_EQ(fn(msg.data(), static_cast<int>(n), poly, nullptr, init, &crc), nupStatusOk);
                    ASSERT_EQ(crc, stepwise(msg.data(), n, poly, d, init))
                        << "d " << d << " poly " << std::hex << poly << " init " << init << std::dec << " n " << n;
                }
            }
        }
    }
}

// The 16-byte engine alone, for every length from 1 (the export takes it
// only from its threshold on) and every head length, with random generators
// and registers of every degree, the extremes included: against the step-by-step
// register.
TEST(CrcGeneric, EngineMatchesTheRegisterAtEveryLength) {
    std::mt19937_64 rng(23);
    const auto random = crctest::randomBytes(1100, 24);
    const std::vector<uint8_t> ones(1100, 0xFF);
    for (int d : {8, 16, 24, 32}) {
        const Nup64u top = Nup64u{1} << d;
        const Nup64u gens[] = {top | 1, top | (top - 1), top | (rng() & (top - 1)) | 1, top | (rng() & (top - 1))};
        for (Nup64u poly : gens) {
            const Nup32u mask = static_cast<Nup32u>(top - 1);
            for (Nup32u init : {Nup32u{0}, mask, static_cast<Nup32u>(rng()) & mask}) {
                for (const auto* msg : {&random, &ones}) {
                    for (size_t n = 1; n <= 1100; n += n < 160 ? 1 : 47) {
                        ASSERT_EQ(ownCrcNoClmulGeneric(init, msg->data(), n, poly, d),
                                  stepwise(msg->data(), n, poly, d, init))
                            << "d " << d << " poly " << std::hex << poly << " init " << init << std::dec << " n " << n;
                    }
                }
            }
        }
    }
}

// Messages against inaccessible pages, every length to 300 and both ends:
// neither path of the generic CRC reads outside the message.
TEST(CrcGeneric, NoReadOutsideTheMessage) {
    constexpr size_t kMax = 300;
    crctest::GuardedBytes mem(kMax);
    const auto data = crctest::randomBytes(kMax, 25);
    for (int d : {8, 32}) {
        const Nup64u poly = d == 8 ? 0x107 : 0x104C11DB7;
        for (size_t n = 1; n <= kMax; ++n) {
            const uint32_t want = stepwise(data.data(), n, poly, d, 0x5A);
            for (uint8_t* p : {mem.atStart(), mem.atEnd(n)}) {
                std::memcpy(p, data.data(), n);
                Nup32u crc = 0;
                ASSERT_EQ(nupsCRC_8u(p, static_cast<int>(n), poly, nullptr, 0x5A, &crc), nupStatusOk);
                ASSERT_EQ(crc, want) << "d " << d << " n " << n;
                ASSERT_EQ(ownCrcNoClmulGeneric(0x5A, p, n, poly, d), want) << "engine d " << d << " n " << n;
            }
        }
    }
}

// The degree is the highest set bit among bits 32..0; only 8, 16, 24, 32 pass.
TEST(CrcGeneric, DegreeRule) {
    struct Case {
        Nup64u poly;
        bool ok;
    };
    const Case cases[] = {
        {0, false},
        {1, false},
        {0xFF, false},                    // degree 7
        {0x107, true},
        {0x100, true},
        {0x1FFFF, true},
        {0x3FFFF, false},                 // degree 17
        {0x1000000, true},
        {0x2000000, false},               // degree 25
        {0xFFFFFFFF, false},              // degree 31
        {0x100000000, true},
        {0xFFFFFFFFFFFFFFFF, true},       // bit 32 set: degree 32
        {Nup64u{1} << 33, false},         // nothing among bits 0..32
        {0xFFFFFFFE00000000, false},
        {(Nup64u{0xABCD} << 33) | 0x11021, true},
    };
    const auto msg = crctest::randomBytes(20, 1);
    for (const auto& c : cases) {
        const NupStatus want = c.ok ? nupStatusOk : nupStatusPolynomialError;
        for (auto prep : kPrepare) {
            Nup64u prepared = kSentinel;
            EXPECT_EQ(prep(c.poly, &prepared), want) << std::hex << c.poly;
            EXPECT_EQ(prepared, c.ok ? c.poly : Nup64u{kSentinel});
        }
        for (auto fn : kGeneric) {
            Nup32u crc = kSentinel;
            EXPECT_EQ(fn(msg.data(), 20, c.poly, nullptr, 0, &crc), want) << std::hex << c.poly;
            if (!c.ok) {
                EXPECT_EQ(crc, kSentinel);
            }
        }
    }
}

TEST(CrcGeneric, PreparedPolynomial) {
    for (auto prep : kPrepare) {
        for (auto fn : kGeneric) {
            Nup64u prepared = 0;
            ASSERT_EQ(prep(0x104C11DB7, &prepared), nupStatusOk);
            EXPECT_EQ(prepared, 0x104C11DB7u);
            Nup32u crc = kSentinel;
            EXPECT_EQ(fn(kDigits, 9, 0x104C11DB7, &prepared, 0xFFFFFFFF, &crc), nupStatusOk);
            EXPECT_EQ(crc, 0x0376E6E7u);

            crc = kSentinel;
            EXPECT_EQ(fn(kDigits, 9, 0x11021, &prepared, 0, &crc), nupStatusContextMismatch);
            EXPECT_EQ(crc, kSentinel);
            // Only bits 33..63 differ: same degree, still a mismatch.
            EXPECT_EQ(fn(kDigits, 9, 0x104C11DB7 | (Nup64u{1} << 40), &prepared, 0, &crc), nupStatusContextMismatch);
            const Nup64u high = 0x104C11DB7 | (Nup64u{1} << 63);
            EXPECT_EQ(fn(kDigits, 9, 0x104C11DB7, &high, 0, &crc), nupStatusContextMismatch);
            EXPECT_EQ(crc, kSentinel);
            // A bad degree is found before the comparison.
            EXPECT_EQ(fn(kDigits, 9, 0x3FFFF, &prepared, 0, &crc), nupStatusPolynomialError);
            // A prepared polynomial with high bits is used as it was made.
            ASSERT_EQ(prep(high, &prepared), nupStatusOk);
            EXPECT_EQ(prepared, high);
            EXPECT_EQ(fn(kDigits, 9, high, &prepared, 0xFFFFFFFF, &crc), nupStatusOk);
            EXPECT_EQ(crc, 0x0376E6E7u);
        }
    }
}

TEST(CrcGeneric, NeverAsksForAFeature) {
    const auto msg = crctest::randomBytes(4097, 3);
    for (nuptest::FeatureMode mode : nuptest::availableModes()) {
        nuptest::ScopedFeatureMode scoped(mode);
        nuptest::resetFeatureCalls();
        for (auto fn : kGeneric) {
            for (int n : {1, 16, 17, 64, 4097}) {
                Nup32u crc = 0;
                ASSERT_EQ(fn(msg.data(), n, 0x1864CFB, nullptr, 0, &crc), nupStatusOk);
                EXPECT_EQ(crc, crctest::referenceCrc(msg.data(), static_cast<size_t>(n), 0x1864CFB));
            }
            Nup32u crc = 0;
            EXPECT_EQ(fn(msg.data(), 0, 0x1864CFB, nullptr, 0, &crc), nupStatusSizeError);
        }
        Nup64u prepared = 0;
        EXPECT_EQ(nupsGenCRCOptPoly_8u(0x107, &prepared), nupStatusOk);
        EXPECT_EQ(nuptest::featureCalls(), 0);
    }
}

}  // namespace
