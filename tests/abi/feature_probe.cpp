// SPDX-License-Identifier: MIT
// What the real core library answers for carry-less multiplication, against
// what the caller says the processor (or its emulation) has:
// NUPEQ4_EXPECT_CLMUL=0 or 1. Without the variable there is nothing to check
// and the test reports itself skipped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nupcore.h"

int main() {
    const char* expect = std::getenv("NUPEQ4_EXPECT_CLMUL");
    if (expect == nullptr || (std::strcmp(expect, "0") != 0 && std::strcmp(expect, "1") != 0)) {
        std::puts("NUPEQ4_EXPECT_CLMUL not set to 0 or 1: skipped");
        return 77;
    }
    const bool want = expect[0] == '1';
    const bool has = ownGetFeature(NUP_FEATURE_CLMUL) != 0;
    std::printf("ownGetFeature(0x800) says %s, expected %s\n", has ? "yes" : "no", want ? "yes" : "no");
    return has == want ? 0 : 1;
}
