// SPDX-License-Identifier: MIT
// CRCs written from the definition, for the tests, the fuzz targets and the
// benchmarks: polynomial long division over GF(2), plain polynomial
// arithmetic for the folding constants, and the byte-at-a-time 256-entry
// table a user would write without this library. Bit order as the library's:
// most significant bit of each byte first, no reflection, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuptest {

// Degree of a polynomial given by its coefficient bits (-1 for zero).
inline int degreeOf(uint64_t poly) {
    int d = -1;
    for (int i = 0; i < 64; ++i) {
        if ((poly >> i) & 1) d = i;
    }
    return d;
}

// Remainder of (msg(x) + init(x) x^(8n - w)) x^w divided by gen (degree w, the
// x^w bit included), by long division on an array with one entry per dividend
// bit: the message bits, the w bits of init added to the first w of them
// (starting the register at init), then w zero bits. Any n >= 0.
inline uint32_t longDivisionCrc(const uint8_t* msg, size_t n, uint64_t gen, uint32_t init = 0) {
    const int w = degreeOf(gen);
    const size_t len = 8 * n;
    std::vector<uint8_t> bits(len + static_cast<size_t>(w), 0);
    for (size_t i = 0; i < len; ++i) bits[i] = (msg[i / 8] >> (7 - i % 8)) & 1;
    for (int k = 0; k < w; ++k) bits[static_cast<size_t>(k)] ^= (init >> (w - 1 - k)) & 1;
    // Subtract gen x^(len - 1 - i) wherever the leading coefficient is set.
    for (size_t i = 0; i < len; ++i) {
        if (bits[i] != 0) {
            for (int k = 0; k <= w; ++k) bits[i + static_cast<size_t>(k)] ^= static_cast<uint8_t>((gen >> (w - k)) & 1);
        }
    }
    // Fewer message bits than w: the register still holds part of init.
    uint32_t rem = 0;
    for (int k = 0; k < w; ++k) rem = (rem << 1) | bits[len + static_cast<size_t>(k)];
    return rem;
}

// x^k mod gen, one multiplication by x at a time.
inline uint64_t xPowMod(unsigned k, uint64_t gen) {
    const int w = degreeOf(gen);
    uint64_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if ((r >> w) & 1) r ^= gen;
    }
    return r;
}

// a b mod gen for a, b below x^w (w <= 31: the product fits in 64 bits).
inline uint64_t mulMod(uint64_t a, uint64_t b, uint64_t gen) {
    uint64_t prod = 0;
    for (int i = 0; i < 32; ++i) {
        if ((b >> i) & 1) prod ^= a << i;
    }
    const int w = degreeOf(gen);
    for (int i = 63; i >= w; --i) {
        if ((prod >> i) & 1) prod ^= gen << (i - w);
    }
    return prod;
}

// x^k mod gen by square and multiply, for large k.
inline uint64_t xPowModFast(uint64_t k, uint64_t gen) {
    uint64_t result = 1;
    uint64_t base = xPowMod(1, gen);
    for (; k != 0; k >>= 1) {
        if (k & 1) result = mulMod(result, base, gen);
        base = mulMod(base, base, gen);
    }
    return result;
}

// Quotient of num divided by gen.
inline uint64_t polyQuotient(uint64_t num, uint64_t gen) {
    const int w = degreeOf(gen);
    uint64_t q = 0;
    for (int s = degreeOf(num) - w; s >= 0; --s) {
        if ((num >> (s + w)) & 1) {
            num ^= gen << s;
            q |= uint64_t{1} << s;
        }
    }
    return q;
}

// The byte-at-a-time CRC: one look-up in a 256-entry table per byte, the
// table made by long division (entry b = the CRC of the byte b). For w >= 8.
class TableCrc {
public:
    explicit TableCrc(uint64_t gen) : w_(degreeOf(gen)), mask_(static_cast<uint32_t>((uint64_t{1} << w_) - 1)) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint8_t byte = static_cast<uint8_t>(b);
            table_[b] = longDivisionCrc(&byte, 1, gen);
        }
    }
    // The register after the top byte XOR the next message byte selects the next update.
    uint32_t operator()(const uint8_t* p, size_t n, uint32_t crc = 0) const {
        for (size_t i = 0; i < n; ++i) crc = ((crc << 8) & mask_) ^ table_[((crc >> (w_ - 8)) ^ p[i]) & 0xFFu];
        return crc;
    }

private:
    int w_;
    uint32_t mask_;
    uint32_t table_[256];
};

}  // namespace nuptest
