// SPDX-License-Identifier: MIT
#include "demo_slot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>

namespace demo {

namespace {

// xoshiro256** seeded through splitmix64: the same numbers on every platform,
// unlike the standard library's distributions.
class Rng {
public:
    explicit Rng(uint64_t seed) {
        for (uint64_t& s : s_) {
            seed += 0x9E3779B97F4A7C15ull;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }
    uint64_t next() {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    // Circular complex Gaussian with E|z|^2 = 1 (Box-Muller).
    std::complex<double> gaussian() {
        const double r = std::sqrt(-std::log(1.0 - uniform()));
        const double phase = 2.0 * 3.14159265358979323846 * uniform();
        return {r * std::cos(phase), r * std::sin(phase)};
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

uint64_t streamSeed(uint64_t seed, uint64_t stream, uint64_t config) {
    return seed * 0x100000001B3ull ^ (stream << 56) ^ (config << 48);
}

int16_t saturate16(double v, uint64_t* clipped) {
    const double r = std::nearbyint(v);
    if (r > 32767.0) {
        ++*clipped;
        return 32767;
    }
    if (r < -32768.0) {
        ++*clipped;
        return -32768;
    }
    return static_cast<int16_t>(r);
}

// Gray-mapped square QAM in the cellular standards' bit order: bits b0, b2,
// b4 choose the real part, b1, b3, b5 the imaginary part.
class Mapper {
public:
    explicit Mapper(int bitsPerSymbol) : bps_(bitsPerSymbol), axisBits_(bitsPerSymbol / 2) {
        const double norm = bps_ == 2 ? std::sqrt(2.0) : bps_ == 4 ? std::sqrt(10.0) : std::sqrt(42.0);
        for (int pattern = 0; pattern < (1 << axisBits_); ++pattern) {
            levels_.push_back(level(pattern) / norm);
        }
    }
    int bitsPerSymbol() const { return bps_; }

    // bits[0..bps-1], each 0 or 1, to a point of unit mean power.
    std::complex<double> map(const uint8_t* bits) const {
        int re = 0, im = 0;
        for (int j = 0; j < axisBits_; ++j) {
            re |= bits[2 * j] << j;
            im |= bits[2 * j + 1] << j;
        }
        return {levels_[re], levels_[im]};
    }
    // The nearest point's bits (hard decision).
    void demap(std::complex<double> v, uint8_t* bits) const {
        const int re = nearest(v.real()), im = nearest(v.imag());
        for (int j = 0; j < axisBits_; ++j) {
            bits[2 * j] = static_cast<uint8_t>((re >> j) & 1);
            bits[2 * j + 1] = static_cast<uint8_t>((im >> j) & 1);
        }
    }
    const std::vector<double>& levels() const { return levels_; }

private:
    // One axis: bit j of pattern is the axis's j-th bit (b0, b2, b4 or b1, b3, b5).
    double level(int pattern) const {
        auto s = [&](int j) { return 1.0 - 2.0 * ((pattern >> j) & 1); };
        if (axisBits_ == 1) return s(0);
        if (axisBits_ == 2) return s(0) * (2.0 - s(1));
        return s(0) * (4.0 - s(1) * (2.0 - s(2)));
    }
    int nearest(double x) const {
        int best = 0;
        for (int p = 1; p < static_cast<int>(levels_.size()); ++p) {
            if (std::fabs(x - levels_[p]) < std::fabs(x - levels_[best])) best = p;
        }
        return best;
    }
    int bps_;
    int axisBits_;
    std::vector<double> levels_;
};

double toDb(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

const std::vector<Detector>& detectors() {
    static const std::vector<Detector> all = {
        {"1x2", 1, 2, nupsMimoMMSE_1X2_16sc},
        {"1x4", 1, 4, nupsMimoMMSE_1X4_16sc},
        {"2x2", 2, 2, nupsMimoMMSE_2X2_16sc},
        {"2x4", 2, 4, nupsMimoMMSE_2X4_16sc},
    };
    return all;
}

const std::vector<Modulation>& modulations() {
    static const std::vector<Modulation> all = {{"QPSK", 2}, {"16QAM", 4}, {"64QAM", 6}};
    return all;
}

std::vector<std::pair<double, double>> constellation(const Modulation& m) {
    const Mapper mapper(m.bitsPerSymbol);
    std::vector<std::pair<double, double>> points;
    for (double re : mapper.levels()) {
        for (double im : mapper.levels()) {
            points.emplace_back(re, im);
        }
    }
    return points;
}

int noiseTermFor(const Detector& d, double n0) {
    double term = n0;
    if (d.layers == 1 && d.antennas == 4) {
        // The 1x4 kernel adds the upper 16 bits of the term, s, to a
        // denominator kept in units of 2^15: the noise it regularises with is
        // 32768 * s. Round n0 to that grid and place it in the upper half.
        term = 65536.0 * std::nearbyint(n0 / 32768.0);
    }
    term = std::nearbyint(term);
    return term >= 2147483647.0 ? 2147483647 : static_cast<int>(term);
}

bool runSlot(const SlotSetup& setup, SlotResult* result, std::string* error) {
    const Detector& cfg = *setup.detector;
    const int L = cfg.layers, A = cfg.antennas, S = setup.symbols, N = setup.subcarriers;
    const Mapper mapper(setup.modulation->bitsPerSymbol);
    const int bps = mapper.bitsPerSymbol();
    const int blockBytes = N * bps / 8;  // one transport block per layer and symbol
    const size_t configIndex = static_cast<size_t>(&cfg - detectors().data());
    SlotResult r;

    // Powers in squared sample units: the received signal plus noise fills
    // kTotalPowerPerAntenna per antenna, whatever the SNR, so neither a loud
    // signal nor loud noise saturates the 16-bit samples.
    const double snr = std::pow(10.0, setup.snrDb / 10.0);
    const double signalPower = kTotalPowerPerAntenna * snr / (1.0 + snr);
    const double n0 = signalPower / snr;
    const double layerChannelPower = signalPower / L;  // E|h_al|^2
    r.noiseVariance = noiseTermFor(cfg, n0 + kRoundingNoise);

    // Transmitter: random payloads, CRC24A from the library appended most
    // significant byte first, bits mapped to symbols. The data and the channel
    // depend on the seed and configuration only, so an SNR sweep sees the same
    // slot under more or less noise.
    Rng dataRng(streamSeed(setup.seed, 1, configIndex));
    std::vector<uint8_t> txBytes(static_cast<size_t>(L) * S * blockBytes);
    std::vector<uint8_t> txBits(txBytes.size() * 8);
    std::vector<std::complex<double>> x(static_cast<size_t>(L) * S * N);  // [layer][symbol][subcarrier]
    for (int b = 0; b < L * S; ++b) {
        uint8_t* block = &txBytes[static_cast<size_t>(b) * blockBytes];
        for (int j = 0; j < blockBytes - 3; ++j) {
            block[j] = static_cast<uint8_t>(dataRng.next() >> 56);
        }
        Nup32u crc = 0;
        const NupStatus st = nupsCRC24a_8u(block, blockBytes - 3, &crc);
        if (st != nupStatusOk) {
            *error = "nupsCRC24a_8u returned status " + std::to_string(st);
            return false;
        }
        block[blockBytes - 3] = static_cast<uint8_t>(crc >> 16);
        block[blockBytes - 2] = static_cast<uint8_t>(crc >> 8);
        block[blockBytes - 1] = static_cast<uint8_t>(crc);
        uint8_t* bits = &txBits[static_cast<size_t>(b) * blockBytes * 8];
        for (int j = 0; j < blockBytes * 8; ++j) {
            bits[j] = (block[j / 8] >> (7 - j % 8)) & 1;
        }
        for (int k = 0; k < N; ++k) {
            x[static_cast<size_t>(b) * N + k] = mapper.map(bits + static_cast<size_t>(k) * bps);
        }
    }

    // Rayleigh channel: an independent complex Gaussian per subcarrier, layer
    // and antenna, constant over the slot, quantised to 16 bits. The receiver
    // knows it exactly (its estimate is the quantised channel).
    Rng channelRng(streamSeed(setup.seed, 2, configIndex));
    std::vector<Nup16sc> h(static_cast<size_t>(A) * L * N);  // [antenna][layer][subcarrier]
    const double hScale = std::sqrt(layerChannelPower);
    for (Nup16sc& c : h) {
        const std::complex<double> g = channelRng.gaussian() * hScale;
        c.re = saturate16(g.real(), &r.clipped);
        c.im = saturate16(g.imag(), &r.clipped);
    }

    // Received samples y = H x + n, rounded and saturated to 16 bits, stored
    // one row per antenna and symbol.
    Rng noiseRng(streamSeed(setup.seed, 3, configIndex));
    const double noiseScale = std::sqrt(n0);
    std::vector<Nup16sc> rx(static_cast<size_t>(A) * S * N);
    for (int a = 0; a < A; ++a) {
        for (int i = 0; i < S; ++i) {
            for (int k = 0; k < N; ++k) {
                std::complex<double> v = noiseRng.gaussian() * noiseScale;
                for (int l = 0; l < L; ++l) {
                    const Nup16sc c = h[(static_cast<size_t>(a) * L + l) * N + k];
                    v += std::complex<double>(c.re, c.im) * x[(static_cast<size_t>(l) * S + i) * N + k];
                }
                Nup16sc& out = rx[(static_cast<size_t>(a) * S + i) * N + k];
                out.re = saturate16(v.real(), &r.clipped);
                out.im = saturate16(v.imag(), &r.clipped);
            }
        }
    }

    // Library layouts. Channel: entry 0 holds antennas 0 and 1, entry 1
    // antennas 2 and 3; within an entry the row of (antenna a, layer l) starts
    // a antenna strides plus l layer strides on. The channel is the same for
    // every symbol, so the symbol stride is 0 and one copy serves all twelve.
    const int rowBytes = N * 4;
    const int layerStride = rowBytes;
    const int antennaStride = L * rowBytes;
    std::vector<Nup16sc> chanEntry[2];
    for (int e = 0; e < (A + 1) / 2; ++e) {
        chanEntry[e].resize(static_cast<size_t>(2) * L * N);
        for (int al = 0; al < 2; ++al) {
            for (int l = 0; l < L; ++l) {
                std::copy_n(&h[(static_cast<size_t>(2 * e + al) * L + l) * N], N,
                            &chanEntry[e][(static_cast<size_t>(al) * L + l) * N]);
            }
        }
    }
    const Nup16sc* const chan[2] = {chanEntry[0].data(),
                                    A == 4 ? chanEntry[1].data() : chanEntry[0].data()};
    // Received-row table: entry 12 a + i; entries the detector does not read
    // still point at a readable row.
    const Nup16sc* table[48];
    for (int j = 0; j < 48; ++j) {
        const int a = j / 12, i = j % 12;
        table[j] = (a < A && i < S) ? &rx[(static_cast<size_t>(a) * S + i) * N] : rx.data();
    }
    // Output: four symbols interleaved per subcarrier in a row of 4 N
    // elements, one row per group of four symbols, layer 1 after layer 0.
    const int groups = (S + 3) / 4;
    const size_t layerPlane = static_cast<size_t>(groups) * 4 * N;
    const int groupStride = 4 * N * 4;
    const int dstLayerStride = static_cast<int>(layerPlane * 4);
    std::vector<Nup16sc> eq(L * layerPlane);
    Nup32f sinr[2] = {0.0f, 0.0f};

    auto detect = [&]() {
        return cfg.detect(chan, 0, antennaStride, layerStride, table, r.noiseVariance, eq.data(),
                          dstLayerStride, groupStride, S, N, nullptr, sinr);
    };
    const NupStatus st = detect();
    if (st != nupStatusOk) {
        *error = std::string("detector ") + cfg.name + " returned status " + std::to_string(st);
        return false;
    }
    if (setup.timeDetector) {
        // Median of repeated calls on the same slot, at least a few and for
        // at least 20 ms in all.
        std::vector<double> times;
        double total = 0;
        while (times.size() < 3 || (total < 0.02 && times.size() < 200)) {
            const auto t0 = std::chrono::steady_clock::now();
            (void)detect();
            const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
            times.push_back(dt.count());
            total += dt.count();
        }
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        r.detectorSeconds = times[times.size() / 2];
        r.resourceElementsPerSecond = r.detectorSeconds > 0 ? S * double(N) / r.detectorSeconds : 0;
    }

    // Receiver side: errors against the sent symbols, hard decisions, CRCs.
    const size_t sampleStep = std::max<size_t>(1, static_cast<size_t>(S) * N * L / 3000);
    size_t sampleCounter = 0;
    double errPower = 0, sigPower = 0;
    std::vector<uint8_t> rxBlock(blockBytes);
    std::vector<uint8_t> bits(bps);
    for (int l = 0; l < L; ++l) {
        double layerErr = 0;
        for (int i = 0; i < S; ++i) {
            std::fill(rxBlock.begin(), rxBlock.end(), 0);
            const uint8_t* sent = &txBits[(static_cast<size_t>(l) * S + i) * blockBytes * 8];
            for (int k = 0; k < N; ++k) {
                const Nup16sc o = eq[l * layerPlane + static_cast<size_t>(i >> 2) * 4 * N + 4 * k + (i & 3)];
                const std::complex<double> v(o.re / 2048.0, o.im / 2048.0);
                const std::complex<double> sentSym = x[(static_cast<size_t>(l) * S + i) * N + k];
                layerErr += std::norm(v - sentSym);
                sigPower += std::norm(sentSym);
                if (sampleCounter++ % sampleStep == 0) {
                    r.sampleRe.push_back(v.real());
                    r.sampleIm.push_back(v.imag());
                    r.sampleLayer.push_back(l);
                }
                mapper.demap(v, bits.data());
                for (int j = 0; j < bps; ++j) {
                    const int bit = k * bps + j;
                    r.bitErrors += bits[j] != sent[bit];
                    rxBlock[bit / 8] |= static_cast<uint8_t>(bits[j] << (7 - bit % 8));
                }
            }
            // A block with its CRC appended has CRC 0.
            Nup32u crc = 1;
            const NupStatus cst = nupsCRC24a_8u(rxBlock.data(), blockBytes, &crc);
            if (cst != nupStatusOk) {
                *error = "nupsCRC24a_8u returned status " + std::to_string(cst);
                return false;
            }
            ++r.blocks;
            r.blocksPassed += crc == 0;
        }
        errPower += layerErr;
        r.measuredSinrDb[l] = -toDb(layerErr / (static_cast<double>(S) * N));
        if (L == 2) {
            r.estimatedSinrDb[l] = toDb(sinr[l]);
        }
    }
    r.hasEstimate = L == 2;
    r.bits = static_cast<uint64_t>(L) * S * N * bps;
    r.evmDb = toDb(errPower / sigPower);
    *result = std::move(r);
    return true;
}

}  // namespace demo
