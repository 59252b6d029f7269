// SPDX-License-Identifier: MIT
// What the benchmark files share: the vector state every contender starts
// from, the feature answer a CRC export is forced to, and the library of
// today's main for side-by-side runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "feature_control.h"
#include "upper_state.h"

namespace nupbench {

// The upper vector state a timed call starts from: clean (cleared before the
// timed loop and after it), or dirty (made dirty before every call, as by a
// caller's own AVX code; only where the processor has AVX).
enum State : int { kClean = 0, kDirty = 1 };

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

// Side by side in one loop: batches of `calls` calls of a and of b for the
// whole run, in the order a b b a, so that neither side always runs on what
// the other has just brought into the caches. Reports "ratio", the median
// over the a b b a blocks of time(a) / time(b), and "a_ns", "b_ns", the mean
// times per call.
template <class A, class B>
void timeSideBySide(benchmark::State& st, int calls, A&& a, B&& b) {
    using Clock = std::chrono::steady_clock;
    auto batch = [calls](auto& f) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i) f();
        return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    std::vector<double> ratios;
    double total[2] = {0, 0};
    for (auto _ : st) {
        double na = batch(a);
        double nb = batch(b);
        nb += batch(b);
        na += batch(a);
        total[0] += na;
        total[1] += nb;
        ratios.push_back(na / nb);
    }
    finish();
    if (ratios.empty()) return;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
    const double n = 2.0 * static_cast<double>(st.iterations()) * calls;
    st.counters["ratio"] = ratios[ratios.size() / 2];
    st.counters["a_ns"] = total[0] / n;
    st.counters["b_ns"] = total[1] / n;
}

// Dirty against clean: each call of a batch after the upper state is made
// dirty, against each call after it is cleared (the same one instruction).
template <class Call>
void timeDirtyAgainstClean(benchmark::State& st, int calls, Call&& call) {
    if (!nuptest::hasAvxState()) {
        st.SkipWithError("no AVX state on this processor: nothing to make dirty");
        return;
    }
    timeSideBySide(
        st, calls,
        [&] {
            nuptest::dirtyUpperState();
            call();
        },
        [&] {
            nuptest::clearUpperState();
            call();
        });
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
