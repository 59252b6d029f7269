// SPDX-License-Identifier: MIT
// Placeholder until the CRC implementations land.
#include "frame/own.h"
// Gives each CRC entry a definition that ignores its arguments and returns nupStatusNullPointer,
// for valid pointers too. The caller therefore gets an error status and no output: neither the
// CRC, the destination bits nor the prepared polynomial is written. The signatures must match
// frame/own.h, since the export table takes their addresses.
NupStatus ownsCRC16_8u(const Nup8u*, int, Nup32u*) { return nupStatusNullPointer; }
NupStatus ownsCRC24a_8u(const Nup8u*, int, Nup32u*) { return nupStatusNullPointer; }
NupStatus ownsCRC24b_8u(const Nup8u*, int, Nup32u*) { return nupStatusNullPointer; }
NupStatus ownsCRC24c_8u(const Nup8u*, int, Nup32u*) { return nupStatusNullPointer; }
NupStatus ownsCRC16_1u(const Nup8u*, int, Nup8u*, int, int) { return nupStatusNullPointer; }
NupStatus ownsCRC24a_1u(const Nup8u*, int, Nup8u*, int, int) { return nupStatusNullPointer; }
NupStatus ownsCRC24b_1u(const Nup8u*, int, Nup8u*, int, int) { return nupStatusNullPointer; }
NupStatus ownsCRC24c_1u(const Nup8u*, int, Nup8u*, int, int) { return nupStatusNullPointer; }
NupStatus ownsCRC_8u(const Nup8u*, int, Nup64u, const Nup64u*, Nup32u, Nup32u*) { return nupStatusNullPointer; }
NupStatus ownsGenCRCOptPoly_8u(Nup64u, Nup64u*) { return nupStatusNullPointer; }
