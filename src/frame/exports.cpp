// SPDX-License-Identifier: MIT
// The exported entries. Each one only tail-calls through its slot of the
// export table, with the caller's arguments untouched.
#include "frame/export_table.h"

extern "C" {

// Forms the library's C-callable surface, where C linkage keeps the names unmangled. An entry
// checks nothing itself: null pointers, lengths and offsets reach the implementation as given, and
// its status comes back unchanged. Control goes from the entry to the constant table and on to the
// function in that slot, so a new export needs a slot, a table line and an entry that agree.
NUPEQ4_API const NupLibraryVersion* nupeGetLibVersion(void) { return nupExportTable.getLibVersion(); }

// The bit entries share one slot type, as do the byte entries, so the compiler would accept a
// CRC16 entry that loads a CRC24 slot of the same kind.
NUPEQ4_API NupStatus nupsCRC16_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return nupExportTable.crc16_1u(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NUPEQ4_API NupStatus nupsCRC16_8u(const Nup8u* src, int len, Nup32u* crc) {
    return nupExportTable.crc16_8u(src, len, crc);
}
NUPEQ4_API NupStatus nupsCRC24a_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return nupExportTable.crc24a_1u(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NUPEQ4_API NupStatus nupsCRC24a_8u(const Nup8u* src, int len, Nup32u* crc) {
    return nupExportTable.crc24a_8u(src, len, crc);
}
NUPEQ4_API NupStatus nupsCRC24b_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return nupExportTable.crc24b_1u(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NUPEQ4_API NupStatus nupsCRC24b_8u(const Nup8u* src, int len, Nup32u* crc) {
    return nupExportTable.crc24b_8u(src, len, crc);
}
NUPEQ4_API NupStatus nupsCRC24c_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return nupExportTable.crc24c_1u(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NUPEQ4_API NupStatus nupsCRC24c_8u(const Nup8u* src, int len, Nup32u* crc) {
    return nupExportTable.crc24c_8u(src, len, crc);
}
NUPEQ4_API NupStatus nupsCRC_8u(const Nup8u* src, int len, Nup64u poly, const Nup64u* preparedPoly, Nup32u init,
                                Nup32u* crc) {
    return nupExportTable.crc_8u(src, len, poly, preparedPoly, init, crc);
}
NUPEQ4_API NupStatus nupsGenCRCOptPoly_8u(Nup64u poly, Nup64u* preparedPoly) {
    return nupExportTable.genCrcOptPoly(poly, preparedPoly);
}
// NUP_MIMO_PASS names the parameters that NUP_MIMO_PARAMS declares, and the two must keep the same
// order: several neighbours are plain ints, so a swap would still compile.
NUPEQ4_API NupStatus nupsMimoMMSE_1X2_16sc(NUP_MIMO_PARAMS) {
    return nupExportTable.mimoMMSE_1X2(NUP_MIMO_PASS);
}
NUPEQ4_API NupStatus nupsMimoMMSE_1X4_16sc(NUP_MIMO_PARAMS) {
    return nupExportTable.mimoMMSE_1X4(NUP_MIMO_PASS);
}
NUPEQ4_API NupStatus nupsMimoMMSE_2X2_16sc(NUP_MIMO_PARAMS) {
    return nupExportTable.mimoMMSE_2X2(NUP_MIMO_PASS);
}
NUPEQ4_API NupStatus nupsMimoMMSE_2X4_16sc(NUP_MIMO_PARAMS) {
    return nupExportTable.mimoMMSE_2X4(NUP_MIMO_PASS);
}

}  // extern "C"
