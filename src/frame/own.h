// SPDX-License-Identifier: MIT
// Internal declarations: the implementation behind each export, and the
// routines the areas share. See include/nupeq4.h for what each one does.
#pragma once

#include "nupeq4.h"
#include "nupcore.h"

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

#define NUP_MIMO_ARGS                                                                             \
    const Nup16sc *const pChannel[2], int channelSymbolStride, int channelAntennaStride,          \
        int channelLayerStride, const Nup16sc *const pRx[48], int noiseVariance, Nup16sc *pDst, \
        int dstLayerStride, int dstSymbolGroupStride, int numSymbols, int numSubcarriers,       \
        void *reserved, Nup32f *pLayerResult

// The same arguments, passed on unchanged.
#define NUP_MIMO_PASS                                                                            \
    pChannel, channelSymbolStride, channelAntennaStride, channelLayerStride, pRx, noiseVariance, \
        pDst, dstLayerStride, dstSymbolGroupStride, numSymbols, numSubcarriers, reserved, pLayerResult

NupStatus ownsMimoMMSE_1X2_16sc(NUP_MIMO_ARGS);
NupStatus ownsMimoMMSE_1X4_16sc(NUP_MIMO_ARGS);
NupStatus ownsMimoMMSE_2X2_16sc(NUP_MIMO_ARGS);
NupStatus ownsMimoMMSE_2X4_16sc(NUP_MIMO_ARGS);
