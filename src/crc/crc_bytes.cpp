// SPDX-License-Identifier: MIT
// CRCs over bytes: argument checks, then the folding path for messages longer
// than 16 bytes when the processor has carry-less multiplication, otherwise
// the bit-serial path. The feature query is asked once, and only when the
// folding path could be taken.
#include "crc/crc_paths.h"
#include "frame/own.h"
#include "frame/vector_state.h"

namespace {

template <const CrcDef& C>
NupStatus crcBytes(const Nup8u* src, int len, Nup32u* crc) {
    if (src == nullptr || crc == nullptr) {
        return nupStatusNullPointer;
    }
    if (len <= 0) {
        return nupStatusSizeError;
    }
    ownClearUpperVectorState();
    const size_t n = static_cast<size_t>(len);
    if (n > 16 && ownGetFeature(NUP_FEATURE_CLMUL) != 0) {
        return ownCrcFoldBytes<C>(src, n, crc);
    }
    *crc = ownCrcBitSerial(C, src, n, 0xFF, 0xFF);
    return nupStatusOk;
}

}  // namespace

NupStatus ownsCRC16_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc16>(src, len, crc); }
NupStatus ownsCRC24a_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24a>(src, len, crc); }
NupStatus ownsCRC24b_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24b>(src, len, crc); }
NupStatus ownsCRC24c_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24c>(src, len, crc); }
