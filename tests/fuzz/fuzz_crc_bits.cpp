// SPDX-License-Identifier: MIT
// The four fixed-generator CRCs over bit fields. Input: the CRC, the two bit
// offsets (now and then 8 or more, or negative), how many bits of the last
// byte count, the destination's previous contents, a byte that may spoil
// arguments, then the source bytes. The result is checked against the
// long-division CRC of the masked bytes, placed by the destination rule; the
// source is read-only with inaccessible pages around it, and the destination
// is exactly the bytes the call may write.
#include <climits>

#include "crc/crc_variants.h"
#include "feature_control.h"
#include "frame/own.h"
#include "fuzz_support.h"

namespace {

using nupfuzz::Flush;
using BitCrc = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);

struct Fixed {
    const char* name;
    BitCrc fn;
    const CrcDef* def;
    uint64_t gen;
    int width;
};
const Fixed kFixed[4] = {{"CRC16", ownsCRC16_1u, &kCrc16, 0x11023, 16},
                         {"CRC24a", ownsCRC24a_1u, &kCrc24a, 0x1864CFB, 24},
                         {"CRC24b", ownsCRC24b_1u, &kCrc24b, 0x1800063, 24},
                         {"CRC24c", ownsCRC24c_1u, &kCrc24c, 0x1B2B117, 24}};

