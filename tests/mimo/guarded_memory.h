// SPDX-License-Identifier: MIT
// Buffers that end exactly where an inaccessible page begins, so that any read
// past their last byte faults, and an inaccessible page to stand in for rows
// that must never be read.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace nuptest {

inline size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

class GuardedBuffer {
public:
    GuardedBuffer() = default;
    explicit GuardedBuffer(size_t bytes) { reset(bytes); }
    ~GuardedBuffer() { release(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    GuardedBuffer(GuardedBuffer&& o) noexcept { *this = static_cast<GuardedBuffer&&>(o); }
    GuardedBuffer& operator=(GuardedBuffer&& o) noexcept {
        if (this != &o) {
            release();
            map_ = o.map_;
            mapLen_ = o.mapLen_;
            data_ = o.data_;
            bytes_ = o.bytes_;
            o.map_ = nullptr;
            o.mapLen_ = 0;
            o.data_ = nullptr;
            o.bytes_ = 0;
        }
        return *this;
    }

    // bytes usable bytes whose end touches a PROT_NONE page.
    void reset(size_t bytes) {
        release();
        const size_t pg = pageSize();
        const size_t body = (bytes + pg - 1) / pg * pg;
        mapLen_ = body + pg;
        void* m = mmap(nullptr, mapLen_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        map_ = static_cast<uint8_t*>(m);
        if (mprotect(map_ + body, pg, PROT_NONE) != 0) std::abort();
        data_ = map_ + body - bytes;
        bytes_ = bytes;
    }

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(data_);
    }

private:
    void release() {
        if (map_ != nullptr) munmap(map_, mapLen_);
        map_ = nullptr;
        data_ = nullptr;
        mapLen_ = 0;
        bytes_ = 0;
    }
    uint8_t* map_ = nullptr;
    size_t mapLen_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

// One page that can be neither read nor written.
class NoAccessPage {
public:
    NoAccessPage() {
        void* m = mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        page_ = static_cast<uint8_t*>(m);
    }
    ~NoAccessPage() { munmap(page_, pageSize()); }
    NoAccessPage(const NoAccessPage&) = delete;
    NoAccessPage& operator=(const NoAccessPage&) = delete;
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(page_);
    }

private:
    uint8_t* page_;
};

}  // namespace nuptest
