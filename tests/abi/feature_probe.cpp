// SPDX-License-Identifier: MIT
// What the real core library answers for carry-less multiplication (no test
// stand-in in this program), against what the processor reports itself
// (CPUID leaf 1, ECX bit 1) and, where the runner knows the processor (the
// emulated ones of scripts/qemu-tests), against what it says to expect:
// NUPEQ4_EXPECT_CLMUL=0 or 1.
#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nupcore.h"

int main() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool reported = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) != 0;
    const bool has = ownGetFeature(NUP_FEATURE_CLMUL) != 0;
    std::printf("ownGetFeature(0x800) says %s, CPUID says %s\n", has ? "yes" : "no", reported ? "yes" : "no");
    int failed = has != reported;
    if (const char* expect = std::getenv("NUPEQ4_EXPECT_CLMUL")) {
        if (std::strcmp(expect, "0") != 0 && std::strcmp(expect, "1") != 0) {
            std::printf("NUPEQ4_EXPECT_CLMUL=%s: must be 0 or 1\n", expect);
            return 1;
        }
        const bool want = expect[0] == '1';
        std::printf("expected %s\n", want ? "yes" : "no");
        failed |= has != want;
    }
    return failed;
}
