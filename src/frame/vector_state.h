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



// 0: not yet known; 1: no AVX state; 2: AVX state enabled by the OS.
extern std::atomic<int> ownAvxState;

// Reads cpuid and xgetbv and stores the answer in ownAvxState. Any number of
// threads may race here: each stores the same value.
int ownLearnAvxState();

inline void ownClearUpperVectorState() {
    int state = ownAvxState.load(std::memory_order_relaxed);
    if (__builtin_expect(state == 0, 0)) {
        state = ownLearnAvxState();
    }
    if (state == 2) {
        __asm__ volatile(".byte 0xc5, 0xf8, 0x77" ::: "memory");  // vzeroupper
    }
}


