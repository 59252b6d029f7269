// SPDX-License-Identifier: MIT
// The four fixed-generator CRCs over bytes. Input: one byte choosing the CRC,
// one byte that may spoil arguments, then the message. Every path (the
// export on each feature answer, the bit-serial path, the folding path with
// one, four and eight lanes, the short path) must give the long-division
// CRC, reading nothing outside the message; a spoiled call must give the
// status of its first failing check and write nothing.
#include <climits>

#include "crc/crc_variants.h"
#include "feature_control.h"
#include "frame/own.h"
#include "fuzz_support.h"

namespace {

using nupfuzz::Flush;
using ByteCrc = NupStatus (*)(const Nup8u*, int, Nup32u*);

struct Fixed {
    const char* name;
    ByteCrc fn;
    const CrcDef* def;
    uint64_t gen;
    int width;
};
// Generators as the CRC definitions give them, not taken from the library.
const Fixed kFixed[4] = {{"CRC16", ownsCRC16_8u, &kCrc16, 0x11023, 16},
                         {"CRC24a", ownsCRC24a_8u, &kCrc24a, 0x1864CFB, 24},
                         {"CRC24b", ownsCRC24b_8u, &kCrc24b, 0x1800063, 24},
                         {"CRC24c", ownsCRC24c_8u, &kCrc24c, 0x1B2B117, 24}};

constexpr Nup32u kSentinel = 0xA5C3E1F7u;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nupfuzz::Input in(data, size);
    const Fixed& c = kFixed[in.u8() & 3];
    const uint8_t spoil = in.u8();
    size_t n = 0;
    const uint8_t* msg = in.rest(&n);
    nupfuzz::Arena arena;
    const std::vector<nuptest::FeatureMode> modes = nuptest::availableModes();
    const bool clmul = modes.size() > 1;

    // Spoiled arguments: about one input in eight.
    const bool nullSrc = (spoil & 0x71) == 0x71;
    const bool nullCrc = (spoil & 0x72) == 0x72;
    const bool badLen = (spoil & 0x74) == 0x74 || n == 0;
    if (nullSrc || nullCrc || badLen) {
        const int lens[4] = {0, -1, -static_cast<int>(n) - 1, INT_MIN};
        const int len = badLen ? lens[spoil >> 7 | ((spoil & 8) >> 2)] : static_cast<int>(n);
        const NupStatus want = nullSrc || nullCrc ? nupStatusNullPointer : nupStatusSizeError;
        // Nothing may be read from the message or written to the result.
        const Nup8u* src = nullSrc ? nullptr : static_cast<const Nup8u*>(nupfuzz::noAccess());
        const Nup32u* word = reinterpret_cast<const Nup32u*>(arena.readOnlyCopy(&kSentinel, 4, Flush::End));
        Nup32u* crc = nullCrc ? nullptr : const_cast<Nup32u*>(word);
        for (nuptest::FeatureMode mode : modes) {
            nuptest::ScopedFeatureMode scoped(mode);
            const NupStatus st = c.fn(src, len, crc);
            FUZZ_CHECK(st == want, "%s len %d null src %d null crc %d: status %d, want %d", c.name, len, nullSrc,
                       nullCrc, st, want);
        }
        return 0;
    }

    const Nup32u want = nupfuzz::crcLongDivision(msg, n, c.gen, c.width);
    for (Flush flush : {Flush::End, Flush::Start}) {
        const Nup8u* p = arena.readOnlyCopy(msg, n, flush);
        for (nuptest::FeatureMode mode : modes) {
            nuptest::ScopedFeatureMode scoped(mode);
            nuptest::resetFeatureCalls();
            Nup32u crc = kSentinel;
            const NupStatus st = c.fn(p, static_cast<int>(n), &crc);
            FUZZ_CHECK(st == nupStatusOk && crc == want, "%s export (%s) len %zu: status %d crc 0x%x, want 0x%x",
                       c.name, nuptest::modeName(mode).c_str(), n, st, crc, want);
            // Asked once, and only when the folding path could pay.
            FUZZ_CHECK(nuptest::featureCalls() == (n > 16 ? 1 : 0), "%s len %zu asked %ld times", c.name, n,
                       nuptest::featureCalls());
        }
        const Nup32u serial = ownCrcBitSerial(*c.def, p, n, 0xFF, 0xFF);
        FUZZ_CHECK(serial == want, "%s bit-serial len %zu: 0x%x, want 0x%x", c.name, n, serial, want);
        // The engines without carry-less multiplication run everywhere.
        const Nup32u nocl = n > 16 ? ownCrcNoClmulFold(*c.def, p, n, 0xFF, 0xFF) : ownCrcNoClmulShort(*c.def, p, n, 0xFF, 0xFF);
        FUZZ_CHECK(nocl == want, "%s no-clmul engine len %zu: 0x%x, want 0x%x", c.name, n, nocl, want);
        if (clmul && n > 16) {
            const Nup32u f1 = ownCrcFold1(*c.def, p, n, 0xFF, 0xFF);
            const Nup32u f4 = ownCrcFold4(*c.def, p, n, 0xFF, 0xFF);
            const Nup32u f8 = ownCrcFold8(*c.def, p, n, 0xFF, 0xFF);
            FUZZ_CHECK(f1 == want && f4 == want && f8 == want, "%s folding len %zu: 0x%x 0x%x 0x%x, want 0x%x",
                       c.name, n, f1, f4, f8, want);
        }
        if (clmul && n <= 16) {
            const Nup32u s = ownCrcShort(*c.def, p, n, 0xFF, 0xFF);
            FUZZ_CHECK(s == want, "%s short path len %zu: 0x%x, want 0x%x", c.name, n, s, want);
        }
    }
    return 0;
}
