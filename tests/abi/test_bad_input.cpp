// SPDX-License-Identifier: MIT
// Bad input: every invalid argument of every export on its own, every pair
// of them, and each together with one of every later check, through the
// exported name and the internal checked entry alike. The status must be that
// of the earliest failing check in the documented order (the detectors' count
// limits included), the sentinel-filled outputs must be left as they were, no
// failing call may ask for a processor feature, and a failing detector call
// sees inaccessible pages wherever it could read samples or write output.
// This is the one table of the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exports.h"
#include "feature_control.h"
#include "guarded_buffer.h"
#include "internal_names.h"
#include "nupeq4.h"

namespace {

// One invalid value of an argument: the check that rejects it (its place in
// the order) and the status of that check.
struct Bad {
    const char* label;
    int order;
    NupStatus status;
};

// An argument and its invalid values; choice 0 is its valid value, choice k
// the k-th invalid one.
struct Slot {
    const char* name;
    std::vector<Bad> bad;
};

struct Outcome {
    NupStatus status;
    bool untouched;  // every output still holds its sentinel
};

std::string describe(const std::vector<Slot>& slots, const std::vector<int>& choice) {
    std::string s;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (choice[i] != 0) {
            s += (s.empty() ? "" : " + ") + std::string(slots[i].name) + "=" + slots[i].bad[choice[i] - 1].label;
        }
    }
    return s;
}

// Runs every single invalid value, every pair of invalid values of two
// different arguments, and every invalid value with the first invalid value of
// each argument checked after it, on each of fns. invoke(fn, choice) makes the
// call and checks the outputs.
template <class Fn, class Invoke>
void runTable(const char* exportName, const std::vector<Slot>& slots, std::initializer_list<Fn> fns, Invoke invoke) {
    SCOPED_TRACE(exportName);
    std::vector<int> choice(slots.size(), 0);
    for (const Fn fn : fns) {
        const char* const entry = fn == *fns.begin() ? "exported" : "internal";
        const Outcome valid = invoke(fn, choice);
        EXPECT_EQ(valid.status, nupStatusOk) << exportName << " (" << entry << "): all arguments valid";

        auto check = [&](NupStatus want) {
            nuptest::resetFeatureCalls();
            const Outcome got = invoke(fn, choice);
            EXPECT_EQ(got.status, want) << exportName << " (" << entry << "): " << describe(slots, choice);
            EXPECT_TRUE(got.untouched) << exportName << " (" << entry << "): " << describe(slots, choice)
                                       << " wrote its output";
            EXPECT_EQ(nuptest::featureCalls(), 0) << exportName << " (" << entry << "): " << describe(slots, choice)
                                                  << " asked for a feature";
        };
        for (size_t a = 0; a < slots.size(); ++a) {
            for (size_t va = 1; va <= slots[a].bad.size(); ++va) {
                const Bad& x = slots[a].bad[va - 1];
                choice[a] = static_cast<int>(va);
                check(x.status);
                for (size_t b = a + 1; b < slots.size(); ++b) {
                    for (size_t vb = 1; vb <= slots[b].bad.size(); ++vb) {
                        choice[b] = static_cast<int>(vb);
                        const Bad& y = slots[b].bad[vb - 1];
                        check(x.order <= y.order ? x.status : y.status);
                    }
                    choice[b] = 0;
                }
                // With one fault of every later check.
                for (size_t b = 0; b < slots.size(); ++b) {
                    for (size_t vb = 1; b != a && vb <= slots[b].bad.size(); ++vb) {
                        if (slots[b].bad[vb - 1].order > x.order) {
                            choice[b] = static_cast<int>(vb);
                            break;
                        }
                    }
                }
                check(x.status);
                std::fill(choice.begin(), choice.end(), 0);
            }
        }
    }
}

const std::vector<Bad> kBadLengths = {
    {"0", 0, nupStatusSizeError}, {"-1", 0, nupStatusSizeError}, {"INT_MIN", 0, nupStatusSizeError}};

std::vector<Bad> at(int order, std::vector<Bad> bad) {
    for (Bad& b : bad) b.order = order;
    return bad;
}

