// SPDX-License-Identifier: MIT
// The public header as C++17 (pedantic, warnings as errors), linked against
// the shared library alone: the names resolve unmangled.
#include "nupeq4.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

static_assert(sizeof(Nup16sc) == 4, "Nup16sc is two 16-bit parts");
static_assert(std::is_same<NupStatus, int32_t>::value, "NupStatus is signed 32-bit");
static_assert(std::is_same<decltype(&nupsCRC_8u),
                           NupStatus (*)(const Nup8u*, int, Nup64u, const Nup64u*, Nup32u, Nup32u*)>::value,
              "nupsCRC_8u prototype");

int main() {
    const NupLibraryVersion* v = nupeGetLibVersion();
    if (v == nullptr || std::strcmp(v->versionText, "2021.2 (r0xf3439343)") != 0) {
        std::fputs("version record\n", stderr);
        return 1;
    }
    Nup64u prepared = 0;
    if (nupsGenCRCOptPoly_8u(0x104C11DB7ull, nullptr) != nupStatusNullPointer ||
        nupsGenCRCOptPoly_8u(0x104C11DB7ull, &prepared) != nupStatusOk || prepared != 0x104C11DB7ull) {
        std::fputs("prepared polynomial\n", stderr);
        return 1;
    }
    return 0;
}
