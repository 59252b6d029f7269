// SPDX-License-Identifier: MIT
// Two layers on two receive antennas: one antenna pair, all four channel
// streams from channel[0] (mmse_2layer.h).
#include "mimo/mmse_2layer.h"
#include "mimo/mmse_2x2_stages.h"

// Flattened: the pipeline and its stages are inlined into the one loop.
__attribute__((flatten)) NupStatus ownMimoMMSE_2X2_16sc(MimoWorkRecord* rec) { return mmse2LayerKernel<2>(rec); }
