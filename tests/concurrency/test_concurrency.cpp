// SPDX-License-Identifier: MIT
// Many threads call every export at once, on shared read-only inputs and
// private outputs; every result must equal the one computed first on a single
// thread. A further thread keeps switching the feature answer between the
// folding and the bit-serial paths, which give the same CRCs, so both paths
// also run side by side.
//
// The amount of work is a setting, not a time: NUPEQ4_STRESS_THREADS (at
// least 8) and NUPEQ4_STRESS_ROUNDS (rounds over the whole job list per
// thread). The defaults keep a release run to a second or two; the
// sanitizer and emulator runs pass fewer rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "feature_control.h"
#include "nupeq4.h"

#ifndef NUPEQ4_STRESS_DEFAULT_ROUNDS
#define NUPEQ4_STRESS_DEFAULT_ROUNDS 2000
#endif

namespace {

int envInt(const char* name, int fallback, int minimum) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    return std::max(minimum, std::atoi(v));
}

// One call of one export. run() writes everything the call produced (the
// status included) into out, which is private to the calling thread.
struct Job {
    std::string name;
    size_t outBytes;
    std::function<NupStatus(uint8_t* out)> run;
};

// Deterministic pseudo-random fill, extremes included.
struct Lcg {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 32);
    }
    int16_t sample() {
        const uint32_t r = next();
        switch (r & 15) {
            case 0: return -32768;
            case 1: return 32767;
            case 2: return 0;
            default: return static_cast<int16_t>(r >> 16);
        }
    }
};

// Shared inputs: written once here, then only read by every thread.
struct Inputs {
    std::vector<Nup8u> message;
    // Detector data: 12 symbols, antenna pairs in two channel buffers.
    static constexpr int kSc = 100;           // 12 full blocks of eight and a tail of four
    static constexpr int kRowSamples = 104;   // room for a one-layer block past the count
    static constexpr int kAntStride = kRowSamples * 4;
    static constexpr int kLayerStride = 2 * kAntStride;
    static constexpr int kSymStride = 2 * kLayerStride;
    static constexpr int kGroupStride = 4 * kRowSamples * 4;   // bytes of one output row
    static constexpr int kDstLayerStride = 3 * kGroupStride;   // three rows per layer
    static constexpr size_t kOutElements = 2 * kDstLayerStride / 4;
    std::vector<Nup16sc> channel[2];
    std::vector<Nup16sc> rows;
    const Nup16sc* rx[48];

    Inputs() {
        Lcg g{12345};
        message.resize(5000);
        for (Nup8u& b : message) b = static_cast<Nup8u>(g.next() >> 24);
        for (auto& c : channel) {
            c.resize(12 * kSymStride / 4);
            for (Nup16sc& s : c) s = {g.sample(), g.sample()};
        }
        rows.resize(48 * kRowSamples);
        for (Nup16sc& s : rows) s = {g.sample(), g.sample()};
        for (int j = 0; j < 48; ++j) rx[j] = rows.data() + j * kRowSamples;
    }
};

