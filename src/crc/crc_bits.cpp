// SPDX-License-Identifier: MIT
// CRCs over bit fields, one family for the four generators. The field is
// never copied: the paths take the message bytes as they are, with the two
// edge masks applied in registers (see crc_paths.h), so a field costs what a
// byte message of the same length costs on the same folding code.
//
// Offsets of 8 or more are accepted and behave as follows:
// - a source offset of 8 or more clears all of src[0] (the offset counts the
//   low bits of src[0] that are taken as zero, and src[0] has eight);
// - the destination offset shifts the CRC before the 2 to 4 bytes are
//   written as for any nonzero offset; CRC bits shifted past the last of these
//   bytes are dropped (offsets of 32 or more leave none), so the edge bytes may
//   keep their contents and the middle bytes may become zero.
#include "crc/crc_field.h"
#include "crc/crc_paths.h"
#include "frame/own.h"
#include "frame/vector_state.h"

namespace {

// The bit-serial path of a field, with the arguments of ownCrcFieldClmul, so
// that the export ends in one of two jumps after the feature query.
template <const CrcDef& C>
__attribute__((noinline)) NupStatus fieldBitSerial(const Nup8u* src, int srcBitOffset, Nup8u* dst, int dstBitOffset,
                                                   int bitLen) {
    // The bits of src[0] below the offset and those of src[n-1] above bitLen mod 8 count as zero.
    const Nup8u keepFirst = static_cast<Nup8u>(0xFFu << (srcBitOffset < 8 ? srcBitOffset : 8));
    const Nup8u keepLast = static_cast<Nup8u>(0xFFu >> ((8u - static_cast<Nup32u>(bitLen)) & 7u));
    const Nup32u c = ownCrcBitSerial(C, src, ownCrcFieldBytes(bitLen), keepFirst, keepLast);
    ownCrcPlaceField<C.width>(dst, dstBitOffset, c);
    return nupStatusOk;
}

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
    ownClearUpperVectorState();
    if (ownGetFeature(NUP_FEATURE_CLMUL) != 0) {
        return ownCrcFieldClmul<C>(src, srcBitOffset, dst, dstBitOffset, bitLen);
    }
    return fieldBitSerial<C>(src, srcBitOffset, dst, dstBitOffset, bitLen);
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
