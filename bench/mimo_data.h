// SPDX-License-Identifier: MIT
// Detector inputs for the benchmarks and the instruction-count driver: twelve
// symbols of channel estimates and received samples of a noisy QPSK link,
// laid out as a caller of the detectors would (the fixed row offsets of the
// kernels included), with several independent data sets to rotate through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nupeq4.h"

namespace nupbench {

using MimoFn = NupStatus (*)(const Nup16sc* const pChannel[2], int channelSymbolStride, int channelAntennaStride,
                             int channelLayerStride, const Nup16sc* const pRx[48], int noiseVariance,
                             Nup16sc* pDst, int dstLayerStride, int dstSymbolGroupStride, int numSymbols,
                             int numSubcarriers, void* reserved, Nup32f* pLayerResult);

enum class Detector { D1X2, D1X4, D2X2, D2X4 };

struct DetectorInfo {
    const char* name;  // "1X2", ...
    int layers;
    int antennas;
    MimoFn lib;  // the exported detector
    MimoFn ref;  // the scalar reference model (null when not built)
};

const DetectorInfo& detectorInfo(Detector d);
const std::vector<Detector>& allDetectors();

class MimoCase {
public:
    static constexpr int kSymbols = 12;

    MimoCase(Detector det, int numSubcarriers, int dataSets, uint32_t seed);
    ~MimoCase();
    MimoCase(const MimoCase&) = delete;
    MimoCase& operator=(const MimoCase&) = delete;

    Detector detector() const { return det_; }
    int subcarriers() const { return nsc_; }

    // One call of fn on data set `set`, into this case's output.
    NupStatus call(MimoFn fn, int set);
    // `calls` calls, each choosing the next data set from the last output.
    uint32_t run(MimoFn fn, uint32_t seed, long calls);
    // Empty when the library's detector gives the reference model's output,
    // element for element, on every data set; otherwise what is wrong.
    std::string check();

private:
    struct Input;
    NupStatus callInto(MimoFn fn, int set, Nup16sc* dst, Nup32f* layer) const;

    Detector det_;
    int nsc_;
    int symbolStride_ = 0;   // bytes
    int antennaStride_ = 0;  // bytes
    int layerStride_ = 0;    // bytes
    int dstLayerStride_ = 0;
    int dstGroupStride_ = 0;
    int noise_ = 0;
    std::vector<std::unique_ptr<Input>> sets_;
    std::vector<Nup16sc> dst_;
    Nup32f layer_[2] = {0, 0};
};

}  // namespace nupbench
