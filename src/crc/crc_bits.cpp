// SPDX-License-Identifier: MIT
// CRCs over bit fields, one family for the four generators. The field is
// never copied: the paths take the message bytes as they are, with the two
// edge masks applied in registers (see crc_paths.h), so a field costs what a
// byte message of the same length costs on the same folding code.
//
// Offsets of 8 or more are accepted and behave as follows:
// - a source offset of 8 or more clears all of src[0] (the offset counts the
//   low bits of src[0] that are taken as zero, and src[0] has eight);
// - the destination offset shifts the CRC inside a 64-bit word before the
//   2 to 4 bytes are written as for any nonzero offset; CRC bits shifted past
//   the last of these bytes are dropped (offsets of 64 or more leave none), so
//   the edge bytes may keep their contents and the middle bytes may become zero.
#include "crc/crc_paths.h"
#include "frame/own.h"

namespace {

typedef Nup32u U32Unaligned __attribute__((may_alias, aligned(1)));
typedef uint16_t U16Unaligned __attribute__((may_alias, aligned(1)));

// Writes c << dstBitOffset little-endian: w/8 bytes when the offset is 0;
// otherwise w/8 + 1 bytes, the first and the last of them ORed into what is
// there and the ones between overwritten.
template <int W>
inline void placeField(Nup8u* dst, int dstBitOffset, Nup32u c) {
    if (dstBitOffset == 0) {
        *reinterpret_cast<U16Unaligned*>(dst) = static_cast<uint16_t>(c);
        if constexpr (W == 24) {
            dst[2] = static_cast<Nup8u>(c >> 16);
        }
        return;
    }
    const Nup64u v = dstBitOffset < 64 ? static_cast<Nup64u>(c) << dstBitOffset : 0;
    if constexpr (W == 24) {
        U32Unaligned* d = reinterpret_cast<U32Unaligned*>(dst);
        *d = (*d & 0xFF0000FFu) | static_cast<Nup32u>(v);
    } else {
        U16Unaligned* d = reinterpret_cast<U16Unaligned*>(dst);
        *d = static_cast<uint16_t>((*d & 0x00FFu) | static_cast<uint16_t>(v));
        dst[2] = static_cast<Nup8u>(dst[2] | static_cast<Nup8u>(v >> 16));
    }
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
    const bool clmul = ownGetFeature(NUP_FEATURE_CLMUL) != 0;
    const size_t n = ownCrcFieldBytes(bitLen);
    const Nup8u keepFirst = static_cast<Nup8u>(0xFFu << (srcBitOffset < 8 ? srcBitOffset : 8));
    const Nup8u keepLast = static_cast<Nup8u>(0xFFu >> ((8u - static_cast<Nup32u>(bitLen)) & 7u));
    Nup32u c;
    if (clmul) {
        c = n > 16 ? ownCrcFold(C, src, n, keepFirst, keepLast) : ownCrcShort(C, src, n, keepFirst, keepLast);
    } else {
        c = ownCrcBitSerial(C, src, n, keepFirst, keepLast);
    }
    placeField<C.width>(dst, dstBitOffset, c);
    return nupStatusOk;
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
