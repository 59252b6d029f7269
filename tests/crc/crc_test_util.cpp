// SPDX-License-Identifier: MIT
#include "crc_test_util.h"

#include <random>

namespace crctest {

// Equal seeds repeat the same bytes on every platform; a smaller n yields their prefix.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

}  // namespace crctest
