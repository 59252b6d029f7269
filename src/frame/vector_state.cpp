// SPDX-License-Identifier: MIT
#include "frame/vector_state.h"

#include <cpuid.h>



// Constant-initialised: no constructor runs when the library loads.
std::atomic<int> ownAvxState{0};

int ownLearnAvxState() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    int state = 1;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        const bool osxsave = (ecx & bit_OSXSAVE) != 0;
        const bool avx = (ecx & bit_AVX) != 0;
        if (osxsave && avx) {
            unsigned lo = 0, hi = 0;
            // xgetbv with ecx = 0 reads XCR0: bits 1 and 2 say the OS saves
            // the SSE and the upper AVX state.
            __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
            if ((lo & 0x6u) == 0x6u) state = 2;
        }
    }
    ownAvxState.store(state, std::memory_order_relaxed);
    return state;
}


