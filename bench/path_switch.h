// SPDX-License-Identifier: MIT
// The benchmark programs define ownGetFeature themselves and export it, so the
// shared library asks them and a benchmark can send each CRC export down the
// path it wants to time. Unlike the test stand-in this one keeps no counters:
// every call is one relaxed load, so short CRCs pay no more than they do with
// the real core library and threads share no written cache line.
#pragma once

#include <cstdint>

namespace nupbench {

enum class Path : int {
    Real = 0,    // pass the question on to the core library
    Fold = 1,    // claim carry-less multiplication: folding (and short) paths
    Serial = 2,  // deny it: bit-serial paths
};

void setPath(Path path);
Path currentPath();

// What the core library itself answers for carry-less multiplication.
bool realHasClmul();

const char* pathName(Path path);

}  // namespace nupbench
