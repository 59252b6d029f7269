// SPDX-License-Identifier: MIT
// Side-by-side timing. The machines this runs on change speed by large
// factors within seconds, so contenders are never timed in separate runs:
// a group alternates short batches of every contender (A B C A B C ...) for
// the whole repetition and reports each one's mean time per call, and a
// scaling crew alternates phases of 1, 2, 4 and 8 busy threads the same way.
// Ratios are formed per repetition and their median is what gets quoted.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "path_switch.h"

namespace nupbench {

inline double nowNs() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Seconds each repetition of a group or crew runs (NUPBENCH_SECONDS overrides).
double repetitionSeconds(double fallback);

// One thing a group times. run(seed, calls) makes `calls` calls, each taking
// its input from the previous call's result, and returns a value derived
// from the last one (the next batch's seed), so no call can be skipped or
// overlapped with the next by the compiler or the processor.
struct Contender {
    std::string name;
    Path path = Path::Real;
    std::function<uint32_t(uint32_t seed, long calls)> run;
    // Empty when the contender can be timed, else why not (checked once).
    std::function<std::string()> check;
};

// A chain of dependent one-cycle additions: its time per call, 1024 cycles,
// measured in the same loop as the other contenders, turns their times into
// processor cycles at whatever clock the core runs at that moment.
Contender cycleRuler();
constexpr double kRulerCycles = 1024.0;

class Group {
public:
    void add(Contender c) { contenders_.push_back(std::move(c)); }
    // Times every contender with batches of about batchNs each until `seconds`
    // have passed (at least three rounds) and reports "<name>" = ns per call.
    void run(benchmark::State& state, double seconds, double batchNs);

private:
    std::vector<Contender> contenders_;
};

// Probes for the scaling ceiling: eight independent chains of 16-byte
// integer additions, and of carry-less multiplications (1024 of either per
// call), bound by execution units; and the cycle ruler, bound by latency
// alone. A core whose execution units are shared with another (virtual) core
// slows the first two, not the ruler; a slower clock slows all three.
uint32_t vectorAddRun(uint32_t seed, long calls);
uint32_t clmulRun(uint32_t seed, long calls);
uint32_t rulerRun(uint32_t seed, long calls);

// Workers with private data, each in its own thread for the crew's lifetime.
// W(int worker) builds the worker's data inside its thread; W::run(seed,
// calls) works like Contender::run. Task 0 is the workload, tasks 1 to 3 the
// vector-addition, carry-less-multiplication and cycle-ruler probes.
template <class W>
class Crew {
public:
    static constexpr int kTasks = 4;

    explicit Crew(int workers) {
        for (int t = 0; t < workers; ++t) {
            threads_.emplace_back([this, t] { loop(t); });
        }
        std::unique_lock<std::mutex> lock(mutex_);
        doneCv_.wait(lock, [&] { return ready_ == static_cast<int>(threads_.size()); });
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            ++generation_;
        }
        startCv_.notify_all();
        for (auto& t : threads_) t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The first `active` workers each make `calls` calls of `task` at once;
    // returns the wall time in ns.
    double phase(int task, int active, long calls) {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = task;
        active_ = active;
        calls_ = calls;
        finished_ = 0;
        ++generation_;
        const double t0 = nowNs();
        lock.unlock();
        startCv_.notify_all();
        lock.lock();
        doneCv_.wait(lock, [&] { return finished_ == active_; });
        return nowNs() - t0;
    }

private:
    void loop(int t) {
        W work(t);
        uint32_t seed = static_cast<uint32_t>(t);
        long seen;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen = generation_;
            ++ready_;
        }
        doneCv_.notify_all();
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            startCv_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            if (stop_) return;
            if (t >= active_) continue;
            const long calls = calls_;
            const int task = task_;
            lock.unlock();
            switch (task) {
                case 0: seed = work.run(seed, calls); break;
                case 1: seed = vectorAddRun(seed, calls); break;
                case 2: seed = clmulRun(seed, calls); break;
                default: seed = rulerRun(seed, calls); break;
            }
            benchmark::DoNotOptimize(seed);
            lock.lock();
            ++finished_;
            if (finished_ == active_) {
                lock.unlock();
                doneCv_.notify_all();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable startCv_;
    std::condition_variable doneCv_;
    long generation_ = 0;
    int ready_ = 0;
    int task_ = 0;
    int active_ = 0;
    long calls_ = 0;
    int finished_ = 0;
    bool stop_ = false;
};

// Thread counts of the scaling runs.
inline const std::vector<int>& scalingThreads() {
    static const std::vector<int> counts{1, 2, 4, 8};
    return counts;
}

// Alternates phases of every thread count and task, about phaseNs each, for
// `seconds`, and reports "t<N>" = workload calls per second of all N threads
// together, "add<N>", "clmul<N>" and "chain<N>" the same for the probes.
template <class W>
void runScaling(benchmark::State& state, double seconds, double phaseNs) {
    const auto& counts = scalingThreads();
    Crew<W> crew(counts.back());
    const int tasks = Crew<W>::kTasks;
    // Size the phases of each task from one worker's speed.
    std::vector<long> calls(tasks, 1);
    for (int task = 0; task < tasks; ++task) {
        for (;;) {
            const double ns = crew.phase(task, 1, calls[task]);
            if (ns >= phaseNs / 4 || calls[task] > (1L << 40)) {
                calls[task] = std::max(1L, static_cast<long>(static_cast<double>(calls[task]) * phaseNs / ns));
                break;
            }
            calls[task] *= 4;
        }
    }
    const size_t slots = counts.size() * static_cast<size_t>(tasks);
    std::vector<double> ns(slots, 0.0);
    long rounds = 0;
    for (auto _ : state) {
        const double start = nowNs();
        do {
            // Rotate the order so no phase always follows the same one.
            for (size_t k = 0; k < slots; ++k) {
                const size_t s = (k + static_cast<size_t>(rounds)) % slots;
                const int task = static_cast<int>(s % static_cast<size_t>(tasks));
                const size_t i = s / static_cast<size_t>(tasks);
                ns[s] += crew.phase(task, counts[i], calls[task]);
            }
            ++rounds;
        } while (rounds < 3 || nowNs() - start < seconds * 1e9);
    }
    static const char* const kPrefix[] = {"t", "add", "clmul", "chain"};
    for (size_t s = 0; s < slots; ++s) {
        const int task = static_cast<int>(s % static_cast<size_t>(tasks));
        const int n = counts[s / static_cast<size_t>(tasks)];
        const double total = static_cast<double>(n) * static_cast<double>(calls[task]) * static_cast<double>(rounds);
        state.counters[kPrefix[task] + std::to_string(n)] = total / (ns[s] * 1e-9);
    }
    state.counters["rounds"] = static_cast<double>(rounds);
}

// Keeps results alive across the whole program.
void sink(uint32_t v);

}  // namespace nupbench
