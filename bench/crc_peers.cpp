// SPDX-License-Identifier: MIT
#include "crc_peers.h"

#ifdef NUPBENCH_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace nupbench {
namespace {

// Computes most-significant-bit-first CRCs bit by bit, through a table cached per thread, and
// through a fixed CRC24A table built during static initialisation. The bitwise loop fills the
// cached table, so the faster reference rests on it, while the CRC24A table derives its entries on
// its own. The folded peer is only handed out as a pointer.
struct Table24a {
    uint32_t t[256];
    Table24a() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t r = b << 16;
            for (int k = 0; k < 8; ++k) {
                // The constant keeps bit 24, which cancels the bit just shifted out: b = 1 reaches
                // 0x800000 after seven shifts, and the eighth gives 0x864CFB.
                r = (r & 0x800000u) ? (r << 1) ^ 0x1864CFBu : (r << 1);
            }
            t[b] = r & 0xFFFFFFu;
        }
    }
};

const Table24a kTable24a;

}  // namespace

uint32_t crcBitwise(uint64_t generator, int w, const uint8_t* p, int len) {
    uint64_t r = 0;
    for (int i = 0; i < len; ++i) {
        for (int b = 7; b >= 0; --b) {
            const uint64_t in = (p[i] >> b) & 1u;
            const uint64_t top = (r >> (w - 1)) & 1u;
            r = (r << 1) & ((uint64_t{1} << w) - 1);
            if (top ^ in) r ^= generator & ((uint64_t{1} << w) - 1);
        }
    }
    return static_cast<uint32_t>(r);
}

uint32_t crcReference(uint64_t generator, int w, const uint8_t* p, int len) {
    struct Table {
        uint64_t generator = 0;
        uint32_t t[256];
    };
    // One table per thread, so concurrent callers need no lock; alternating generators rebuilds it
    // each time.
    thread_local Table table;
    if (table.generator != generator) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint8_t byte = static_cast<uint8_t>(b);
            table.t[b] = crcBitwise(generator, w, &byte, 1);
        }
        table.generator = generator;
    }
    // The CRC of one byte b is the register after b enters an empty one, so a
    // register's top byte XOR the next message byte selects the next update.
    const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << w) - 1);
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) {
        // The shift needs w of at least 8.
        r = ((r << 8) & mask) ^ table.t[((r >> (w - 8)) ^ p[i]) & 0xFFu];
    }
    return r;
}

uint32_t crc24aTable(const uint8_t* p, int len) {
    uint32_t r = 0;
    for (int i = 0; i < len; ++i) {
        r = ((r << 8) & 0xFFFFFFu) ^ kTable24a.t[((r >> 16) ^ p[i]) & 0xFFu];
    }
    return r;
}

PeerFoldFn peerFold() {
#ifdef NUPBENCH_HAVE_ISAL
    return &crc16_t10dif;
#else
    return nullptr;
#endif
}

}  // namespace nupbench
