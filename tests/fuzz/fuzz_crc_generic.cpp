// SPDX-License-Identifier: MIT
// The CRC with a caller's generator and the prepared polynomial. Input: how
// the polynomial is formed (a valid degree with random lower and upper bits,
// a catalogue generator, anything at all, or a wrong degree), the
// polynomial's bits, the initial value, the prepared polynomial (none, equal
// or differing), a byte that may spoil arguments, then the message. The CRC
// is checked against long division, with the initial value's bits at and
// above the degree moved up by the message's length in bits as the
// algorithm lets them travel.
#include <climits>

#include "crc/crc_paths.h"
#include "feature_control.h"
#include "frame/own.h"
#include "fuzz_support.h"

namespace {

using nupfuzz::Flush;

// Degree from bits 32 down to 0, or -1 without any.
int degreeOf(uint64_t poly) {
    for (int d = 32; d >= 0; --d) {
        if ((poly >> d) & 1u) return d;
    }
    return -1;
}

bool acceptedDegree(int d) { return d == 8 || d == 16 || d == 24 || d == 32; }

const uint64_t kCatalogue[] = {0x107, 0x11021, 0x18005, 0x11023, 0x1864CFB, 0x1800063, 0x1B2B117, 0x104C11DB7ull,
                               0x11EDC6F41ull, 0x1000000AFull};

// The fixed-generator exports, for generators they share with the generic CRC.
struct Fixed {
    uint64_t gen;
    NupStatus (*fn)(const Nup8u*, int, Nup32u*);
};
const Fixed kFixed[] = {{0x11023, ownsCRC16_8u}, {0x1864CFB, ownsCRC24a_8u}, {0x1800063, ownsCRC24b_8u},
                        {0x1B2B117, ownsCRC24c_8u}};

constexpr Nup32u kSentinel = 0xA5C3E1F7u;
constexpr Nup64u kSentinel64 = 0xA5C3E1F7A5C3E1F7ull;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nupfuzz::Input in(data, size);
    const uint8_t how = in.u8();
    const uint64_t bits = in.u64();
    uint64_t poly = 0;
    switch (how & 7) {
        case 0: case 1: case 2: case 3: {  // degree 8, 16, 24 or 32, anything below and above
            const int d = 8 * ((how & 3) + 1);
            const uint64_t below = (1ull << d) - 1;
            poly = (bits & below) | (1ull << d) | ((how & 8) ? bits & ~((1ull << 33) - 1) : 0);
            break;
        }
        case 4: poly = kCatalogue[bits % (sizeof kCatalogue / sizeof kCatalogue[0])]; break;
        case 5: poly = bits; break;
        default: {  // a degree that is refused
            const int d = static_cast<int>(bits % 33);
            poly = acceptedDegree(d) ? 0 : (bits >> 6 & ((1ull << d) - 1)) | (1ull << d);
            if (how & 8) poly |= bits << 33;
            break;
        }
    }
    uint32_t init = in.u32();
    const int d = degreeOf(poly);
    if ((how & 0x30) == 0 && d > 0 && d < 32) init &= (1u << d) - 1;  // mostly a plain d-bit CRC
    const uint8_t prep = in.u8();
    const uint8_t spoil = in.u8();
    size_t n = 0;
    const uint8_t* msg = in.rest(&n);
    nupfuzz::Arena arena;

    // The prepared polynomial: none, equal, or differing in one bit.
    const Nup64u prepared = (prep & 3) == 3 ? poly ^ (1ull << (prep >> 2)) : poly;
    const Nup64u* preparedPtr =
        (prep & 3) == 0 ? nullptr : reinterpret_cast<const Nup64u*>(arena.readOnlyCopy(&prepared, 8, Flush::End));

    // nupsGenCRCOptPoly_8u first: refused degree or null target, and nothing written.
    {
        const bool nullOut = (spoil & 0x0F) == 0x0F;
        const NupStatus want = nullOut ? nupStatusNullPointer
                               : acceptedDegree(d) ? nupStatusOk
                                                   : nupStatusPolynomialError;
        Nup64u* out = nullptr;
        if (!nullOut) {
            out = want == nupStatusOk
                      ? reinterpret_cast<Nup64u*>(arena.buffer(8, Flush::End))
                      : const_cast<Nup64u*>(reinterpret_cast<const Nup64u*>(
                            arena.readOnlyCopy(&kSentinel64, 8, Flush::End)));
            if (want == nupStatusOk) *out = kSentinel64;
        }
        const NupStatus st = ownsGenCRCOptPoly_8u(poly, out);
        FUZZ_CHECK(st == want, "GenCRCOptPoly poly 0x%llx: status %d, want %d", static_cast<unsigned long long>(poly),
                   st, want);
        FUZZ_CHECK(want != nupStatusOk || *out == poly, "GenCRCOptPoly stored 0x%llx for 0x%llx",
                   static_cast<unsigned long long>(*out), static_cast<unsigned long long>(poly));
    }

