// SPDX-License-Identifier: MIT
// The benchmark program's main: the processor and its vector extensions
// first (printed and in the JSON context), then Google Benchmark.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"

namespace nupbench {

std::string baselinePath() {
    const char* p = std::getenv("NUPBENCH_BASELINE");
    return p != nullptr ? p : "";
}

void* baselineSymbol(const char* name) {
    static void* const lib = [] {
        const std::string path = baselinePath();
        return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return lib != nullptr ? dlsym(lib, name) : nullptr;
}

namespace {

// Model name and the vector extensions that matter here, from /proc/cpuinfo.
void describeProcessor() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, model = "unknown", flags;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "model name" && model == "unknown") model = value;
        if (key == "flags" && flags.empty()) flags = " " + value + " ";
    }
    std::string has;
    for (const char* f : {"sse2", "ssse3", "sse4_1", "sse4_2", "pclmulqdq", "avx", "avx2", "avx512f", "vpclmulqdq"}) {
        if (flags.find(std::string(" ") + f + " ") != std::string::npos) has += std::string(has.empty() ? "" : " ") + f;
    }
    std::printf("processor: %s\nvector extensions: %s\nbaseline library: %s\n", model.c_str(), has.c_str(),
                baselinePath().empty() ? "none (NUPBENCH_BASELINE unset)" : baselinePath().c_str());
    benchmark::AddCustomContext("processor", model);
    benchmark::AddCustomContext("vector_extensions", has);
    benchmark::AddCustomContext("baseline", baselinePath());
}

}  // namespace
}  // namespace nupbench

int main(int argc, char** argv) {
    nuptest::setFeatureCounting(false);  // the stand-in costs what the core library's query costs
    nupbench::describeProcessor();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