constexpr Nup32u kCrcSentinel = 0xA5C3E1F7u;
constexpr Nup8u kByteSentinel = 0xA5;

std::vector<Nup8u> message(size_t n) {
    std::vector<Nup8u> m(n);
    for (size_t i = 0; i < n; ++i) m[i] = static_cast<Nup8u>(i * 37 + 11);
    return m;
}

// ---------------------------------------------------------------------------
// CRCs over bytes: src, crc, len.

TEST(BadInput, ByteCrcs) {
    const std::vector<Slot> slots = {
        {"src", {{"null", 1, nupStatusNullPointer}}},
        {"crc", {{"null", 2, nupStatusNullPointer}}},
        {"len", at(3, kBadLengths)},
    };
    const std::vector<Nup8u> msg = message(40);
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string(nuptest::kCrcExports[i].name) + " bytes";
        runTable(name.c_str(), slots, {nuptest::kCrcExports[i].bytes, nuptest::kCrcInternals[i].bytes},
                 [&](nuptest::ByteCrcFn fn, const std::vector<int>& c) {
            const int lens[] = {40, 0, -1, INT_MIN};
            Nup32u crc = kCrcSentinel;
            const NupStatus st = fn(c[0] ? nullptr : msg.data(), lens[c[2]], c[1] ? nullptr : &crc);
            return Outcome{st, st == nupStatusOk || crc == kCrcSentinel};
        });
    }
}

// ---------------------------------------------------------------------------
// CRCs over bit fields: src, dst, bitLen, then both offsets.

TEST(BadInput, BitFieldCrcs) {
    const std::vector<Bad> badOffsets = {{"-1", 4, nupStatusOffsetError}, {"INT_MIN", 4, nupStatusOffsetError}};
    const std::vector<Slot> slots = {
        {"src", {{"null", 1, nupStatusNullPointer}}},
        {"dst", {{"null", 2, nupStatusNullPointer}}},
        {"bitLen", at(3, kBadLengths)},
        {"srcBitOffset", badOffsets},
        {"dstBitOffset", badOffsets},
    };
    const std::vector<Nup8u> msg = message(40);
    for (int i = 0; i < 4; ++i) {
        const std::string name = std::string(nuptest::kCrcExports[i].name) + " bit field";
        runTable(name.c_str(), slots, {nuptest::kCrcExports[i].bits, nuptest::kCrcInternals[i].bits},
                 [&](nuptest::BitCrcFn fn, const std::vector<int>& c) {
            const int bitLens[] = {301, 0, -1, INT_MIN};
            const int srcOffsets[] = {3, -1, INT_MIN};
            const int dstOffsets[] = {5, -1, INT_MIN};
            Nup8u out[12];
            std::memset(out, kByteSentinel, sizeof out);
            const NupStatus st = fn(c[0] ? nullptr : msg.data(), srcOffsets[c[3]], c[1] ? nullptr : out + 4,
                                    dstOffsets[c[4]], bitLens[c[2]]);
            bool untouched = true;
            for (Nup8u b : out) untouched = untouched && b == kByteSentinel;
            return Outcome{st, st == nupStatusOk || untouched};
        });
    }
}

// ---------------------------------------------------------------------------
// CRC with a caller's generator, and the prepared polynomial.

// Polynomials without an accepted degree (8, 16, 24 or 32 from bits 32..0).
const Nup64u kBadPolys[] = {0x0ull, 0x1ull, 0x7Full, 0x3FFFFull, 0x1FFFFFFFull, 0x200000000ull,
                            0xFFFFFFFE00000000ull};
const char* const kBadPolyLabels[] = {"0", "1", "0x7F (degree 6)", "0x3FFFF (degree 17)",
                                      "0x1FFFFFFF (degree 28)", "bit 33 only", "bits 33-63 only"};

std::vector<Bad> badPolys(int order) {
    std::vector<Bad> v;
    for (const char* l : kBadPolyLabels) v.push_back({l, order, nupStatusPolynomialError});
    return v;
}

