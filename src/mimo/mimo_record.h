// SPDX-License-Identifier: MIT
// The working record a detector entry point builds on its stack and hands to
// its kernel, and the four kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nupeq4.h"

// Cleared completely (all 496 bytes) before it is filled; the kernel gets a
// pointer to it and nothing else.
struct MimoWorkRecord {
    const Nup16sc* rx[48];         // received rows, entry 12 * antenna + symbol
    const Nup16sc* channel[2];     // channel bases
    int32_t noiseVariance;         // as passed
    int16_t numSubcarriers;        // low 16 bits of the count
    int16_t numSymbols;            // low 16 bits of the count
    Nup16sc* dst;                  // output base
    Nup32f layerResult[2];         // zero on entry; written by the two-layer kernels
    int32_t channelSymbolStride;   // in 16-bit values
    int32_t channelAntennaStride;  // in 16-bit values
    int32_t channelLayerStride;    // 16-bit values (two layers); caller's bytes (one layer, unused)
    int32_t dstLayerStride;        // in 4-byte elements
    int32_t dstSymbolGroupStride;  // in 4-byte elements
    uint8_t reserved[52];          // zero
};

static_assert(sizeof(MimoWorkRecord) == 496, "the detector record is 496 bytes");
static_assert(offsetof(MimoWorkRecord, rx) == 0, "record layout");
static_assert(offsetof(MimoWorkRecord, channel) == 384, "record layout");
static_assert(offsetof(MimoWorkRecord, noiseVariance) == 400, "record layout");
static_assert(offsetof(MimoWorkRecord, numSubcarriers) == 404, "record layout");
static_assert(offsetof(MimoWorkRecord, numSymbols) == 406, "record layout");
static_assert(offsetof(MimoWorkRecord, dst) == 408, "record layout");
static_assert(offsetof(MimoWorkRecord, layerResult) == 416, "record layout");
static_assert(offsetof(MimoWorkRecord, channelSymbolStride) == 424, "record layout");
static_assert(offsetof(MimoWorkRecord, channelAntennaStride) == 428, "record layout");
static_assert(offsetof(MimoWorkRecord, channelLayerStride) == 432, "record layout");
static_assert(offsetof(MimoWorkRecord, dstLayerStride) == 436, "record layout");
static_assert(offsetof(MimoWorkRecord, dstSymbolGroupStride) == 440, "record layout");
static_assert(offsetof(MimoWorkRecord, reserved) == 444, "record layout");

// p moved by n 16-bit values (the unit of the converted channel strides).
inline const Nup16sc* ownStepI16(const Nup16sc* p, ptrdiff_t n) {
    return reinterpret_cast<const Nup16sc*>(reinterpret_cast<const int16_t*>(p) + n);
}

// Detector kernels: called once per call by their entry point after its
// checks; they cannot fail and return nupStatusOk.
NupStatus ownMimoMMSE_1X2_16sc(MimoWorkRecord* rec);
NupStatus ownMimoMMSE_1X4_16sc(MimoWorkRecord* rec);
NupStatus ownMimoMMSE_2X2_16sc(MimoWorkRecord* rec);
NupStatus ownMimoMMSE_2X4_16sc(MimoWorkRecord* rec);
