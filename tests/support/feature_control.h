// SPDX-License-Identifier: MIT
// Control of the stand-in for ownGetFeature that the tests, the fuzz targets
// and the benchmarks define themselves (feature_override.cpp): it can force
// either CRC path or pass the question on to the real core library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "real_feature_query.h"

namespace nuptest {

enum class FeatureMode {
    Real,      // ask the real core library (the default)
    ForceOn,   // claim carry-less multiplication: the folding paths
    ForceOff,  // deny it: the bit-serial paths
};

void setFeatureMode(FeatureMode mode);
FeatureMode featureMode();

// Calls of ownGetFeature since the last reset, and the mask of the last one,
// kept while counting is on (the default; the benchmarks switch it off).
void setFeatureCounting(bool on);
long featureCalls();
uint64_t lastFeatureMask();
void resetFeatureCalls();

// What the real core library answers for carry-less multiplication.
bool realHasClmul();

// The real core library's query (never this executable's stand-in), or null.
FeatureQuery realFeatureQuery();

// The modes a test may use here: ForceOn only where the processor has the instruction.
std::vector<FeatureMode> availableModes();
std::string modeName(FeatureMode mode);

// Sets a mode for one scope and restores the previous one.
class ScopedFeatureMode {
public:
    explicit ScopedFeatureMode(FeatureMode mode) : saved_(featureMode()) { setFeatureMode(mode); }
    ~ScopedFeatureMode() { setFeatureMode(saved_); }
    ScopedFeatureMode(const ScopedFeatureMode&) = delete;
    ScopedFeatureMode& operator=(const ScopedFeatureMode&) = delete;

private:
    FeatureMode saved_;
};

}  // namespace nuptest