std::vector<Job> makeJobs(const Inputs& in) {
    std::vector<Job> jobs;
    const Nup8u* msg = in.message.data();

    jobs.push_back({"nupeGetLibVersion", sizeof(void*) + 3, [](uint8_t* out) {
                        const NupLibraryVersion* v = nupeGetLibVersion();
                        std::memcpy(out, &v, sizeof v);
                        out[sizeof v] = std::strcmp(v->libraryName, "nupE Lumo (q4)") == 0;
                        out[sizeof v + 1] = std::strcmp(v->versionText, "2021.2 (r0xf3439343)") == 0;
                        out[sizeof v + 2] = std::strcmp(v->buildDate, "Feb 26 2021") == 0;
                        return nupStatusOk;
                    }});

    using ByteCrc = NupStatus (*)(const Nup8u*, int, Nup32u*);
    const std::pair<const char*, ByteCrc> byteCrcs[] = {{"nupsCRC16_8u", nupsCRC16_8u},
                                                        {"nupsCRC24a_8u", nupsCRC24a_8u},
                                                        {"nupsCRC24b_8u", nupsCRC24b_8u},
                                                        {"nupsCRC24c_8u", nupsCRC24c_8u}};
    for (const auto& [name, fn] : byteCrcs) {
        for (int len : {1, 9, 16, 17, 69, 1500, 4097}) {
            jobs.push_back({std::string(name) + " len " + std::to_string(len), 4, [fn = fn, msg, len](uint8_t* out) {
                                Nup32u crc = 0;
                                const NupStatus st = fn(msg + 3, len, &crc);
                                std::memcpy(out, &crc, 4);
                                return st;
                            }});
        }
    }

    using BitCrc = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);
    const std::pair<const char*, BitCrc> bitCrcs[] = {{"nupsCRC16_1u", nupsCRC16_1u},
                                                      {"nupsCRC24a_1u", nupsCRC24a_1u},
                                                      {"nupsCRC24b_1u", nupsCRC24b_1u},
                                                      {"nupsCRC24c_1u", nupsCRC24c_1u}};
    struct Field {
        int srcOff, dstOff, bitLen;
    };
    for (const auto& [name, fn] : bitCrcs) {
        for (Field f : {Field{0, 0, 8}, Field{3, 5, 12}, Field{7, 1, 128}, Field{2, 6, 129}, Field{1, 0, 1000},
                        Field{5, 3, 32771}}) {
            jobs.push_back({std::string(name) + " bits " + std::to_string(f.bitLen), 6, [fn = fn, msg, f](uint8_t* out) {
                                // Edge bytes that the OR rule keeps, then the call.
                                const Nup8u before[6] = {0x81, 0x42, 0x24, 0x18, 0xC3, 0x3C};
                                std::memcpy(out, before, sizeof before);
                                return fn(msg + 1, f.srcOff, out + 1, f.dstOff, f.bitLen);
                            }});
        }
    }

    struct Generic {
        Nup64u poly;
        Nup32u init;
        int len;
        bool prepared;
    };
    for (Generic g : {Generic{0x11021, 0xFFFF, 9, false}, Generic{0x104C11DB7ull, 0xFFFFFFFFu, 1500, true},
                      Generic{0x1864CFB, 0xB704CE, 333, true}, Generic{0x107, 0x100, 1, false},
                      Generic{0x11023, 0, 4097, false}}) {
        jobs.push_back({"nupsCRC_8u poly " + std::to_string(g.poly), 4, [msg, g](uint8_t* out) {
                            const Nup64u prepared = g.poly;
                            Nup32u crc = 0;
                            const NupStatus st =
                                nupsCRC_8u(msg + 7, g.len, g.poly, g.prepared ? &prepared : nullptr, g.init, &crc);
                            std::memcpy(out, &crc, 4);
                            return st;
                        }});
    }
    for (Nup64u poly : {0x107ull, 0x11021ull, 0x1864CFBull, 0x104C11DB7ull | (1ull << 50)}) {
        jobs.push_back({"nupsGenCRCOptPoly_8u", 8, [poly](uint8_t* out) {
                            Nup64u prepared = 0;
                            const NupStatus st = nupsGenCRCOptPoly_8u(poly, &prepared);
                            std::memcpy(out, &prepared, 8);
                            return st;
                        }});
    }

    struct Det {
        const char* name;
        NupMimoDetectorFn fn;
        int numSc;
    };
    const Det detectors[] = {{"nupsMimoMMSE_1X2_16sc", nupsMimoMMSE_1X2_16sc, 98},
                             {"nupsMimoMMSE_1X4_16sc", nupsMimoMMSE_1X4_16sc, 98},
                             {"nupsMimoMMSE_2X2_16sc", nupsMimoMMSE_2X2_16sc, Inputs::kSc},
                             {"nupsMimoMMSE_2X4_16sc", nupsMimoMMSE_2X4_16sc, Inputs::kSc}};
    for (const Det& d : detectors) {
        for (int numSymbols : {12, 5}) {
            for (int sigma : {0x12345, 1 << 24}) {
                jobs.push_back({std::string(d.name) + " symbols " + std::to_string(numSymbols),
                                Inputs::kOutElements * 4 + 8, [&in, d, numSymbols, sigma](uint8_t* out) {
                                    // The output starts from a fixed pattern so that the
                                    // elements no symbol reaches compare equal too.
                                    std::memset(out, 0x5A, Inputs::kOutElements * 4 + 8);
                                    const Nup16sc* const table[2] = {in.channel[0].data(), in.channel[1].data()};
                                    Nup32f* results = reinterpret_cast<Nup32f*>(out + Inputs::kOutElements * 4);
                                    return d.fn(table, Inputs::kSymStride, Inputs::kAntStride, Inputs::kLayerStride,
                                                in.rx, sigma, reinterpret_cast<Nup16sc*>(out),
                                                Inputs::kDstLayerStride, Inputs::kGroupStride, numSymbols, d.numSc,
                                                nullptr, results);
                                }});
            }
        }
    }
    return jobs;
}

