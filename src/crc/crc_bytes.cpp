// SPDX-License-Identifier: MIT
// CRCs over bytes: argument checks, the vector-state gate, then the engine.
// Messages of 1 to 16 bytes take the short engine without carry-less
// multiplication and ask nothing; longer ones ask the feature query once and
// take the folding path with carry-less multiplication when it is there, the
// sparse-multiple folding otherwise. Each way ends in a jump to an engine
// that writes the CRC and returns (crc_paths.h), so the short way saves no
// register at all and the long one only what must outlive the query.
#include "crc/crc_paths.h"
#include "frame/own.h"
#include "frame/vector_state.h"

namespace {

// The arguments outlive the query in stack slots, as in crc_bits.cpp.
// The length stays the export's int up to here: the load from its slot
// widens it, so the export converts nothing. Inline: the compiler sets up
// the frame on this way only (the short way still saves nothing), and the
// long way takes one jump fewer.
template <const CrcDef& C>
__attribute__((always_inline)) inline NupStatus crcBytesLong(const Nup8u* src, int len, Nup32u* crc) {
    struct Args {
        const Nup8u* src;
        int len;
        Nup32u* crc;
    };
    volatile Args a{src, len, crc};
    const int f = ownGetFeature(NUP_FEATURE_CLMUL);
    if (f != 0) {
        return ownCrcClmulLongBytes(a.src, static_cast<Nup32u>(a.len), a.crc, C);
    }
    return ownCrcNoClmulLongBytes<C>(a.src, static_cast<Nup32u>(a.len), a.crc);
}

template <const CrcDef& C>
NupStatus crcBytes(const Nup8u* src, int len, Nup32u* crc) {
    if (src == nullptr || crc == nullptr) {
        return nupStatusNullPointer;
    }
    if (len <= 0) {
        return nupStatusSizeError;
    }
    if (!ownClearUpperVectorStateIfKnown()) {
        return ownLearnUpperStateThen<crcBytes<C>>(src, len, crc);
    }
    if (len > 16) {
        return crcBytesLong<C>(src, len, crc);
    }
    return ownCrcNoClmulShortBytes<C.width>(src, len, crc, C);
}

}  // namespace

NupStatus ownsCRC16_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc16>(src, len, crc); }
NupStatus ownsCRC24a_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24a>(src, len, crc); }
NupStatus ownsCRC24b_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24b>(src, len, crc); }
NupStatus ownsCRC24c_8u(const Nup8u* src, int len, Nup32u* crc) { return crcBytes<kCrc24c>(src, len, crc); }