TEST(BadInput, GenericCrc) {
    const std::vector<Slot> slots = {
        {"src", {{"null", 1, nupStatusNullPointer}}},
        {"crc", {{"null", 2, nupStatusNullPointer}}},
        {"len", at(3, kBadLengths)},
        {"poly", badPolys(4)},
        {"preparedPoly",
         {{"differs in bit 0", 5, nupStatusContextMismatch}, {"differs in bit 40", 5, nupStatusContextMismatch}}},
    };
    const std::vector<Nup8u> msg = message(40);
    runTable("nupsCRC_8u", slots, {nupsCRC_8u, nuptest::kGenericInternal},
             [&](nuptest::GenericCrcFn fn, const std::vector<int>& c) {
        const int lens[] = {40, 0, -1, INT_MIN};
        const Nup64u poly = c[3] ? kBadPolys[c[3] - 1] : 0x104C11DB7ull;
        const Nup64u prepared[] = {poly, poly ^ 1ull, poly ^ (1ull << 40)};
        Nup32u crc = kCrcSentinel;
        const NupStatus st = fn(c[0] ? nullptr : msg.data(), lens[c[2]], poly, &prepared[c[4]],
                                        0xFFFFFFFFu, c[1] ? nullptr : &crc);
        return Outcome{st, st == nupStatusOk || crc == kCrcSentinel};
    });
}

TEST(BadInput, PreparedPolynomial) {
    const std::vector<Slot> slots = {
        {"preparedPoly", {{"null", 1, nupStatusNullPointer}}},
        {"poly", badPolys(2)},
    };
    runTable("nupsGenCRCOptPoly_8u", slots, {nupsGenCRCOptPoly_8u, nuptest::kPrepareInternal},
             [&](nuptest::PrepareFn fn, const std::vector<int>& c) {
        const Nup64u poly = c[1] ? kBadPolys[c[1] - 1] : 0x11021ull;
        const Nup64u sentinel = 0xA5C3E1F7A5C3E1F7ull;
        Nup64u prepared = sentinel;
        const NupStatus st = fn(poly, c[0] ? nullptr : &prepared);
        return Outcome{st, st == nupStatusOk || prepared == sentinel};
    });
}

// ---------------------------------------------------------------------------
// Detectors: the eight checks of the interface, with the count limits (at
// most 12 symbols, at most 32764 subcarriers, a multiple of four for two
// layers) joining the size checks.

