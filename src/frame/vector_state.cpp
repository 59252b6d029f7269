// SPDX-License-Identifier: MIT
#include "frame/vector_state.h"

#include <cpuid.h>

// Constant-initialised: no constructor runs when the library loads.
std::atomic<int> ownAvxState{kAvxStateUnknown};

int ownLearnAvxState() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        ecx = 0;
    }
    unsigned xcr0 = 0;
    if ((ecx & bit_OSXSAVE) != 0) {
        // xgetbv with ecx = 0 reads XCR0; it faults unless the system has
        // enabled XSAVE (OSXSAVE).
        unsigned hi = 0;
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0), "=d"(hi) : "c"(0));
    }
    const int state = ownAvxStateOf(ecx, xcr0);
    ownAvxState.store(state, std::memory_order_relaxed);
    return state;
}
