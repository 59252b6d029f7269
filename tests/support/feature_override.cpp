// SPDX-License-Identifier: MIT
// The stand-in for the core library's ownGetFeature, linked into the tests,
// the fuzz targets and the benchmarks. A forced answer costs one relaxed load
// and, while counting is on (the default), two counter updates; the
// benchmarks switch counting off, so a short CRC pays what it pays with the
// core library and threads share no written cache line.
#include <atomic>

#include "feature_control.h"
#include "nupcore.h"
#include "real_feature_query.h"

namespace nuptest {
namespace {

constexpr int kModeMask = 3;
constexpr int kCounting = 4;

std::atomic<int> gState{static_cast<int>(FeatureMode::Real) | kCounting};
std::atomic<long> gCalls{0};
std::atomic<uint64_t> gLastMask{0};

FeatureQuery realQuery() {
    static const FeatureQuery fn = findRealFeatureQuery();
    return fn;
}

// Out of line, so the forced answers need no stack frame.
__attribute__((noinline, cold)) int32_t askReal(uint64_t mask) {
    const FeatureQuery fn = realQuery();
    return fn != nullptr ? fn(mask) : 0;
}

void update(int keep, int set) {
    int s = gState.load(std::memory_order_relaxed);
    while (!gState.compare_exchange_weak(s, (s & keep) | set)) {
    }
}

}  // namespace

void setFeatureMode(FeatureMode mode) { update(~kModeMask, static_cast<int>(mode)); }
FeatureMode featureMode() { return static_cast<FeatureMode>(gState.load() & kModeMask); }
void setFeatureCounting(bool on) { update(~kCounting, on ? kCounting : 0); }
long featureCalls() { return gCalls.load(); }
uint64_t lastFeatureMask() { return gLastMask.load(); }
void resetFeatureCalls() {
    gCalls.store(0);
    gLastMask.store(0);
}

FeatureQuery realFeatureQuery() { return realQuery(); }

bool realHasClmul() {
    const FeatureQuery fn = realQuery();
    return fn != nullptr && fn(NUP_FEATURE_CLMUL) != 0;
}

std::vector<FeatureMode> availableModes() {
    std::vector<FeatureMode> modes{FeatureMode::ForceOff};
    if (realHasClmul()) {
        modes.push_back(FeatureMode::ForceOn);
    }
    return modes;
}

std::string modeName(FeatureMode mode) {
    switch (mode) {
        case FeatureMode::Real: return "Real";
        case FeatureMode::ForceOn: return "Clmul";
        case FeatureMode::ForceOff: return "NoClmul";
    }
    return "?";
}

}  // namespace nuptest

extern "C" __attribute__((visibility("default"))) int32_t ownGetFeature(uint64_t mask) {
    using nuptest::FeatureMode;
    const int state = nuptest::gState.load(std::memory_order_relaxed);
    if (state & nuptest::kCounting) {
        nuptest::gCalls.fetch_add(1);
        nuptest::gLastMask.store(mask);
    }
    switch (static_cast<FeatureMode>(state & nuptest::kModeMask)) {
        case FeatureMode::ForceOn: return (mask & ~NUP_FEATURE_CLMUL) ? 0 : 1;
        case FeatureMode::ForceOff: return 0;
        case FeatureMode::Real: break;
    }
    return nuptest::askReal(mask);
}
