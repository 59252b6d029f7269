// SPDX-License-Identifier: MIT
#include "crc_test_util.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "frame/own.h"

namespace crctest {

int degreeOf(uint64_t poly) {
    int d = -1;
    for (int i = 0; i < 64; ++i) {
        if ((poly >> i) & 1) d = i;
    }
    return d;
}

uint32_t referenceCrc(const uint8_t* msg, size_t n, uint64_t gen) {
    const int w = degreeOf(gen);
    std::vector<uint8_t> bits(8 * n + static_cast<size_t>(w), 0);
    for (size_t i = 0; i < 8 * n; ++i) {
        bits[i] = (msg[i / 8] >> (7 - i % 8)) & 1;
    }
    // Subtract gen x^(8n - 1 - i) wherever the leading coefficient is set.
    for (size_t i = 0; i < 8 * n; ++i) {
        if (bits[i] != 0) {
            for (int k = 0; k <= w; ++k) {
                bits[i + static_cast<size_t>(k)] ^= static_cast<uint8_t>((gen >> (w - k)) & 1);
            }
        }
    }
    uint32_t rem = 0;
    for (int k = 0; k < w; ++k) {
        rem = (rem << 1) | bits[8 * n + static_cast<size_t>(k)];
    }
    return rem;
}

uint64_t xPowMod(unsigned k, uint64_t gen) {
    const int w = degreeOf(gen);
    uint64_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if ((r >> w) & 1) r ^= gen;
    }
    return r;
}

namespace {

// a b mod gen for a, b below x^w (w <= 31: the product fits in 64 bits).
uint64_t mulMod(uint64_t a, uint64_t b, uint64_t gen) {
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

}  // namespace

uint64_t xPowModFast(uint64_t k, uint64_t gen) {
    uint64_t result = 1;
    uint64_t base = xPowMod(1, gen);
    for (; k != 0; k >>= 1) {
        if (k & 1) result = mulMod(result, base, gen);
        base = mulMod(base, base, gen);
    }
    return result;
}

uint64_t polyQuotient(uint64_t num, uint64_t gen) {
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

const CrcKind kKinds[4] = {
    {"CRC16", &kCrc16, 0x11023, 16, 0x9867, nupsCRC16_8u, ownsCRC16_8u, nupsCRC16_1u, ownsCRC16_1u},
    {"CRC24a", &kCrc24a, 0x1864CFB, 24, 0xCDE703, nupsCRC24a_8u, ownsCRC24a_8u, nupsCRC24a_1u, ownsCRC24a_1u},
    {"CRC24b", &kCrc24b, 0x1800063, 24, 0x23EF52, nupsCRC24b_8u, ownsCRC24b_8u, nupsCRC24b_1u, ownsCRC24b_1u},
    {"CRC24c", &kCrc24c, 0x1B2B117, 24, 0xF48279, nupsCRC24c_8u, ownsCRC24c_8u, nupsCRC24c_1u, ownsCRC24c_1u},
};

GuardedBytes::GuardedBytes(size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page;
    mapLen_ = (pages + 2) * page;
    map_ = mmap(nullptr, mapLen_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map_ == MAP_FAILED) std::abort();
    uint8_t* base = static_cast<uint8_t*>(map_);
    if (mprotect(base, page, PROT_NONE) != 0 || mprotect(base + (pages + 1) * page, page, PROT_NONE) != 0) {
        std::abort();
    }
    begin_ = base + page;
    end_ = begin_ + pages * page;
}

GuardedBytes::~GuardedBytes() { munmap(map_, mapLen_); }

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace crctest
