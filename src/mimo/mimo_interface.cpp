// SPDX-License-Identifier: MIT
// Detector entry points: argument checks, the working record, one kernel call.
#include "frame/own.h"
#include "frame/vector_state.h"
#include "mimo/mimo_record.h"

namespace {

// Twelve rows per antenna in the received-row table.
constexpr int kMaxSymbols = 12;
// Counts travel to the kernels in 16 bits.
constexpr int kMaxSubcarriers = 32764;

enum class Layers { One, Two };

typedef NupStatus (*Kernel)(MimoWorkRecord*);

NupStatus runDetector(Layers layers, Kernel kernel, NUP_MIMO_PARAMS) {
    (void)reserved;
    if (pChannel == nullptr || pChannel[0] == nullptr || pChannel[1] == nullptr || pRx == nullptr ||
        pDst == nullptr) {
        return nupStatusNullPointer;
    }
    if (numSymbols <= 0 || numSymbols > kMaxSymbols) {
        return nupStatusSizeError;
    }
    // Two-layer kernels work in whole groups of four subcarriers; any other
    // count would leave subcarriers unwritten.
    if (numSubcarriers <= 0 || numSubcarriers > kMaxSubcarriers ||
        (layers == Layers::Two && (numSubcarriers & 3) != 0)) {
        return nupStatusSizeError;
    }
    if (pLayerResult == nullptr) {
        return nupStatusNullPointer;
    }
    ownClearUpperVectorState();

    MimoWorkRecord rec;
    (void)ownZeroFill(&rec, static_cast<int>(sizeof rec));
    for (int j = 0; j < 48; ++j) {
        rec.rx[j] = pRx[j];
    }
    rec.channel[0] = pChannel[0];
    rec.channel[1] = pChannel[1];
    rec.noiseVariance = noiseVariance;
    rec.numSubcarriers = static_cast<int16_t>(numSubcarriers);
    rec.numSymbols = static_cast<int16_t>(numSymbols);
    rec.dst = pDst;
    // Byte strides become element counts by arithmetic shift (rounding toward
    // minus infinity); the one-layer kernels never use the layer stride and
    // get it as passed.
    rec.channelSymbolStride = channelSymbolStride >> 1;
    rec.channelAntennaStride = channelAntennaStride >> 1;
    rec.channelLayerStride = layers == Layers::Two ? channelLayerStride >> 1 : channelLayerStride;
    rec.dstLayerStride = dstLayerStride >> 2;
    rec.dstSymbolGroupStride = dstSymbolGroupStride >> 2;

    const NupStatus status = kernel(&rec);
    if (layers == Layers::Two) {
        pLayerResult[0] = rec.layerResult[0];
        pLayerResult[1] = rec.layerResult[1];
    }
    return status;
}

}  // namespace

NupStatus ownCheckedMimoMMSE_1X2_16sc(NUP_MIMO_PARAMS) {
    return runDetector(Layers::One, ownMimoMMSE_1X2_16sc, NUP_MIMO_PASS);
}

NupStatus ownCheckedMimoMMSE_1X4_16sc(NUP_MIMO_PARAMS) {
    return runDetector(Layers::One, ownMimoMMSE_1X4_16sc, NUP_MIMO_PASS);
}

NupStatus ownCheckedMimoMMSE_2X2_16sc(NUP_MIMO_PARAMS) {
    return runDetector(Layers::Two, ownMimoMMSE_2X2_16sc, NUP_MIMO_PASS);
}

NupStatus ownCheckedMimoMMSE_2X4_16sc(NUP_MIMO_PARAMS) {
    return runDetector(Layers::Two, ownMimoMMSE_2X4_16sc, NUP_MIMO_PASS);
}