TEST(Concurrency, EveryExportFromManyThreadsMatchesSingleThreaded) {
    const int threads = envInt("NUPEQ4_STRESS_THREADS", 8, 8);
    const int rounds = envInt("NUPEQ4_STRESS_ROUNDS", NUPEQ4_STRESS_DEFAULT_ROUNDS, 1);
    const Inputs in;
    const std::vector<Job> jobs = makeJobs(in);

    // The single-threaded results, on the processor's own paths.
    nuptest::setFeatureMode(nuptest::FeatureMode::Real);
    std::vector<std::vector<uint8_t>> expected;
    std::vector<NupStatus> expectedStatus;
    for (const Job& job : jobs) {
        expected.emplace_back(job.outBytes);
        expectedStatus.push_back(job.run(expected.back().data()));
        EXPECT_EQ(expectedStatus.back(), nupStatusOk) << job.name;
    }

    const std::vector<nuptest::FeatureMode> modes = nuptest::availableModes();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> running{threads};
    std::vector<long> mismatches(threads, 0);
    std::vector<std::string> firstMismatch(threads);

    auto worker = [&](int t) {
        std::vector<std::vector<uint8_t>> out;
        for (const Job& job : jobs) out.emplace_back(job.outBytes);
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        for (int r = 0; r < rounds; ++r) {
            // Each thread walks the list from its own starting point, so
            // different exports overlap in every round.
            for (size_t k = 0; k < jobs.size(); ++k) {
                const size_t j = (k + static_cast<size_t>(t) * 7 + static_cast<size_t>(r)) % jobs.size();
                const NupStatus st = jobs[j].run(out[j].data());
                if (st != expectedStatus[j] || std::memcmp(out[j].data(), expected[j].data(), jobs[j].outBytes) != 0) {
                    if (mismatches[t]++ == 0) {
                        firstMismatch[t] = jobs[j].name + " in round " + std::to_string(r);
                    }
                }
            }
        }
        running.fetch_sub(1);
    };
    auto switcher = [&]() {
        while (ready.load() < threads) std::this_thread::yield();
        size_t m = 0;
        while (running.load() > 0) {
            nuptest::setFeatureMode(modes[m++ % modes.size()]);
            std::this_thread::yield();
        }
    };

    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker, t);
    std::thread modeThread(switcher);
    while (ready.load() < threads) std::this_thread::yield();
    go.store(true);
    for (std::thread& th : pool) th.join();
    modeThread.join();
    nuptest::setFeatureMode(nuptest::FeatureMode::Real);

    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", first: " << firstMismatch[t];
    }
}

}  // namespace
