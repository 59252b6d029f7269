// SPDX-License-Identifier: MIT
// The library's internal entries that tests and fuzz targets call past the
// exports: the checked entries (argument checks, then the work), the CRC
// paths one by one, and the detector kernels on their work record. All in
// this one place, so a renamed internal changes here only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crc/crc_paths.h"
#include "crc/crc_variants.h"
#include "exports.h"
#include "feature_control.h"
#include "frame/own.h"
#include "mimo/mimo_record.h"

namespace nuptest {

// Per CRC of kCrcExports (same order): its definition and checked entries.
struct CrcInternal {
    const CrcDef* def;
    ByteCrcFn bytes;
    BitCrcFn bits;
};
inline const CrcInternal kCrcInternals[4] = {
    {&kCrc16, ownsCRC16_8u, ownsCRC16_1u},
    {&kCrc24a, ownsCRC24a_8u, ownsCRC24a_1u},
    {&kCrc24b, ownsCRC24b_8u, ownsCRC24b_1u},
    {&kCrc24c, ownsCRC24c_8u, ownsCRC24c_1u},
};
using GenericCrcFn = NupStatus (*)(const Nup8u*, int, Nup64u, const Nup64u*, Nup32u, Nup32u*);
using PrepareFn = NupStatus (*)(Nup64u, Nup64u*);
inline constexpr GenericCrcFn kGenericInternal = ownsCRC_8u;
inline constexpr PrepareFn kPrepareInternal = ownsGenCRCOptPoly_8u;

// The internal fixed-generator paths one by one, with the message lengths each
// takes; those needing carry-less multiplication only where the processor has it.
struct CrcPath {
    const char* name;
    size_t minLen;
    size_t maxLen;
    Nup32u (*fn)(const CrcDef&, const Nup8u*, size_t, Nup8u, Nup8u);
    bool takes(size_t n) const { return n >= minLen && n <= maxLen; }
};
inline std::vector<CrcPath> crcPaths() {
    std::vector<CrcPath> paths = {{"bit-serial", 1, SIZE_MAX, ownCrcBitSerial},
                                  {"no-clmul-short", 1, 16, ownCrcNoClmulShort},
                                  {"no-clmul-fold", 17, SIZE_MAX, ownCrcNoClmulFold}};
    if (realHasClmul()) {
        paths.push_back({"short", 1, 16, ownCrcShort});
        paths.push_back({"fold", 17, SIZE_MAX, ownCrcFold});
        paths.push_back({"fold-1-lane", 17, SIZE_MAX, ownCrcFold1});
        paths.push_back({"fold-4-lanes", 17, SIZE_MAX, ownCrcFold4});
        paths.push_back({"fold-8-lanes", 17, SIZE_MAX, ownCrcFold8});
    }
    return paths;
}

// Per detector of kDetectors (same order): the checked entry and the kernel.
using DetectorKernelFn = NupStatus (*)(MimoWorkRecord*);
struct DetectorInternal {
    NupMimoDetectorFn checked;
    DetectorKernelFn kernel;
};
inline const DetectorInternal kDetectorInternals[4] = {
    {ownCheckedMimoMMSE_1X2_16sc, ownMimoMMSE_1X2_16sc},
    {ownCheckedMimoMMSE_1X4_16sc, ownMimoMMSE_1X4_16sc},
    {ownCheckedMimoMMSE_2X2_16sc, ownMimoMMSE_2X2_16sc},
    {ownCheckedMimoMMSE_2X4_16sc, ownMimoMMSE_2X4_16sc},
};
inline const DetectorInternal& internalsOf(const Detector& d) { return kDetectorInternals[d.index]; }

}  // namespace nuptest
