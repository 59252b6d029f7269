// SPDX-License-Identifier: MIT
// What the benchmark files share: the vector state every contender starts
// from, the feature answer a CRC export is forced to, and the library of
// today's main for side-by-side runs.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "feature_control.h"
#include "upper_state.h"

namespace nupbench {

// The upper vector state a timed call starts from. Clean: cleared before the
// timed loop and after it. Dirty: made dirty before every call, as by a
// caller's own AVX code (only where the processor has AVX).
enum State : int { kClean = 0, kDirty = 1 };
inline const char* stateName(int s) { return s == kDirty ? "dirty" : "clean"; }

// Starts a contender from a clean state; false (and the benchmark skipped)
// when the requested state cannot be made on this processor.
inline bool startFrom(benchmark::State& st, int state) {
    if (state == kDirty && !nuptest::hasAvxState()) {
        st.SkipWithError("no AVX state on this processor: nothing to make dirty");
        return false;
    }
    if (nuptest::hasAvxState()) nuptest::clearUpperState();
    return true;
}
inline void finish() {
    if (nuptest::hasAvxState()) nuptest::clearUpperState();
}
// Before each call of a dirty run.
inline void perCall(int state) {
    if (state == kDirty) nuptest::dirtyUpperState();
}

// Forces the feature answer the CRC exports get (1: carry-less
// multiplication allowed, 0: denied); false (skipped) when 1 is asked of a
// processor without it.
inline bool forceClmul(benchmark::State& st, int clmul) {
    if (clmul == 1 && !nuptest::realHasClmul()) {
        st.SkipWithError("no carry-less multiplication on this processor");
        return false;
    }
    nuptest::setFeatureMode(clmul ? nuptest::FeatureMode::ForceOn : nuptest::FeatureMode::ForceOff);
    return true;
}

// The library of today's main (NUPBENCH_BASELINE: path of its libnupeq4.so),
// loaded on its own (RTLD_LOCAL); it asks this program's feature stand-in too.
// Null without the variable or when the symbol is missing.
void* baselineSymbol(const char* name);
std::string baselinePath();

}  // namespace nupbench
