// SPDX-License-Identifier: MIT
// What the fuzz targets share: reading arguments from the input, buffers
// against inaccessible pages (the shared guarded allocator, with
// AddressSanitizer poisoning for the slack of each page run), the
// long-division CRC of the shared test support, and the check that stops a
// run with a readable message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "crc_reference.h"
#include "guarded_buffer.h"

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

// An address whose page can be neither read nor written: for arguments that
// a call must not touch.
inline void* noAccess() {
    static const nuptest::NoAccessPage page;
    return page.as<void>();
}

// Buffers of one input, each in its own mapping between two inaccessible
// pages; all released together.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (const auto& m : maps_) NUPFUZZ_UNPOISON(m->atStart(), m->slotStride() - nuptest::pageSize());
    }

    // len bytes, readable and writable, placed as flush says.
    uint8_t* buffer(size_t len, Flush flush) {
        maps_.push_back(std::make_unique<nuptest::GuardedBuffer>(len == 0 ? 1 : len));
        const nuptest::GuardedBuffer& m = *maps_.back();
        uint8_t* const body = m.atStart();
        const size_t bodyBytes = m.slotStride() - nuptest::pageSize();
        uint8_t* p = flush == Flush::End ? m.atEnd(len) : body;
        if (flush == Flush::End) {
            NUPFUZZ_POISON(body, bodyBytes - len);
        } else {
            NUPFUZZ_POISON(body + len, bodyBytes - len);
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
        for (const auto& m : maps_) {
            if (m->contains(p)) {
                m->setReadOnly(true);
                return;
            }
        }
        FUZZ_CHECK(false, "not a buffer of this arena");
    }

private:
    std::vector<std::unique_ptr<nuptest::GuardedBuffer>> maps_;
};

// CRC by polynomial long division (the shared reference): gen of degree w,
// x^w included; init starts the register.
inline uint32_t crcLongDivision(const uint8_t* msg, size_t n, uint64_t gen, int w, uint32_t init = 0) {
    FUZZ_CHECK(nuptest::degreeOf(gen) == w, "generator 0x%llx is not of degree %d", static_cast<unsigned long long>(gen), w);
    return nuptest::longDivisionCrc(msg, n, gen, init);
}

}  // namespace nupfuzz
