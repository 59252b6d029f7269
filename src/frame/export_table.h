// SPDX-License-Identifier: MIT
// The constant table through which every export reaches its implementation.
#pragma once

#include "frame/own.h"

using NupVersionFn = const NupLibraryVersion* (*)();
using NupCrcBytesFn = NupStatus (*)(const Nup8u*, int, Nup32u*);
using NupCrcBitsFn = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);
using NupCrcGenericFn = NupStatus (*)(const Nup8u*, int, Nup64u, const Nup64u*, Nup32u, Nup32u*);
using NupCrcPrepareFn = NupStatus (*)(Nup64u, Nup64u*);

// One slot per export, in export order (the ASCII order of the names).
struct NupExportTable {
    NupVersionFn getLibVersion;   // 1  nupeGetLibVersion
    NupCrcBitsFn crc16_1u;        // 2  nupsCRC16_1u
    NupCrcBytesFn crc16_8u;       // 3  nupsCRC16_8u
    NupCrcBitsFn crc24a_1u;       // 4  nupsCRC24a_1u
    NupCrcBytesFn crc24a_8u;      // 5  nupsCRC24a_8u
    NupCrcBitsFn crc24b_1u;       // 6  nupsCRC24b_1u
    NupCrcBytesFn crc24b_8u;      // 7  nupsCRC24b_8u
    NupCrcBitsFn crc24c_1u;       // 8  nupsCRC24c_1u
    NupCrcBytesFn crc24c_8u;      // 9  nupsCRC24c_8u
    NupCrcGenericFn crc_8u;       // 10 nupsCRC_8u
    NupCrcPrepareFn genCrcOptPoly;  // 11 nupsGenCRCOptPoly_8u
    NupMimoDetectorFn mimoMMSE_1X2;  // 12 nupsMimoMMSE_1X2_16sc
    NupMimoDetectorFn mimoMMSE_1X4;  // 13 nupsMimoMMSE_1X4_16sc
    NupMimoDetectorFn mimoMMSE_2X2;  // 14 nupsMimoMMSE_2X2_16sc
    NupMimoDetectorFn mimoMMSE_2X4;  // 15 nupsMimoMMSE_2X4_16sc
};

// Defined in its own translation unit, so the entries load their slot rather
// than have the compiler fold the table into direct calls.
extern const NupExportTable nupExportTable __attribute__((visibility("hidden")));
