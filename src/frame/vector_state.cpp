// SPDX-License-Identifier: MIT
#include "frame/vector_state.h"

#include <cpuid.h>

// Constant-initialised: no constructor runs when the library loads.
std::atomic<int> ownUpperState{kUpperStateUnknown};

int ownLearnUpperState() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    bool amd = false;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // "AuthenticAMD", as EBX, EDX, ECX.
        amd = ebx == 0x68747541u && edx == 0x69746e65u && ecx == 0x444d4163u;
    }
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        eax = 0;
        ecx = 0;
    }
    unsigned xcr0 = 0;
    if ((ecx & bit_OSXSAVE) != 0) {
        // xgetbv with ecx = 0 reads XCR0; it faults unless the system has
        // enabled XSAVE (OSXSAVE).
        unsigned hi = 0;
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0), "=d"(hi) : "c"(0));
    }
    const int state = ownUpperStateOf(ecx, xcr0, eax, amd);
    ownUpperState.store(state, std::memory_order_relaxed);
    return state;
}
