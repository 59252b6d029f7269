// SPDX-License-Identifier: MIT
// Placeholder until the detector interface lands.
#include "frame/own.h"
NupStatus ownsMimoMMSE_1X2_16sc(NUP_MIMO_ARGS) { (void)pChannel; return nupStatusNullPointer; }
NupStatus ownsMimoMMSE_1X4_16sc(NUP_MIMO_ARGS) { (void)pChannel; return nupStatusNullPointer; }
NupStatus ownsMimoMMSE_2X2_16sc(NUP_MIMO_ARGS) { (void)pChannel; return nupStatusNullPointer; }
NupStatus ownsMimoMMSE_2X4_16sc(NUP_MIMO_ARGS) { (void)pChannel; return nupStatusNullPointer; }
