// SPDX-License-Identifier: MIT
// Two layers on four receive antennas: antennas 0 and 1 from channel[0],
// 2 and 3 from channel[1] (mmse_2layer.h).
#include "mimo/mmse_2layer.h"

// Flattened: the pipeline and its stages are inlined into the one loop.
__attribute__((flatten)) NupStatus ownMimoMMSE_2X4_16sc(MimoWorkRecord* rec) { return mmse2LayerKernel<4>(rec); }
