// SPDX-License-Identifier: MIT
// The CRCs the library's are timed against: a folded carry-less-multiply CRC16
// from a widely used storage library (when it was found at configure time),
// and the 256-entry-table CRC24A a user would write without this library.
#pragma once

#include <cstdint>

namespace nupbench {

// Plain bit-at-a-time CRC of n bytes for a generator of degree w (x^w bit
// included), the yardstick every timed CRC is checked against first.
uint32_t crcBitwise(uint64_t generator, int w, const uint8_t* p, int len);
// The same through a 256-entry table made by crcBitwise: fast enough to check
// megabyte messages.
uint32_t crcReference(uint64_t generator, int w, const uint8_t* p, int len);

// CRC24A (generator 0x1864CFB), most significant bit first, register from
// zero, no final XOR: one table look-up per byte.
uint32_t crc24aTable(const uint8_t* p, int len);

// The peer's most-significant-bit-first folded CRC16 (T10-DIF generator),
// register from zero. Called through the pointer, as the library's exports
// are, so neither side pays an extra call layer. Null when absent.
using PeerFoldFn = uint16_t (*)(uint16_t seed, const unsigned char* p, uint64_t len);
PeerFoldFn peerFold();

}  // namespace nupbench
