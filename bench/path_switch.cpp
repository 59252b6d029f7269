// SPDX-License-Identifier: MIT
#include "path_switch.h"

#include <atomic>

#include "nupcore.h"
#include "real_feature_query.h"

namespace nupbench {
namespace {

std::atomic<int> gPath{static_cast<int>(Path::Real)};

using nuptest::FeatureQuery;

FeatureQuery realQuery() {
    static const FeatureQuery fn = nuptest::findRealFeatureQuery();
    return fn;
}

}  // namespace

void setPath(Path path) { gPath.store(static_cast<int>(path), std::memory_order_relaxed); }
Path currentPath() { return static_cast<Path>(gPath.load(std::memory_order_relaxed)); }

bool realHasClmul() {
    const FeatureQuery fn = realQuery();
    return fn != nullptr && fn(NUP_FEATURE_CLMUL) != 0;
}

const char* pathName(Path path) {
    switch (path) {
        case Path::Real: return "real";
        case Path::Fold: return "fold";
        case Path::Serial: return "serial";
    }
    return "?";
}

}  // namespace nupbench

namespace nupbench {
namespace {
// Out of line, so the forced answers below need no stack frame: they cost
// about what the core library's own query costs.
__attribute__((noinline, cold)) int32_t askReal(uint64_t mask) {
    const FeatureQuery fn = realQuery();
    return fn != nullptr ? fn(mask) : 0;
}
}  // namespace
}  // namespace nupbench

extern "C" __attribute__((visibility("default"))) int32_t ownGetFeature(uint64_t mask) {
    const int path = nupbench::gPath.load(std::memory_order_relaxed);
    if (path == static_cast<int>(nupbench::Path::Fold)) return (mask & ~NUP_FEATURE_CLMUL) == 0;
    if (path == static_cast<int>(nupbench::Path::Serial)) return 0;
    return nupbench::askReal(mask);
}