    // nupsCRC_8u: the checks in order.
    const bool nullSrc = (spoil & 0x71) == 0x71;
    const bool nullCrc = (spoil & 0x72) == 0x72;
    const bool badLen = (spoil & 0x74) == 0x74 || n == 0;
    const int len = badLen ? ((spoil & 0x80) ? INT_MIN + static_cast<int>(n) : -static_cast<int>(n)) : static_cast<int>(n);
    NupStatus want = nupStatusOk;
    if (nullSrc || nullCrc) {
        want = nupStatusNullPointer;
    } else if (len <= 0) {
        want = nupStatusSizeError;
    } else if (!acceptedDegree(d)) {
        want = nupStatusPolynomialError;
    } else if (preparedPtr != nullptr && prepared != poly) {
        want = nupStatusContextMismatch;
    }
    if (want != nupStatusOk) {
        const Nup8u* s = nullSrc ? nullptr : static_cast<const Nup8u*>(nupfuzz::noAccess());
        Nup32u* crc = nullCrc ? nullptr
                              : const_cast<Nup32u*>(reinterpret_cast<const Nup32u*>(
                                    arena.readOnlyCopy(&kSentinel, 4, Flush::End)));
        const NupStatus st = ownsCRC_8u(s, len, poly, preparedPtr, init, crc);
        FUZZ_CHECK(st == want, "CRC_8u poly 0x%llx len %d prepared %d: status %d, want %d",
                   static_cast<unsigned long long>(poly), len, prep & 3, st, want);
        return 0;
    }

    // The d-bit CRC of the message with init's low d bits as the start, plus
    // init's bits from d upward moved up 8n places within the 32-bit result.
    const uint64_t gen = poly & ((1ull << (d + 1)) - 1);
    const uint32_t lowInit = d == 32 ? init : init & ((1u << d) - 1);
    const uint32_t highInit = init ^ lowInit;
    const uint32_t travelled = 8 * n < 32 ? highInit << (8 * n) : 0;
    const uint32_t expect = nupfuzz::crcLongDivision(msg, n, gen, d, lowInit) ^ travelled;

    for (Flush flush : {Flush::End, Flush::Start}) {
        const Nup8u* p = arena.readOnlyCopy(msg, n, flush);
        Nup32u* crc = reinterpret_cast<Nup32u*>(arena.buffer(4, flush));
        *crc = kSentinel;
        nuptest::resetFeatureCalls();
        const NupStatus st = ownsCRC_8u(p, len, poly, preparedPtr, init, crc);
        FUZZ_CHECK(nuptest::featureCalls() == 0, "the generic CRC asked for a processor feature");
        FUZZ_CHECK(st == nupStatusOk && *crc == expect, "CRC_8u poly 0x%llx init 0x%x len %d: status %d crc 0x%x, want 0x%x",
                   static_cast<unsigned long long>(poly), init, len, st, *crc, expect);
        // The 16-byte engine at every length, also below the export's threshold.
        const Nup32u engine = ownCrcNoClmulGeneric(lowInit, p, n, poly, d);
        FUZZ_CHECK((engine ^ travelled) == expect, "16-byte engine poly 0x%llx init 0x%x len %zu: 0x%x, want 0x%x",
                   static_cast<unsigned long long>(poly), lowInit, n, engine, expect ^ travelled);
        if (init == 0) {
            for (const Fixed& f : kFixed) {
                if (f.gen == gen) {
                    Nup32u fixed = kSentinel;
                    FUZZ_CHECK(f.fn(p, len, &fixed) == nupStatusOk && fixed == *crc,
                               "CRC_8u 0x%x and the fixed export 0x%x differ for 0x%llx", *crc, fixed,
                               static_cast<unsigned long long>(gen));
                }
            }
        }
    }
    return 0;
}
