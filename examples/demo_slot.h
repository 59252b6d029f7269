// SPDX-License-Identifier: MIT
// One simulated slot through a detector of the library: transmitter, channel,
// quantisation, detection, hard decisions and CRC checks, and the figures the
// demo prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nupeq4.h>

namespace demo {

// A detector shape of the library and its function.
struct Detector {
    const char* name;  // "1x2" etc.: layers x receive antennas
    int layers;
    int antennas;
    NupMimoDetectorFn detect;
};

// The four detectors of the library, in the order the demo runs them.
const std::vector<Detector>& detectors();

struct Modulation {
    const char* name;
    int bitsPerSymbol;  // 2, 4 or 6
};

const std::vector<Modulation>& modulations();

struct SlotSetup {
    const Detector* detector;
    const Modulation* modulation;
    double snrDb;
    int symbols;
    int subcarriers;
    uint64_t seed;
    bool timeDetector;  // repeat the detector call to measure its throughput
};

// What one slot gives. Errors are relative to transmitted symbols of unit mean
// power; the equalised symbols are the detector's output divided by 2048.
struct SlotResult {
    double evmDb = 0;                   // 10 log10(sum |e|^2 / sum |x|^2), all layers
    double measuredSinrDb[2] = {0, 0};  // per layer: 10 log10(1 / mean |e|^2)
    double estimatedSinrDb[2] = {0, 0}; // per layer: the detector's estimate (two layers only)
    bool hasEstimate = false;
    uint64_t bits = 0;
    uint64_t bitErrors = 0;
    int blocks = 0;        // transport blocks: one per layer and symbol
    int blocksPassed = 0;  // blocks whose CRC24A checks after detection
    int noiseVariance = 0; // the noise term passed to the detector
    uint64_t clipped = 0;  // received or channel parts saturated to 16 bits
    double detectorSeconds = 0;  // one detector call (median of repeats)
    double resourceElementsPerSecond = 0;  // symbols x subcarriers per second
    // A sample of equalised symbols (unit scale) with the sent constellation
    // points, for the constellation picture.
    std::vector<double> sampleRe, sampleIm;
    std::vector<int> sampleLayer;
};

// Runs the slot. On a library failure it returns false and says why in *error.
bool runSlot(const SlotSetup& setup, SlotResult* result, std::string* error);

// Ideal constellation points (unit mean power) of a modulation.
std::vector<std::pair<double, double>> constellation(const Modulation& m);

// The noise term each detector expects for a noise power n0 in squared sample
// units (E|n|^2 per complex sample): n0 itself for 1x2, 2x2 and 2x4; for 1x4,
// whose kernel reads only the upper 16 bits and halves them in effect,
// 65536 * round(n0 / 32768).
int noiseTermFor(const Detector& d, double n0);

// Scaling of the simulated samples, shared with the printed header.
constexpr double kTotalPowerPerAntenna = 33554432.0;  // 2^25: E|y|^2, rms 4096 per part
constexpr double kRoundingNoise = 1.0 / 6.0;           // E|round(y) - y|^2 per complex sample

}  // namespace demo
