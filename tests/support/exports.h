// SPDX-License-Identifier: MIT
// The library's exports as the tests, the fuzz targets and the benchmarks walk
// them: the four fixed-generator CRCs with their byte and bit-field entries,
// and the four detectors with the scalar model each is checked against
// (a program that uses kDetectors links nup_mimo_ref).
#pragma once

#include <cstdint>

#include "../mimo/ref/mimo_ref.h"
#include "nupeq4.h"

namespace nuptest {

using ByteCrcFn = NupStatus (*)(const Nup8u*, int, Nup32u*);
using BitCrcFn = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);

// A fixed-generator CRC; its generator as the CRC's definition gives it, not
// taken from the library.
struct CrcExport {
    const char* name;
    uint64_t gen;    // x^width included
    int width;
    uint32_t check;  // CRC of "123456789"
    ByteCrcFn bytes;
    BitCrcFn bits;
};
inline constexpr CrcExport kCrcExports[4] = {
    {"CRC16", 0x11023, 16, 0x9867, nupsCRC16_8u, nupsCRC16_1u},
    {"CRC24a", 0x1864CFB, 24, 0xCDE703, nupsCRC24a_8u, nupsCRC24a_1u},
    {"CRC24b", 0x1800063, 24, 0x23EF52, nupsCRC24b_8u, nupsCRC24b_1u},
    {"CRC24c", 0x1B2B117, 24, 0xF48279, nupsCRC24c_8u, nupsCRC24c_1u},
};

// A detector: its shape and its functions.
struct Detector {
    const char* name;  // "1X2", ...
    int layers;
    int antennas;
    NupMimoDetectorFn exported;
    NupMimoDetectorFn model;  // the scalar reference model
    int index;                // place in kDetectors
    bool twoLayers() const { return layers == 2; }
};
inline constexpr Detector kDetectors[4] = {
    {"1X2", 1, 2, nupsMimoMMSE_1X2_16sc, nupref::mimoMMSE_1X2, 0},
    {"1X4", 1, 4, nupsMimoMMSE_1X4_16sc, nupref::mimoMMSE_1X4, 1},
    {"2X2", 2, 2, nupsMimoMMSE_2X2_16sc, nupref::mimoMMSE_2X2, 2},
    {"2X4", 2, 4, nupsMimoMMSE_2X4_16sc, nupref::mimoMMSE_2X4, 3},
};
inline constexpr const Detector& k1X2 = kDetectors[0];
inline constexpr const Detector& k1X4 = kDetectors[1];
inline constexpr const Detector& k2X2 = kDetectors[2];
inline constexpr const Detector& k2X4 = kDetectors[3];

}  // namespace nuptest
