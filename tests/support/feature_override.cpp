// SPDX-License-Identifier: MIT
#include <atomic>

#include "feature_control.h"
#include "nupcore.h"
#include "real_feature_query.h"

namespace nuptest {
namespace {

std::atomic<int> gMode{static_cast<int>(FeatureMode::Real)};
std::atomic<long> gCalls{0};
std::atomic<uint64_t> gLastMask{0};


FeatureQuery realQuery() {
    static const FeatureQuery fn = findRealFeatureQuery();
    return fn;
}

}  // namespace

void setFeatureMode(FeatureMode mode) { gMode.store(static_cast<int>(mode)); }
FeatureMode featureMode() { return static_cast<FeatureMode>(gMode.load()); }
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
        case FeatureMode::ForceOn: return "Folding";
        case FeatureMode::ForceOff: return "BitSerial";
    }
    return "?";
}

}  // namespace nuptest

extern "C" int32_t ownGetFeature(uint64_t mask) {
    using nuptest::FeatureMode;
    nuptest::gCalls.fetch_add(1);
    nuptest::gLastMask.store(mask);
    switch (static_cast<FeatureMode>(nuptest::gMode.load())) {
        case FeatureMode::ForceOn: return (mask & ~NUP_FEATURE_CLMUL) ? 0 : 1;
        case FeatureMode::ForceOff: return 0;
        case FeatureMode::Real: break;
    }
    const nuptest::FeatureQuery fn = nuptest::realQuery();
    return fn != nullptr ? fn(mask) : 0;
}
