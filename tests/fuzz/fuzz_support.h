// SPDX-License-Identifier: MIT
// What the fuzz targets share: reading arguments from the input, buffers
// against inaccessible pages, the plain long-division CRC, and the check that
// stops a run with a readable message.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUPFUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NUPFUZZ_ASAN 1
#endif
#ifdef NUPFUZZ_ASAN
#include <sanitizer/asan_interface.h>
#define NUPFUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define NUPFUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define NUPFUZZ_POISON(p, n) ((void)(p), (void)(n))
#define NUPFUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// A failed check: the message, then a crash that libFuzzer reports with the input.
#define FUZZ_CHECK(cond, ...)                                                   \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                  \
            std::fprintf(stderr, "\n");                                         \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

namespace nupfuzz {

// Reads the input front to back; past its end every value is zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    // The rest of the input, consumed.
    const uint8_t* rest(size_t* n) {
        *n = left();
        const uint8_t* r = p_;
        p_ = end_;
        return r;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// Where a buffer sits in its pages. End: its last byte is followed at once by
// an inaccessible page (the space before its first byte is poisoned for
// AddressSanitizer). Start: its first byte follows an inaccessible page at
// once (the space after its last byte is poisoned, then comes the next
// inaccessible page). Between them every read outside the buffer is caught.
enum class Flush { End, Start };

inline size_t pageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// An address whose page can be neither read nor written: for arguments that
// a call must not touch.
inline void* noAccess() {
    static void* const page = [] {
        void* p = mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(p != MAP_FAILED, "mmap");
        return p;
    }();
    return page;
}

// Buffers of one input, each in its own mapping between two inaccessible
// pages; all released together.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (const Map& m : maps_) {
            NUPFUZZ_UNPOISON(m.data, m.dataBytes);
            munmap(m.base, m.dataBytes + 2 * pageSize());
        }
    }

    // len bytes, readable and writable, placed as flush says.
    uint8_t* buffer(size_t len, Flush flush) {
        const size_t page = pageSize();
        const size_t dataBytes = ((len + page - 1) / page + (len == 0 ? 1 : 0)) * page;
        void* base = mmap(nullptr, dataBytes + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        FUZZ_CHECK(base != MAP_FAILED, "mmap of %zu bytes", dataBytes);
        uint8_t* data = static_cast<uint8_t*>(base) + page;
        FUZZ_CHECK(mprotect(data, dataBytes, PROT_READ | PROT_WRITE) == 0, "mprotect");
        maps_.push_back({base, data, dataBytes});
        uint8_t* p = flush == Flush::End ? data + dataBytes - len : data;
        if (flush == Flush::End) {
            NUPFUZZ_POISON(data, dataBytes - len);
        } else {
            NUPFUZZ_POISON(data + len, dataBytes - len);
        }
        return p;
    }

    // A copy of bytes that nothing may write.
    const uint8_t* readOnlyCopy(const void* bytes, size_t len, Flush flush) {
        uint8_t* p = buffer(len, flush);
        if (len != 0) std::memcpy(p, bytes, len);
        readOnly(p);
        return p;
    }

    // Turns the pages of the buffer at p read-only.
    void readOnly(const uint8_t* p) {
        for (const Map& m : maps_) {
            if (p >= m.data && p <= m.data + m.dataBytes) {
                FUZZ_CHECK(mprotect(m.data, m.dataBytes, PROT_READ) == 0, "mprotect");
                return;
            }
        }
        FUZZ_CHECK(false, "not a buffer of this arena");
    }

private:
    struct Map {
        void* base;
        uint8_t* data;
        size_t dataBytes;
    };
    std::vector<Map> maps_;
};

// CRC by polynomial long division, the textbook way: the message bits, most
// significant bit of each byte first, followed by w zero bits, are shifted
// into the remainder one at a time, and the generator (w + 1 bits, x^w
// included) is subtracted whenever the remainder reaches degree w. With
// init nonzero its w bits are added to the first w bits of the dividend, which
// is what starting the register at init means.
inline uint32_t crcLongDivision(const uint8_t* msg, size_t n, uint64_t gen, int w, uint32_t init = 0) {
    uint64_t rem = 0;
    const uint64_t top = 1ull << w;
    const size_t bits = 8 * n + static_cast<size_t>(w);
    for (size_t j = 0; j < bits; ++j) {
        unsigned bit = j < 8 * n ? (msg[j / 8] >> (7 - j % 8)) & 1u : 0u;
        if (j < static_cast<size_t>(w)) bit ^= (init >> (w - 1 - static_cast<int>(j))) & 1u;
        rem = (rem << 1) | bit;
        if (rem & top) rem ^= gen;
    }
    return static_cast<uint32_t>(rem);
}

}  // namespace nupfuzz
