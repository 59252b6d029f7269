// SPDX-License-Identifier: MIT
// CRCs over bytes: argument checks, then the engine. Messages of 2 to 16
// bytes take the short engine without carry-less multiplication, a single
// byte its eight bit steps, and neither asks anything; longer ones ask the feature query once and take the folding path
// with carry-less multiplication when it is there, the sparse-multiple
// folding otherwise.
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
    if (n > 16) {
        *crc = ownGetFeature(NUP_FEATURE_CLMUL) != 0 ? ownCrcClmulFold<C>(src, n) : ownCrcNoClmulFold<C>(src, n, 0xFF, 0xFF);
    } else if (n > 1) {
        *crc = ownCrcNoClmulShort<C>(src, n, 0xFF, 0xFF);
    } else {
        *crc = ownCrcOneByte<C>(src[0]);
    }
    return nupStatusOk;
}

}  // namespace

NupStatus ownsCRC16_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc16>(src, len, crc); }
NupStatus ownsCRC24a_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24a>(src, len, crc); }
NupStatus ownsCRC24b_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24b>(src, len, crc); }
NupStatus ownsCRC24c_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24c>(src, len, crc); }
