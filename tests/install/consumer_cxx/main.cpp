// SPDX-License-Identifier: MIT
// A C++ program outside the project, built with find_package(nupeq4): a
// two-layer detection on a diagonal channel, whose answer is known in closed
// form, and a CRC24A round trip.
#include <nupeq4.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "consumer_cxx: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    // CRC24A appended most significant byte first makes the CRC of the whole zero.
    std::vector<Nup8u> block = {0x12, 0x34, 0x56, 0x78, 0x9a};
    Nup32u crc = 0;
    expect(nupsCRC24a_8u(block.data(), static_cast<int>(block.size()), &crc) == nupStatusOk, "CRC24A");
    block.push_back(static_cast<Nup8u>(crc >> 16));
    block.push_back(static_cast<Nup8u>(crc >> 8));
    block.push_back(static_cast<Nup8u>(crc));
    expect(nupsCRC24a_8u(block.data(), static_cast<int>(block.size()), &crc) == nupStatusOk && crc == 0,
           "CRC24A of a block with its CRC");

    // Two layers, two antennas, one symbol of eight subcarriers. Channel rows of
    // eight samples, 32 bytes: h00 at 0, h10 one antenna stride on, h01 one
    // layer stride on, h11 at both strides. Diagonal channel a, noise term
    // sigma = a^2 / 100: each layer's estimate is x / 1.01 and the SINR 101.
    constexpr int kSc = 8;
    constexpr int kRow = kSc * 4;
    constexpr int a = 8192;
    constexpr int sigma = a * a / 100;
    std::vector<Nup16sc> channel(4 * kSc, Nup16sc{0, 0});
    std::vector<Nup16sc> y0(kSc), y1(kSc);
    for (int k = 0; k < kSc; ++k) {
        channel[k] = Nup16sc{a, 0};             // h00
        channel[3 * kSc + k] = Nup16sc{a, 0};   // h11
        y0[k] = Nup16sc{a, 0};                  // layer 0 sends 1
        y1[k] = Nup16sc{0, -a};                 // layer 1 sends -j
    }
    const Nup16sc* const chan[2] = {channel.data(), channel.data()};
    std::array<const Nup16sc*, 48> rx;
    rx.fill(y0.data());
    rx[12] = y1.data();
    // Output: subcarrier k of symbol 0 at element 4k; layer 1 at 4 * kSc elements.
    std::vector<Nup16sc> out(8 * kSc, Nup16sc{0, 0});
    Nup32f sinr[2] = {0.0f, 0.0f};
    const NupStatus st = nupsMimoMMSE_2X2_16sc(chan, 0, kRow, 2 * kRow, rx.data(), sigma, out.data(),
                                               16 * kSc, 64 * kSc, 1, kSc, nullptr, sinr);
    expect(st == nupStatusOk, "2X2 detector status");
    const double expected = 2048.0 / 1.01;
    for (int k = 0; k < kSc; ++k) {
        const Nup16sc l0 = out[4 * k];
        const Nup16sc l1 = out[4 * kSc + 4 * k];
        expect(std::fabs(l0.re - expected) <= 2.0 && l0.im == 0, "2X2 layer 0 output");
        expect(l1.re == 0 && std::fabs(l1.im + expected) <= 2.0, "2X2 layer 1 output");
    }
    expect(std::fabs(sinr[0] - 101.0f) < 0.5f && std::fabs(sinr[1] - 101.0f) < 0.5f, "2X2 SINR estimates");
    expect(nupsMimoMMSE_2X2_16sc(chan, 0, kRow, 2 * kRow, rx.data(), sigma, out.data(), 16 * kSc,
                                 64 * kSc, 1, kSc, nullptr, nullptr) == nupStatusNullPointer,
           "null result pointer");

    if (failures == 0) {
        std::printf("%s: 2X2 layer outputs (%d, %d) and (%d, %d), SINR %.2f / %.2f\n",
                    nupeGetLibVersion()->libraryName, out[0].re, out[0].im, out[4 * kSc].re,
                    out[4 * kSc].im, sinr[0], sinr[1]);
    }
    return failures == 0 ? 0 : 1;
}
