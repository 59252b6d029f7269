// SPDX-License-Identifier: MIT
// The core library's own ownGetFeature, for programs that define a stand-in
// of that name themselves (tests, benchmarks) and still want the real answer.
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include "nupeq4_build_facts.h"

namespace nuptest {

using FeatureQuery = int32_t (*)(uint64_t);

// The next definition after the calling executable's: the core library's.
// When nothing has loaded that library yet, it is loaded by its soname.
inline FeatureQuery findRealFeatureQuery() {
    void* sym = dlsym(RTLD_NEXT, "ownGetFeature");
    if (sym == nullptr) {
        if (void* lib = dlopen(NUPCORE_SONAME, RTLD_NOW | RTLD_LOCAL)) {
            sym = dlsym(lib, "ownGetFeature");
        }
    }
    return reinterpret_cast<FeatureQuery>(sym);
}

}  // namespace nuptest
