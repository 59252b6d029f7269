// SPDX-License-Identifier: MIT
// Internal declarations: the implementation behind each export, and the
// routines the areas share. See include/nupeq4.h for what each one does.
#pragma once

#include "nupeq4.h"
#include "nupcore.h"

#include <type_traits>

// Clears len bytes at p. Null p: nupStatusNullPointer; len <= 0: nupStatusSizeError.
NupStatus ownZeroFill(void* p, int len);

const NupLibraryVersion* owneGetLibVersion();

NupStatus ownsCRC16_8u(const Nup8u* src, int len, Nup32u* crc);
NupStatus ownsCRC24a_8u(const Nup8u* src, int len, Nup32u* crc);
NupStatus ownsCRC24b_8u(const Nup8u* src, int len, Nup32u* crc);
NupStatus ownsCRC24c_8u(const Nup8u* src, int len, Nup32u* crc);

NupStatus ownsCRC16_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
NupStatus ownsCRC24a_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
NupStatus ownsCRC24b_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);
NupStatus ownsCRC24c_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen);

NupStatus ownsCRC_8u(const Nup8u* src, int len, Nup64u poly, const Nup64u* preparedPoly, Nup32u init,
                     Nup32u* crc);
NupStatus ownsGenCRCOptPoly_8u(Nup64u poly, Nup64u* preparedPoly);

// The named parameters of a detector (NupMimoDetectorFn), for the definitions
// of the entries that forward them; declarations use the type itself, so a
// definition that strayed from it would not match its declaration.
#define NUP_MIMO_PARAMS                                                                             \
    const Nup16sc *const pChannel[2], int channelSymbolStride, int channelAntennaStride,           \
        int channelLayerStride, const Nup16sc *const pRx[48], int noiseVariance, Nup16sc *pDst, \
        int dstLayerStride, int dstSymbolGroupStride, int numSymbols, int numSubcarriers,        \
        void *reserved, Nup32f *pLayerResult

// The arguments of a detector (NupMimoDetectorFn), passed on unchanged.
#define NUP_MIMO_PASS                                                                            \
    pChannel, channelSymbolStride, channelAntennaStride, channelLayerStride, pRx, noiseVariance, \
        pDst, dstLayerStride, dstSymbolGroupStride, numSymbols, numSubcarriers, reserved, pLayerResult

// The detectors behind the exports: argument checks, the working record and
// one call of the kernel (mimo/mimo_record.h).
std::remove_pointer_t<NupMimoDetectorFn> ownCheckedMimoMMSE_1X2_16sc, ownCheckedMimoMMSE_1X4_16sc,
    ownCheckedMimoMMSE_2X2_16sc, ownCheckedMimoMMSE_2X4_16sc;
