// SPDX-License-Identifier: MIT
#include "nupcore.h"

// The compiler's CPU model is filled by a constructor when the runtime loads,
// so asking it costs a load and a test: no cpuid per call (cpuid traps to the
// hypervisor in a virtual machine and would cost more than a short CRC).
extern "C" int32_t ownGetFeature(uint64_t mask) {
    if (mask & ~NUP_FEATURE_CLMUL) {
        return 0;  // a feature this query does not know cannot be promised
    }
    if ((mask & NUP_FEATURE_CLMUL) && !__builtin_cpu_supports("pclmul")) {
        return 0;
    }
    return 1;
}
