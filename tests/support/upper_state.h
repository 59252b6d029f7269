// SPDX-License-Identifier: MIT
// The upper halves of the vector registers, for the tests and the
// benchmarks: whether the processor and system have the AVX state, making it
// dirty or clean (inline assembly, to be run only where they do), and reading
// whether it is in use (XGETBV ECX=1, XINUSE bit 2).
#pragma once

#include <cpuid.h>

#include <cstdint>
#include <string>

namespace nuptest {

inline uint64_t xgetbv(uint32_t index) {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    return (uint64_t{hi} << 32) | lo;
}

// Empty when the processor has AVX and the system enables its state; else why not.
inline std::string whyNoAvxState() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) {
        return "the processor has no AVX (or the system does not enable XSAVE)";
    }
    if ((xgetbv(0) & 6) != 6) return "the system does not enable the AVX state";
    return "";
}
inline bool hasAvxState() {
    static const bool has = whyNoAvxState().empty();
    return has;
}

// Empty when the use of the AVX state can be read; else why not.
inline std::string whyNoXinuse() {
    if (std::string why = whyNoAvxState(); !why.empty()) return why;
    unsigned a, b, c, d;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & 4)) return "XGETBV with ECX=1 (XINUSE) is not supported";
    return "";
}
inline bool upperStateInUse() { return (xgetbv(1) & 4) != 0; }

// Sets the upper half of ymm15, as a caller's AVX code leaves it. AVX only.
inline void dirtyUpperState() { __asm__ volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" ::: "xmm15", "memory"); }
// Clears every upper half. AVX only.
inline void clearUpperState() { __asm__ volatile("vzeroupper" ::: "memory"); }

}  // namespace nuptest