TEST(BadInput, Detectors) {
    // A valid call: 5 symbols of 8 subcarriers, every stream in one buffer.
    constexpr int kSym = 5, kSc = 8;
    constexpr int kStream = 16;                           // samples per channel stream
    constexpr int kAntStride = kStream * 4;               // bytes
    constexpr int kLayerStride = 2 * kAntStride;          // bytes
    constexpr int kSymStride = 2 * kLayerStride;          // bytes
    std::vector<Nup16sc> channel(2 * 12 * kSymStride / 4 + 4096);
    for (size_t i = 0; i < channel.size(); ++i) {
        channel[i] = {static_cast<int16_t>(1000 + i % 97), static_cast<int16_t>(-500 + i % 89)};
    }
    std::vector<Nup16sc> rows(48 * kStream);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = {static_cast<int16_t>(3000 - i % 61), static_cast<int16_t>(i % 53)};
    }
    const Nup16sc* rx[48];
    for (int j = 0; j < 48; ++j) rx[j] = rows.data() + j * kStream;
    constexpr int kGroupStride = 4 * kSc * 4;  // bytes of one output row
    constexpr int kOutLayerStride = 2 * kGroupStride;
    std::vector<Nup16sc> out(2 * kOutLayerStride / 4 + 16);
    const Nup16sc sentinel = {0x5A5A, -0x5A5B};
    const uint32_t floatSentinel = 0x7FC0DEADu;

    // A failing call gets inaccessible pages wherever it could read samples or
    // write output: any access faults.
    const nuptest::NoAccessPage page;
    const Nup16sc* const blocked = page.as<const Nup16sc>();
    const Nup16sc* blockedRx[48];
    for (auto& r : blockedRx) r = blocked;
    const Nup16sc* const tables[2][4][2] = {{{channel.data(), channel.data() + 12 * kSymStride / 4},
                                             {nullptr, channel.data()},
                                             {channel.data(), nullptr},
                                             {nullptr, nullptr}},
                                            {{blocked, blocked}, {nullptr, blocked}, {blocked, nullptr}, {nullptr, nullptr}}};
    // Counts are checked whole: 65537 and 65540 are 1 and 4 in their low 16 bits.
    const std::vector<Bad> badSymbols = {{"0", 6, nupStatusSizeError},       {"-1", 6, nupStatusSizeError},
                                         {"INT_MIN", 6, nupStatusSizeError}, {"13", 6, nupStatusSizeError},
                                         {"65537", 6, nupStatusSizeError},   {"65538", 6, nupStatusSizeError},
                                         {"INT_MAX", 6, nupStatusSizeError}};
    const int symbolValues[] = {kSym, 0, -1, INT_MIN, 13, 65537, 65538, INT_MAX};

    for (const nuptest::Detector& d : nuptest::kDetectors) {
        std::vector<Bad> badSubcarriers = {{"0", 7, nupStatusSizeError},       {"-1", 7, nupStatusSizeError},
                                           {"INT_MIN", 7, nupStatusSizeError}, {"32765", 7, nupStatusSizeError},
                                           {"32768", 7, nupStatusSizeError},   {"65540", 7, nupStatusSizeError},
                                           {"65544", 7, nupStatusSizeError},   {"INT_MAX", 7, nupStatusSizeError}};
        std::vector<int> subcarrierValues = {kSc, 0, -1, INT_MIN, 32765, 32768, 65540, 65544, INT_MAX};
        if (d.twoLayers()) {
            // Not a multiple of four.
            const std::pair<int, const char*> partial[] = {{1, "1"}, {2, "2"}, {3, "3"},   {5, "5"},
                                                           {6, "6"}, {7, "7"}, {13, "13"}, {32763, "32763"}};
            for (const auto& [n, label] : partial) {
                badSubcarriers.push_back({label, 7, nupStatusSizeError});
                subcarrierValues.push_back(n);
            }
        }
        const std::vector<Slot> slots = {
            {"pChannel",
             {{"null", 1, nupStatusNullPointer},
              {"[0] null", 2, nupStatusNullPointer},
              {"[1] null", 3, nupStatusNullPointer},
              {"[0] and [1] null", 2, nupStatusNullPointer}}},
            {"pRx", {{"null", 4, nupStatusNullPointer}}},
            {"pDst", {{"null", 5, nupStatusNullPointer}}},
            {"numSymbols", badSymbols},
            {"numSubcarriers", badSubcarriers},
            {"pLayerResult", {{"null", 8, nupStatusNullPointer}}},
        };
        const std::string name = std::string("nupsMimoMMSE_") + d.name + "_16sc";
        runTable(name.c_str(), slots, {d.exported, nuptest::internalsOf(d).checked},
                 [&](NupMimoDetectorFn fn, const std::vector<int>& c) {
            const bool failing = std::any_of(c.begin(), c.end(), [](int v) { return v != 0; });
            for (Nup16sc& s : out) s = sentinel;
            Nup32f results[2];
            std::memcpy(&results[0], &floatSentinel, 4);
            std::memcpy(&results[1], &floatSentinel, 4);
            const Nup16sc* const* table = c[0] == 1 ? nullptr : tables[failing][c[0] == 0 ? 0 : c[0] - 1];
            const NupStatus st =
                fn(table, kSymStride, kAntStride, kLayerStride, c[1] ? nullptr : failing ? blockedRx : rx, 1 << 20,
                   c[2] ? nullptr : failing ? const_cast<Nup16sc*>(blocked) : out.data(), kOutLayerStride,
                   kGroupStride, symbolValues[c[3]], subcarrierValues[c[4]],
                   reinterpret_cast<void*>(uintptr_t{0xDEAD}), c[5] ? nullptr : results);
            bool untouched = true;
            for (const Nup16sc& s : out) untouched = untouched && s.re == sentinel.re && s.im == sentinel.im;
            for (const Nup32f& r : results) untouched = untouched && std::memcmp(&r, &floatSentinel, 4) == 0;
            return Outcome{st, st == nupStatusOk || untouched};
        });
    }
}

}  // namespace
