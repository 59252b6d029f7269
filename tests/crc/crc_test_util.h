// SPDX-License-Identifier: MIT
// The CRC tests' names for the shared test support (tests/support/): the
// long-division reference and polynomial arithmetic, the four CRCs with their
// entry points, the internal paths, and memory against inaccessible pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crc_reference.h"
#include "exports.h"
#include "feature_control.h"
#include "guarded_buffer.h"
#include "internal_names.h"
#include "nupeq4.h"

namespace crctest {

using nuptest::degreeOf;
using nuptest::polyQuotient;
using nuptest::xPowMod;
using nuptest::xPowModFast;

// Remainder of msg(x) x^w divided by gen (degree w), by long division.
inline uint32_t referenceCrc(const uint8_t* msg, size_t n, uint64_t gen) {
    return nuptest::longDivisionCrc(msg, n, gen);
}
inline uint32_t referenceCrc(const std::vector<uint8_t>& msg, uint64_t gen) {
    return referenceCrc(msg.data(), msg.size(), gen);
}

using ByteCrcFn = nuptest::ByteCrcFn;
using BitCrcFn = nuptest::BitCrcFn;

struct CrcKind {
    const char* name;
    const CrcDef* def;
    uint64_t gen;
    int width;
    uint32_t check;  // CRC of "123456789"
    ByteCrcFn bytesExported;
    ByteCrcFn bytesInternal;
    BitCrcFn bitsExported;
    BitCrcFn bitsInternal;
};
inline CrcKind crcKind(int i) {
    const nuptest::CrcExport& e = nuptest::kCrcExports[i];
    const nuptest::CrcInternal& in = nuptest::kCrcInternals[i];
    return {e.name, in.def, e.gen, e.width, e.check, e.bytes, in.bytes, e.bits, in.bits};
}
inline const CrcKind kKinds[4] = {crcKind(0), crcKind(1), crcKind(2), crcKind(3)};

// At least size accessible bytes with an inaccessible page right before and
// right after them: atStart() and atEnd(n) place a message against either guard.
using GuardedBytes = nuptest::GuardedBuffer;

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

using Path = nuptest::CrcPath;
inline std::vector<Path> internalPaths() { return nuptest::crcPaths(); }

}  // namespace crctest
