// SPDX-License-Identifier: MIT
// Shared by the CRC tests: an independent long-division reference, plain
// polynomial arithmetic for the constants, the four CRCs with their entry
// points, and memory that ends against an inaccessible page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crc/crc_variants.h"
#include "feature_control.h"
#include "nupeq4.h"

namespace crctest {

// Degree of a polynomial given by its coefficient bits (-1 for zero).
int degreeOf(uint64_t poly);

// Remainder of msg(x) x^w divided by gen (degree w), by long division on an
// array with one entry per message bit, most significant bit of msg[0] first.
uint32_t referenceCrc(const uint8_t* msg, size_t n, uint64_t gen);
inline uint32_t referenceCrc(const std::vector<uint8_t>& msg, uint64_t gen) {
    return referenceCrc(msg.data(), msg.size(), gen);
}

// x^k mod gen, one multiplication by x at a time.
uint64_t xPowMod(unsigned k, uint64_t gen);
// x^k mod gen by square and multiply, for large k.
uint64_t xPowModFast(uint64_t k, uint64_t gen);
// Quotient of num divided by gen.
uint64_t polyQuotient(uint64_t num, uint64_t gen);

using ByteCrcFn = NupStatus (*)(const Nup8u*, int, Nup32u*);
using BitCrcFn = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);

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
extern const CrcKind kKinds[4];

// At least size accessible bytes with an inaccessible page right before and
// right after them, so that a read past either end of a message placed
// against one of the guards faults.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Where n bytes start so that they begin right after the leading guard,
    // or end right before the trailing one.
    uint8_t* atStart() { return begin_; }
    uint8_t* atEnd(size_t n) { return end_ - n; }

private:
    void* map_ = nullptr;
    size_t mapLen_ = 0;
    uint8_t* begin_ = nullptr;
    uint8_t* end_ = nullptr;
};

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

// The internal fixed-generator paths one by one, with the message lengths each
// takes; those needing carry-less multiplication only where the processor has it.
struct Path {
    const char* name;
    size_t minLen;
    size_t maxLen;
    Nup32u (*fn)(const CrcDef&, const Nup8u*, size_t, Nup8u, Nup8u);
    bool takes(size_t n) const { return n >= minLen && n <= maxLen; }
};

inline std::vector<Path> internalPaths() {
    std::vector<Path> paths = {{"bit-serial", 1, SIZE_MAX, ownCrcBitSerial},
                               {"no-clmul-short", 1, 16, ownCrcNoClmulShort},
                               {"no-clmul-fold", 17, SIZE_MAX, ownCrcNoClmulFold}};
    if (nuptest::realHasClmul()) {
        paths.push_back({"short", 1, 16, ownCrcShort});
        paths.push_back({"fold", 17, SIZE_MAX, ownCrcFold});
        paths.push_back({"fold-1-lane", 17, SIZE_MAX, ownCrcFold1});
        paths.push_back({"fold-4-lanes", 17, SIZE_MAX, ownCrcFold4});
        paths.push_back({"fold-8-lanes", 17, SIZE_MAX, ownCrcFold8});
    }
    return paths;
}

}  // namespace crctest
