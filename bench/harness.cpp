// SPDX-License-Identifier: MIT
#include "harness.h"

#include <atomic>
#include <cstdlib>

#include <emmintrin.h>

namespace nupbench {

// Times contenders against each other in one interleaved loop and supplies the instruction chains
// used as rulers and probes. A group first drops contenders whose check reports a reason, then
// sizes a batch for each survivor, then rotates through them until time is up. One seed runs
// through the batches and ends in a global sink, and the selected path is switched before each
// check and batch.
double repetitionSeconds(double fallback) {
    if (const char* s = std::getenv("NUPBENCH_SECONDS")) {
        const double v = std::atof(s);
        // Text that is not a number makes atof return 0, so it ends at the fallback just as zero
        // and negative values do.
        if (v > 0) return v;
    }
    return fallback;
}

namespace {
std::atomic<uint32_t> gSink{0};

// 64 passes of 16 additions make the 1024 dependent steps that kRulerCycles states; change both
// together. The volatile asm stops the compiler from folding them into one addition.
uint32_t ruler(uint32_t seed, long calls) {
    uint64_t x = seed;
    for (long i = 0; i < calls; ++i) {
        for (int j = 0; j < 64; ++j) {
            asm volatile(
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                : "+r"(x));
        }
    }
    return static_cast<uint32_t>(x);
}
}  // namespace

// Each use advances eight separate registers by one step from xmm8. The op text carries any
// immediate operand with its comma, as in "pclmulqdq $0,".
#define NUPBENCH_EIGHT(op) \
    op " %%xmm8, %0\n\t" op " %%xmm8, %1\n\t" op " %%xmm8, %2\n\t" op " %%xmm8, %3\n\t" \
    op " %%xmm8, %4\n\t" op " %%xmm8, %5\n\t" op " %%xmm8, %6\n\t" op " %%xmm8, %7\n\t"

// Two rounds of eight operations, 64 times over, give 1024 per call. Kind is resolved at compile
// time, so no branch enters the timed loop.
template <int Kind>
uint32_t eightChains(uint32_t seed, long calls) {
    __m128i v0 = _mm_set1_epi32(static_cast<int>(seed)), v1 = v0, v2 = v0, v3 = v0, v4 = v0, v5 = v0, v6 = v0,
            v7 = v0;
    const __m128i k = _mm_set1_epi32(0x1234567);
    for (long i = 0; i < calls; ++i) {
        for (int j = 0; j < 64; ++j) {
            if constexpr (Kind == 0) {
                asm volatile("movdqa %8, %%xmm8\n\t" NUPBENCH_EIGHT("paddd") NUPBENCH_EIGHT("paddd")
                             : "+x"(v0), "+x"(v1), "+x"(v2), "+x"(v3), "+x"(v4), "+x"(v5), "+x"(v6), "+x"(v7)
                             : "x"(k)
                             : "xmm8");
            } else {
                asm volatile("movdqa %8, %%xmm8\n\t" NUPBENCH_EIGHT("pclmulqdq $0,") NUPBENCH_EIGHT("pclmulqdq $0,")
                             : "+x"(v0), "+x"(v1), "+x"(v2), "+x"(v3), "+x"(v4), "+x"(v5), "+x"(v6), "+x"(v7)
                             : "x"(k)
                             : "xmm8");
            }
        }
    }
    const __m128i s = _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(v0, v1), _mm_xor_si128(v2, v3)),
                                    _mm_xor_si128(_mm_xor_si128(v4, v5), _mm_xor_si128(v6, v7)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

uint32_t vectorAddRun(uint32_t seed, long calls) { return eightChains<0>(seed, calls); }
uint32_t clmulRun(uint32_t seed, long calls) { return eightChains<1>(seed, calls); }

uint32_t rulerRun(uint32_t seed, long calls) { return ruler(seed, calls); }

// Gives the final seed an observable use; relaxed order is enough because no other data is
// published through it.
void sink(uint32_t v) { gSink.fetch_xor(v, std::memory_order_relaxed); }

Contender cycleRuler() {
    Contender c;
    c.name = "cycles";
    c.run = ruler;
    return c;
}

void Group::run(benchmark::State& state, double seconds, double batchNs) {
    struct Live {
        Contender* c;
        long batch = 1;
        double ns = 0;
        long calls = 0;
    };
    std::vector<Live> live;
    std::string skipped;
    for (auto& c : contenders_) {
        // The path is set before the check so that the check exercises the code that will be
        // timed.
        setPath(c.path);
        const std::string why = c.check ? c.check() : std::string();
        if (why.empty()) {
            live.push_back(Live{&c});
        } else {
            skipped += (skipped.empty() ? "" : "; ") + c.name + ": " + why;
        }
    }
    if (live.empty()) {
        state.SkipWithError(("nothing to time (" + skipped + ")").c_str());
        for (auto _ : state) {
        }
        return;
    }
    uint32_t seed = 1;
    // Batch sizes from a warm-up of about a millisecond per contender.
    for (auto& l : live) {
        setPath(l.c->path);
        long calls = 1;
        for (;;) {
            const double t0 = nowNs();
            seed = l.c->run(seed, calls);
            const double ns = nowNs() - t0;
            if (ns >= 1e6 || calls >= (1L << 30)) {
                // For batchNs = 20000, a warm-up of 1024 calls in 1280000 ns gives a batch of 16;
                // slow contenders still get one call.
                l.batch = std::max(1L, static_cast<long>(batchNs * static_cast<double>(calls) / ns));
                break;
            }
            calls *= 2;
        }
    }
    long rounds = 0;
    for (auto _ : state) {
        const double start = nowNs();
        do {
            for (size_t k = 0; k < live.size(); ++k) {
                // Each round starts one contender later: with three live, the order is 0 1 2, then
                // 1 2 0, so none keeps a fixed place in the round.
                Live& l = live[(k + static_cast<size_t>(rounds)) % live.size()];
                setPath(l.c->path);
                const double t0 = nowNs();
                seed = l.c->run(seed, l.batch);
                l.ns += nowNs() - t0;
                l.calls += l.batch;
            }
            ++rounds;
        } while (rounds < 3 || nowNs() - start < seconds * 1e9);
    }
    // Otherwise the last contender's path would stay selected for whatever runs next.
    setPath(Path::Real);
    sink(seed);
    for (auto& l : live) {
        state.counters[l.c->name] = l.ns / static_cast<double>(l.calls);
    }
    state.counters["rounds"] = static_cast<double>(rounds);
    if (!skipped.empty()) state.SetLabel("skipped " + skipped);
}

}  // namespace nupbench
