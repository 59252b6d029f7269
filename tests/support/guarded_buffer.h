// SPDX-License-Identifier: MIT
// Memory against inaccessible pages, for the tests, the fuzz targets and the
// benchmarks: any read or write past either end of a buffer placed against a
// guard faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace nuptest {

inline size_t pageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// `slots` equal bodies of at least `bytes` read-write bytes each (whole pages),
// every one between two inaccessible pages:
//   guard | body 0 | guard | body 1 | guard ...
// One body (the default) is the common case; several give rows a fixed
// distance apart that each end at a guard.
class GuardedBuffer {
public:
    GuardedBuffer() = default;
    explicit GuardedBuffer(size_t bytes, int slots = 1) { reset(bytes, slots); }
    ~GuardedBuffer() { release(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    GuardedBuffer(GuardedBuffer&& o) noexcept { *this = static_cast<GuardedBuffer&&>(o); }
    GuardedBuffer& operator=(GuardedBuffer&& o) noexcept {
        if (this != &o) {
            release();
            map_ = o.map_;
            mapLen_ = o.mapLen_;
            body_ = o.body_;
            bytes_ = o.bytes_;
            slots_ = o.slots_;
            o.map_ = nullptr;
            o.mapLen_ = o.body_ = o.bytes_ = 0;
            o.slots_ = 0;
        }
        return *this;
    }

    void reset(size_t bytes, int slots = 1) {
        release();
        const size_t pg = pageSize();
        body_ = (bytes + pg - 1) / pg * pg;
        bytes_ = bytes;
        slots_ = slots;
        mapLen_ = static_cast<size_t>(slots) * (body_ + pg) + pg;
        void* m = mmap(nullptr, mapLen_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) std::abort();
        map_ = static_cast<uint8_t*>(m);
        for (int j = 0; j < slots; ++j) {
            if (body_ != 0 && mprotect(atStart(j), body_, PROT_READ | PROT_WRITE) != 0) std::abort();
        }
    }

    // The first byte of body j, right after its leading guard.
    uint8_t* atStart(int j = 0) const { return map_ + pageSize() + static_cast<size_t>(j) * slotStride(); }
    // Where n bytes of body j start so that they end right before its trailing guard.
    uint8_t* atEnd(size_t n, int j = 0) const { return atStart(j) + body_ - n; }
    // The requested bytes of body j, ending at its trailing guard.
    uint8_t* data(int j = 0) const { return atEnd(bytes_, j); }
    template <class T>
    T* as(int j = 0) const {
        return reinterpret_cast<T*>(data(j));
    }
    size_t size() const { return bytes_; }
    // Bytes from one body to the next.
    size_t slotStride() const { return body_ + pageSize(); }
    int slots() const { return slots_; }
    // An address inside a page that can be neither read nor written.
    template <class T>
    T* noAccess() const {
        return reinterpret_cast<T*>(map_);
    }
    // Makes body j read-only (or read-write again).
    void setReadOnly(bool readOnly, int j = 0) const {
        if (body_ != 0 && mprotect(atStart(j), body_, readOnly ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
            std::abort();
        }
    }
    bool contains(const void* p) const {
        const uint8_t* q = static_cast<const uint8_t*>(p);
        return map_ != nullptr && q >= map_ && q < map_ + mapLen_;
    }

private:
    void release() {
        if (map_ != nullptr) munmap(map_, mapLen_);
        map_ = nullptr;
    }
    uint8_t* map_ = nullptr;
    size_t mapLen_ = 0;
    size_t body_ = 0;
    size_t bytes_ = 0;
    int slots_ = 0;
};

// One page that can be neither read nor written: for pointers a call must not
// follow.
class NoAccessPage {
public:
    template <class T>
    T* as() const {
        return guard_.noAccess<T>();
    }

private:
    GuardedBuffer guard_{0};
};

}  // namespace nuptest
