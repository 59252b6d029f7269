// SPDX-License-Identifier: MIT
// The caller's vector state. The library is legacy SSE. On a processor with
// AVX, a caller that leaves the upper halves of the ymm/zmm registers in use
// makes every legacy-SSE instruction wait on, or merge into, those halves: the
// exports run up to 2.5 times slower. Each export therefore clears the upper
// halves (vzeroupper) after its argument checks, where the processor has AVX;
// the low 128 bits, and with them every SSE value, are left as they are.
// vzeroupper is VEX-encoded and faults without AVX, so it is gated on a fact
// about the processor learned once (cpuid and xgetbv) and then only read.
#pragma once

#include <atomic>

#include "nupeq4.h"

// What ownAvxState holds: not yet learned, no usable AVX state, or AVX with
// the upper state enabled by the system (vzeroupper may run).
enum : int { kAvxStateUnknown = 0, kAvxStateAbsent = 1, kAvxStatePresent = 2 };

// The gate's decision from the processor's own words: ecx1 is CPUID leaf 1's
// ECX, xcr0 the low word of XCR0 (read only where ecx1 has OSXSAVE, pass 0
// otherwise). vzeroupper may run only when the processor has AVX (ECX bit
// 28), the system has enabled XSAVE (OSXSAVE, bit 27) and XCR0 has both the
// SSE and the upper AVX state (bits 1 and 2): without either bit an AVX
// instruction faults.
constexpr int ownAvxStateOf(Nup32u ecx1, Nup32u xcr0) {
    const Nup32u kOsxsave = 1u << 27, kAvx = 1u << 28, kSseAndUpper = 0x6u;
    const bool usable = (ecx1 & kOsxsave) != 0 && (ecx1 & kAvx) != 0 && (xcr0 & kSseAndUpper) == kSseAndUpper;
    return usable ? kAvxStatePresent : kAvxStateAbsent;
}

// One of the values above. Written only by ownLearnAvxState, always with the
// same value, so any number of threads may race there. Hidden, so that the
// gate reads it in one instruction rather than through the GOT.
extern std::atomic<int> ownAvxState __attribute__((visibility("hidden")));

// Reads cpuid (and xgetbv where it may) and stores ownAvxStateOf(...) in
// ownAvxState; returns it.
int ownLearnAvxState();

__attribute__((always_inline)) inline void ownVzeroupper() {
    __asm__ volatile(".byte 0xc5, 0xf8, 0x77" ::: "memory");  // vzeroupper
}

// The gate. On a processor without AVX (every Atom core) it costs one compare
// with the cached answer and one branch.
inline void ownClearUpperVectorState() {
    int state = ownAvxState.load(std::memory_order_relaxed);
    if (state != kAvxStateAbsent) {
        if (__builtin_expect(state == kAvxStateUnknown, 0)) {
            state = ownLearnAvxState();
        }
        if (state == kAvxStatePresent) {
            ownVzeroupper();
        }
    }
}

// The same for an entry whose fast path makes no call, so that it keeps
// nothing across one: false, and nothing done, while the answer is not yet
// known. The entry then returns ownLearnAvxStateThen<itself>(its arguments),
// which learns the answer and enters it again.
inline bool ownClearUpperVectorStateIfKnown() {
    const int state = ownAvxState.load(std::memory_order_relaxed);
    if (state != kAvxStateAbsent) {
        if (__builtin_expect(state == kAvxStateUnknown, 0)) {
            return false;
        }
        ownVzeroupper();
    }
    return true;
}

template <auto Entry, class... Args>
__attribute__((noinline, cold)) NupStatus ownLearnAvxStateThen(Args... args) {
    ownLearnAvxState();
    return Entry(args...);
}
