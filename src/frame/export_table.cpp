// SPDX-License-Identifier: MIT
#include "frame/export_table.h"

// Filled at build time; lives in read-only memory after relocation (RELRO).
const NupExportTable nupExportTable = {
    owneGetLibVersion,
    ownsCRC16_1u,
    ownsCRC16_8u,
    ownsCRC24a_1u,
    ownsCRC24a_8u,
    ownsCRC24b_1u,
    ownsCRC24b_8u,
    ownsCRC24c_1u,
    ownsCRC24c_8u,
    ownsCRC_8u,
    ownsGenCRCOptPoly_8u,
    ownCheckedMimoMMSE_1X2_16sc,
    ownCheckedMimoMMSE_1X4_16sc,
    ownCheckedMimoMMSE_2X2_16sc,
    ownCheckedMimoMMSE_2X4_16sc,
};
