// SPDX-License-Identifier: MIT
// Detectors through their exported names beside the scalar reference model,
// at twelve symbols of 1200 and of 3276 subcarriers, and their thread scaling.
//
// mimo/<detector>/<subcarriers>: "lib" and "ref" = ns per call of 12 symbols.
// scaling/<detector>: "t1" ... "t8" = calls per second of N threads together,
//   each thread with its own data and output, beside the same for two probes
//   that touch no memory ("add<N>", "clmul<N>", see harness.h).
#include <cstdlib>
#include <string>

#include "harness.h"
#include "mimo_data.h"

namespace nupbench {
namespace {

// Data sets rotated per group (NUPBENCH_MIMO_SETS overrides: 1 keeps a
// 1200-subcarrier case inside the core's own cache, to tell arithmetic from
// memory traffic).
int dataSets() {
    if (const char* s = std::getenv("NUPBENCH_MIMO_SETS")) {
        const int v = std::atoi(s);
        if (v > 0) return v;
    }
    return 3;
}

Contender detectorContender(const char* name, MimoFn fn, MimoCase* mc) {
    Contender c;
    c.name = name;
    c.run = [fn, mc](uint32_t seed, long calls) { return mc->run(fn, seed, calls); };
    return c;
}

void mimoGroup(benchmark::State& state, Detector det, int nsc) {
    MimoCase mc(det, nsc, dataSets(), 0xD7u + static_cast<uint32_t>(nsc));
    const DetectorInfo& info = detectorInfo(det);
    Contender lib = detectorContender("lib", info.lib, &mc);
    lib.check = [&mc] { return mc.check(); };
    Contender ref = detectorContender("ref", info.ref, &mc);
    ref.check = [&info]() -> std::string { return info.ref ? "" : "reference model not built"; };
    Group g;
    g.add(lib);
    g.add(ref);
    g.add(cycleRuler());
    g.run(state, repetitionSeconds(0.3), 200e3);
    state.counters["subcarriers"] = static_cast<double>(MimoCase::kSymbols) * nsc;
}

// Scaling runs at 1200 subcarriers with two data sets per thread, so eight
// threads' data stays within the shared last-level cache.
template <Detector D>
struct MimoWorker {
    MimoCase mc;
    explicit MimoWorker(int t) : mc(D, 1200, 2, 0x7A1Du + static_cast<uint32_t>(t)) {}
    uint32_t run(uint32_t seed, long calls) { return mc.run(detectorInfo(D).lib, seed, calls); }
};

template <Detector D>
void scaling(benchmark::State& state) {
    {
        MimoCase probe(D, 1200, 1, 1);
        if (const std::string why = probe.check(); !why.empty()) {
            state.SkipWithError(why.c_str());
            for (auto _ : state) {
            }
            return;
        }
    }
    runScaling<MimoWorker<D>>(state, repetitionSeconds(0.3) * 2, 10e6);
    state.counters["subcarriers"] = static_cast<double>(MimoCase::kSymbols) * 1200;
}

[[maybe_unused]] const bool kRegistered = [] {
    for (Detector d : allDetectors()) {
        for (int nsc : {1200, 3276}) {
            const std::string name = std::string("mimo/") + detectorInfo(d).name + "/" + std::to_string(nsc);
            benchmark::RegisterBenchmark(name.c_str(), mimoGroup, d, nsc)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("scaling/1X2", scaling<Detector::D1X2>)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scaling/1X4", scaling<Detector::D1X4>)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scaling/2X2", scaling<Detector::D2X2>)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("scaling/2X4", scaling<Detector::D2X4>)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace nupbench
