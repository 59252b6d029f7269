// SPDX-License-Identifier: MIT
// CRCs over bit fields, one family for the four generators. The field is
// never copied: the engines take the message bytes as they are, with the two
// edge masks (ownCrcFieldKeepFirst/Last) applied in registers, so a field
// costs what a byte message of the same length costs on the same engine. The
// feature query is asked once per call: carry-less multiplication serves
// fields of up to 16 bytes (short engine) and longer ones (folding); without
// it the engines of crc_nopclmul.cpp do. Edge masks, engine and placement
// are the engines' tails (ownCrcClmulField, ownCrcNoClmulField), reached by
// a jump once the query has answered.
//
// Offsets of 8 or more are accepted and behave as follows:
// - a source offset of 8 or more clears all of src[0] (the offset counts the
//   low bits of src[0] that are taken as zero, and src[0] has eight);
// - the destination offset shifts the CRC before the 2 to 4 bytes are
//   written as for any nonzero offset; CRC bits shifted past the last of these
//   bytes are dropped (offsets of 32 or more leave none), so the edge bytes may
//   keep their contents and the middle bytes may become zero.
#include "crc/crc_paths.h"
#include "frame/own.h"
#include "frame/vector_state.h"

namespace {

template <const CrcDef& C>
NupStatus crcBits(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    if (src == nullptr || dst == nullptr) {
        return nupStatusNullPointer;
    }
    if (bitLen <= 0) {
        return nupStatusSizeError;
    }
    if (srcBitOffset < 0 || dstBitOffset < 0) {
        return nupStatusOffsetError;
    }
    if (!ownClearUpperVectorStateIfKnown()) {
        return ownLearnUpperStateThen<crcBits<C>>(src, srcBitOffset, dst, dstBitOffset, bitLen);
    }
    // The arguments outlive the query in a stack slot each (five stores, five
    // loads) rather than in callee-saved registers (five saves, five moves
    // each way, five restores): ten instructions fewer for cores that decode
    // two a cycle (Silvermont, Jaguar).
    struct Args {
        const Nup8u* src;
        Nup8u* dst;
        int srcBitOffset, dstBitOffset, bitLen;
    };
    volatile Args a{src, dst, srcBitOffset, dstBitOffset, bitLen};
    const int f = ownGetFeature(NUP_FEATURE_CLMUL);
    if (f != 0) {
        return ownCrcClmulField<C>(a.src, a.srcBitOffset, a.dst, a.dstBitOffset, a.bitLen);
    }
    return ownCrcNoClmulField<C>(a.src, a.srcBitOffset, a.dst, a.dstBitOffset, a.bitLen);
}

}  // namespace

NupStatus ownsCRC16_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return crcBits<kCrc16>(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NupStatus ownsCRC24a_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return crcBits<kCrc24a>(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NupStatus ownsCRC24b_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return crcBits<kCrc24b>(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
NupStatus ownsCRC24c_1u(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset, int bitLen) {
    return crcBits<kCrc24c>(src, srcBitOffset, dst, dstBitOffset, bitLen);
}
