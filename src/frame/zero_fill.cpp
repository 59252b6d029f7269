// SPDX-License-Identifier: MIT
#include <emmintrin.h>

#include <cstdint>

#include "frame/own.h"

namespace {

// Clears a byte range with the widest stores that fit: small ones up to a 16-byte boundary,
// aligned 16-byte ones for the bulk, and overlapping ones for the tail. These types allow wide
// stores at any address and over objects of any type.
typedef uint64_t U64Unaligned __attribute__((may_alias, aligned(1)));
typedef uint32_t U32Unaligned __attribute__((may_alias, aligned(1)));
typedef uint16_t U16Unaligned __attribute__((may_alias, aligned(1)));

inline void put8(Nup8u* p) { *reinterpret_cast<U64Unaligned*>(p) = 0; }
inline void put4(Nup8u* p) { *reinterpret_cast<U32Unaligned*>(p) = 0; }
inline void put2(Nup8u* p) { *reinterpret_cast<U16Unaligned*>(p) = 0; }

// Fewer than 16 bytes: two overlapping stores of the widest size that fits,
// bytes below four.
inline void clearShort(Nup8u* p, int n) {
    // For n = 11 the stores cover bytes 0 to 7 and 3 to 10; n = 0 reaches the loop and writes
    // nothing.
    if (n >= 8) {
        put8(p);
        put8(p + n - 8);
    } else if (n >= 4) {
        put4(p);
        put4(p + n - 4);
    } else {
        for (int i = 0; i < n; ++i) {
            p[i] = 0;
        }
    }
}

}  // namespace

NupStatus ownZeroFill(void* dst, int len) {
    if (dst == nullptr) {
        return nupStatusNullPointer;
    }
    if (len <= 0) {
        return nupStatusSizeError;
    }
    Nup8u* p = static_cast<Nup8u*>(dst);
    int n = len;
    // With at least 16 bytes, the head of at most 15 cannot run past the end.
    if (n >= 16) {
        // Head: bring p to a multiple of 16 with at most one store of each size.
        const int head = static_cast<int>((0u - reinterpret_cast<uintptr_t>(p)) & 15u);
        // Going from small to large keeps each store aligned: an address ending in 5 has head 11,
        // stored as 1, 2 and 8 bytes.
        if (head & 1) { *p = 0; p += 1; }
        if (head & 2) { put2(p); p += 2; }
        if (head & 4) { put4(p); p += 4; }
        if (head & 8) { put8(p); p += 8; }
        n -= head;
        const __m128i z = _mm_setzero_si128();
        for (; n >= 64; n -= 64, p += 64) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), z);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 16), z);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 32), z);
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 48), z);
        }
        for (; n >= 16; n -= 16, p += 16) {
            _mm_store_si128(reinterpret_cast<__m128i*>(p), z);
        }
    }
    clearShort(p, n);
    return nupStatusOk;
}