// The destination after the call: CRC bit i goes to bit position i + offset,
// counted from bit 0 of dst[0]; w/8 bytes are written for offset 0, one more
// otherwise, of which the first and the last are ORed. CRC bits that land
// past the written bytes are dropped (offsets of 8 or more).
void placeExpected(Nup8u* dst, int width, int offset, Nup32u crc) {
    const int bytes = width / 8 + (offset != 0 ? 1 : 0);
    Nup8u v[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < width; ++i) {
        const long long pos = static_cast<long long>(i) + offset;
        if (((crc >> i) & 1u) != 0 && pos < 8LL * bytes) v[pos / 8] |= static_cast<Nup8u>(1u << (pos % 8));
    }
    for (int j = 0; j < bytes; ++j) {
        const bool edge = offset != 0 && (j == 0 || j == bytes - 1);
        dst[j] = edge ? static_cast<Nup8u>(dst[j] | v[j]) : v[j];
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nupfuzz::Input in(data, size);
    const uint8_t sel = in.u8();
    const Fixed& c = kFixed[sel & 3];
    const uint8_t offs = in.u8();
    int srcOff = offs & 7;
    int dstOff = (offs >> 3) & 7;
    if ((sel & 0xC0) == 0xC0) srcOff = 8 + in.u8();  // offsets the checks accept but callers should not pass
    if ((sel & 0x30) == 0x30) dstOff = 8 + in.u8() % 64;
    const int cut = (offs >> 6) | ((sel >> 1) & 4);  // bits of the last byte left out: 0..7
    Nup8u before[5];
    for (Nup8u& b : before) b = in.u8();
    const uint8_t spoil = in.u8();
    size_t n = 0;
    const uint8_t* src = in.rest(&n);
    nupfuzz::Arena arena;
    const std::vector<nuptest::FeatureMode> modes = nuptest::availableModes();
    const bool clmul = modes.size() > 1;
    const int bitLen = static_cast<int>(8 * n) - (n > 0 ? cut : 0);
    const int outBytes = c.width / 8 + (dstOff != 0 ? 1 : 0);

    // Spoiled arguments: about one input in eight.
    const bool nullSrc = (spoil & 0x71) == 0x71;
    const bool nullDst = (spoil & 0x72) == 0x72;
    const bool badLen = (spoil & 0x74) == 0x74 || bitLen <= 0;
    const bool badSrcOff = (spoil & 0x78) == 0x78;
    const bool badDstOff = (spoil & 0x70) == 0x70 && (spoil & 0x80) != 0;
    if (nullSrc || nullDst || badLen || badSrcOff || badDstOff) {
        const int lens[2] = {0, INT_MIN + static_cast<int>(n)};
        const int len = badLen ? (bitLen <= 0 ? bitLen : lens[spoil >> 7]) : bitLen;
        const int so = badSrcOff ? -1 - static_cast<int>(n) : srcOff;
        const int dso = badDstOff ? INT_MIN + static_cast<int>(offs) : dstOff;
        const NupStatus want = nullSrc || nullDst ? nupStatusNullPointer
                               : badLen           ? nupStatusSizeError
                                                  : nupStatusOffsetError;
        // Nothing may be read from the source or written to the destination.
        const Nup8u* s = nullSrc ? nullptr : static_cast<const Nup8u*>(nupfuzz::noAccess());
        Nup8u* d = nullDst ? nullptr : const_cast<Nup8u*>(arena.readOnlyCopy(before, 5, Flush::End));
        for (nuptest::FeatureMode mode : modes) {
            nuptest::ScopedFeatureMode scoped(mode);
            const NupStatus st = c.fn(s, so, d, dso, len);
            FUZZ_CHECK(st == want, "%s bitLen %d offsets %d %d null src %d dst %d: status %d, want %d", c.name, len,
                       so, dso, nullSrc, nullDst, st, want);
        }
        return 0;
    }

    // The field as bytes: the low srcOff bits of the first byte and the bits
    // above bitLen in the last byte taken as zero.
    std::vector<Nup8u> field(src, src + n);
    field[0] = static_cast<Nup8u>(srcOff >= 8 ? 0 : field[0] & (0xFF << srcOff));
    if (cut != 0) field[n - 1] = static_cast<Nup8u>(field[n - 1] & (0xFF >> cut));
    const Nup32u crc = nupfuzz::crcLongDivision(field.data(), n, c.gen, c.width);
    Nup8u want[5];
    std::memcpy(want, before, 5);
    placeExpected(want, c.width, dstOff, crc);

    const Nup8u keepFirst = static_cast<Nup8u>(srcOff >= 8 ? 0 : 0xFF << srcOff);
    const Nup8u keepLast = static_cast<Nup8u>(0xFF >> cut);
    for (Flush flush : {Flush::End, Flush::Start}) {
        const Nup8u* p = arena.readOnlyCopy(src, n, flush);
        Nup8u* dst = arena.buffer(static_cast<size_t>(outBytes), flush);
        for (nuptest::FeatureMode mode : modes) {
            nuptest::ScopedFeatureMode scoped(mode);
            std::memcpy(dst, before, static_cast<size_t>(outBytes));
            const NupStatus st = c.fn(p, srcOff, dst, dstOff, bitLen);
            FUZZ_CHECK(st == nupStatusOk && std::memcmp(dst, want, static_cast<size_t>(outBytes)) == 0,
                       "%s export (%s) bitLen %d offsets %d %d: status %d, bytes %02x %02x %02x %02x, want %02x %02x "
                       "%02x %02x (crc 0x%x)",
                       c.name, nuptest::modeName(mode).c_str(), bitLen, srcOff, dstOff, st, dst[0], dst[1], dst[2],
                       outBytes > 3 ? dst[3] : 0, want[0], want[1], want[2], outBytes > 3 ? want[3] : 0, crc);
        }
        const Nup32u serial = ownCrcBitSerial(*c.def, p, n, keepFirst, keepLast);
        FUZZ_CHECK(serial == crc, "%s bit-serial bitLen %d offset %d: 0x%x, want 0x%x", c.name, bitLen, srcOff, serial,
                   crc);
        const Nup32u nocl = n > 16 ? ownCrcNoClmulFold(*c.def, p, n, keepFirst, keepLast)
                                   : ownCrcNoClmulShort(*c.def, p, n, keepFirst, keepLast);
        FUZZ_CHECK(nocl == crc, "%s no-clmul engine bitLen %d offset %d: 0x%x, want 0x%x", c.name, bitLen, srcOff,
                   nocl, crc);
        if (clmul && n > 16) {
            const Nup32u f1 = ownCrcFold1(*c.def, p, n, keepFirst, keepLast);
            const Nup32u f4 = ownCrcFold4(*c.def, p, n, keepFirst, keepLast);
            const Nup32u f8 = ownCrcFold8(*c.def, p, n, keepFirst, keepLast);
            FUZZ_CHECK(f1 == crc && f4 == crc && f8 == crc, "%s folding bitLen %d offset %d: 0x%x 0x%x 0x%x, want 0x%x",
                       c.name, bitLen, srcOff, f1, f4, f8, crc);
        }
        if (clmul && n <= 16) {
            const Nup32u s = ownCrcShort(*c.def, p, n, keepFirst, keepLast);
            FUZZ_CHECK(s == crc, "%s short path bitLen %d offset %d: 0x%x, want 0x%x", c.name, bitLen, srcOff, s, crc);
        }
    }
    return 0;
}
