// SPDX-License-Identifier: MIT
// The CRC exports beside their peers, at PHY message sizes.
//
//   Crc/Bytes, Crc/Bits, Crc/Generic: every export with the feature answer
//     forced to 1 (carry-less multiplication allowed) and to 0 (denied);
//   Crc/DirtyState: each export with each answer, called after the upper
//     vector state is made dirty beside calls after it is cleared;
//   Crc/Base*: the same exports of today's main library, answer 0: its
//     bit-serial paths (when NUPBENCH_BASELINE names that library);
//   Crc/Table24a: the byte-at-a-time 256-entry table CRC24A;
//   Crc/IsalT10dif01: ISA-L's 128-bit PCLMULQDQ CRC16 (crc16_t10dif_01), the
//     same instruction class as the folding paths; Crc/IsalT10difDispatched:
//     what its dispatcher picks here, labelled with what that runs on.
// Every call takes its buffer (eight, at different alignments) from the
// previous call's CRC, and every contender is checked against long division
// before it is timed. Bit fields: 8 len - 5 bits at source offset 3, the CRC
// written at offset 5.
#include <cpuid.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "crc_reference.h"
#include "exports.h"
#include "nupeq4.h"

#ifdef NUPBENCH_HAVE_ISAL
#include <isa-l/crc.h>
extern "C" uint16_t crc16_t10dif_01(uint16_t seed, const unsigned char* buf, uint64_t len);
#endif

namespace nupbench {
namespace {

constexpr int kSrcBitOffset = 3;
constexpr int kDstBitOffset = 5;
constexpr uint64_t kCrc24aGen = 0x1864CFB;
constexpr unsigned kBuffers = 8;

const int kSizes[] = {1, 2, 3, 13, 16, 64, 256, 1056, 8448};
const int kDirtySizes[] = {16, 64, 1056};

class Crc : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State& st) override {
        len_ = static_cast<int>(st.range(0));
        const size_t slot = (static_cast<size_t>(len_) + 16 + 63) / 64 * 64;
        storage_.assign(kBuffers * slot + 64, 0);
        std::mt19937 rng(0x5EED0000u + static_cast<uint32_t>(len_));
        for (auto& b : storage_) b = static_cast<uint8_t>(rng());
        uint8_t* base = storage_.data() + (64 - reinterpret_cast<uintptr_t>(storage_.data()) % 64) % 64;
        for (unsigned i = 0; i < kBuffers; ++i) buf_[i] = base + i * slot + (i * 5) % 16;
    }
    void TearDown(const benchmark::State&) override { nuptest::setFeatureMode(nuptest::FeatureMode::Real); }

protected:
    // The field of buffer i as the bit-field CRCs read it: edge bits outside it zero.
    std::vector<uint8_t> field(unsigned i) const {
        const int bits = 8 * len_ - 5, n = (bits + 7) / 8;
        std::vector<uint8_t> f(buf_[i], buf_[i] + n);
        f[0] &= static_cast<uint8_t>(0xFFu << kSrcBitOffset);
        if (bits % 8 != 0) f[static_cast<size_t>(n - 1)] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
        return f;
    }
    template <class Fn>
    bool bytesRight(Fn fn, uint64_t gen) const {
        for (unsigned i = 0; i < kBuffers; ++i) {
            Nup32u crc = 0xDEADBEEF;
            if (fn(buf_[i], len_, &crc) != nupStatusOk || crc != nuptest::longDivisionCrc(buf_[i], static_cast<size_t>(len_), gen)) return false;
        }
        return true;
    }
    template <class Fn>
    bool bitsRight(Fn fn, uint64_t gen, int width) const {
        for (unsigned i = 0; i < kBuffers; ++i) {
            const std::vector<uint8_t> f = field(i);
            const uint64_t v = uint64_t{nuptest::longDivisionCrc(f.data(), f.size(), gen)} << kDstBitOffset;
            Nup8u out[5] = {0, 0, 0, 0, 0x5A};
            if (fn(buf_[i], kSrcBitOffset, out, kDstBitOffset, 8 * len_ - 5) != nupStatusOk) return false;
            for (int b = 0; b <= width / 8; ++b) {
                if (out[b] != static_cast<uint8_t>(v >> (8 * b))) return false;
            }
            if (out[4] != 0x5A) return false;
        }
        return true;
    }

    // The timed loop: call(buffer) returns the value that picks the next buffer.
    template <class Call>
    void time(benchmark::State& st, int state, Call call) {
        unsigned idx = 0;
        for (auto _ : st) {
            perCall(state);
            idx = (idx + 1 + call(buf_[idx])) & (kBuffers - 1);
        }
        benchmark::DoNotOptimize(idx);
        finish();
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * len_);
    }

    int len_ = 0;
    std::vector<uint8_t> storage_;
    const uint8_t* buf_[kBuffers];
};

// Arguments: len, crc, clmul.
BENCHMARK_DEFINE_F(Crc, Bytes)(benchmark::State& st) {
    const nuptest::CrcExport& k = nuptest::kCrcExports[st.range(1)];
    const int state = kClean;
    if (!forceClmul(st, static_cast<int>(st.range(2))) || !startFrom(st, state)) return;
    if (!bytesRight(k.bytes, k.gen)) return st.SkipWithError("wrong CRC");
    const int len = len_;
    time(st, state, [&](const uint8_t* p) {
        Nup32u crc;
        k.bytes(p, len, &crc);
        return crc;
    });
    st.SetLabel(std::string(k.name) + " bytes");
}

BENCHMARK_DEFINE_F(Crc, Bits)(benchmark::State& st) {
    const nuptest::CrcExport& k = nuptest::kCrcExports[st.range(1)];
    const int state = kClean;
    if (!forceClmul(st, static_cast<int>(st.range(2))) || !startFrom(st, state)) return;
    if (!bitsRight(k.bits, k.gen, k.width)) return st.SkipWithError("wrong CRC");
    const int bits = 8 * len_ - 5;
    Nup8u out[4] = {0, 0, 0, 0};
    time(st, state, [&](const uint8_t* p) {
        k.bits(p, kSrcBitOffset, out, kDstBitOffset, bits);
        return out[1];
    });
    st.SetLabel(std::string(k.name) + " bit field");
}

// Arguments: len, clmul. The CRC24A generator.
BENCHMARK_DEFINE_F(Crc, Generic)(benchmark::State& st) {
    const int state = kClean;
    if (!forceClmul(st, static_cast<int>(st.range(1))) || !startFrom(st, state)) return;
    auto fn = [](const Nup8u* p, int n, Nup32u* crc) { return nupsCRC_8u(p, n, kCrc24aGen, nullptr, 0, crc); };
    if (!bytesRight(fn, kCrc24aGen)) return st.SkipWithError("wrong CRC");
    const int len = len_;
    time(st, state, [&](const uint8_t* p) {
        Nup32u crc;
        nupsCRC_8u(p, len, kCrc24aGen, nullptr, 0, &crc);
        return crc;
    });
    st.SetLabel("generic, CRC24A generator");
}

// Today's main library, answer 0: arguments len, crc (4: the generic CRC).
BENCHMARK_DEFINE_F(Crc, BaseBytes)(benchmark::State& st) {
    const int which = static_cast<int>(st.range(1));
    const bool generic = which == 4;
    const std::string name = generic ? "nupsCRC_8u" : std::string("nups") + nuptest::kCrcExports[which].name + "_8u";
    void* sym = baselineSymbol(name.c_str());
    if (sym == nullptr) return st.SkipWithError("no baseline library (NUPBENCH_BASELINE)");
    if (!forceClmul(st, 0) || !startFrom(st, kClean)) return;
    const int len = len_;
    if (generic) {
        const auto fn = reinterpret_cast<decltype(&nupsCRC_8u)>(sym);
        auto bytes = [fn](const Nup8u* p, int n, Nup32u* crc) { return fn(p, n, kCrc24aGen, nullptr, 0, crc); };
        if (!bytesRight(bytes, kCrc24aGen)) return st.SkipWithError("wrong CRC");
        time(st, kClean, [&](const uint8_t* p) {
            Nup32u crc;
            fn(p, len, kCrc24aGen, nullptr, 0, &crc);
            return crc;
        });
    } else {
        const auto fn = reinterpret_cast<nuptest::ByteCrcFn>(sym);
        if (!bytesRight(fn, nuptest::kCrcExports[which].gen)) return st.SkipWithError("wrong CRC");
        time(st, kClean, [&](const uint8_t* p) {
            Nup32u crc;
            fn(p, len, &crc);
            return crc;
        });
    }
    st.SetLabel("today's main, " + name);
}

BENCHMARK_DEFINE_F(Crc, BaseBits)(benchmark::State& st) {
    const nuptest::CrcExport& k = nuptest::kCrcExports[st.range(1)];
    const std::string name = std::string("nups") + k.name + "_1u";
    const auto fn = reinterpret_cast<nuptest::BitCrcFn>(baselineSymbol(name.c_str()));
    if (fn == nullptr) return st.SkipWithError("no baseline library (NUPBENCH_BASELINE)");
    if (!forceClmul(st, 0) || !startFrom(st, kClean)) return;
    if (!bitsRight(fn, k.gen, k.width)) return st.SkipWithError("wrong CRC");
    const int bits = 8 * len_ - 5;
    Nup8u out[4] = {0, 0, 0, 0};
    time(st, kClean, [&](const uint8_t* p) {
        fn(p, kSrcBitOffset, out, kDstBitOffset, bits);
        return out[1];
    });
    st.SetLabel("today's main, " + name);
}

BENCHMARK_DEFINE_F(Crc, DirtyState)(benchmark::State& st) {
    const int e = static_cast<int>(st.range(1));
    if (!forceClmul(st, static_cast<int>(st.range(2)))) return;
    const int len = len_;
    const int calls = std::max(4, 16384 / len);
    const uint8_t* p = buf_[0];
    Nup32u crc = 0;
    Nup8u out[4] = {0, 0, 0, 0};
    if (e < 4) {
        const nuptest::ByteCrcFn fn = nuptest::kCrcExports[e].bytes;
        timeDirtyAgainstClean(st, calls, [&] { fn(p, len, &crc); });
        st.SetLabel(std::string(nuptest::kCrcExports[e].name) + " bytes");
    } else if (e < 8) {
        const nuptest::BitCrcFn fn = nuptest::kCrcExports[e - 4].bits;
        timeDirtyAgainstClean(st, calls, [&] { fn(p, kSrcBitOffset, out, kDstBitOffset, 8 * len - 5); });
        st.SetLabel(std::string(nuptest::kCrcExports[e - 4].name) + " bit field");
    } else {
        timeDirtyAgainstClean(st, calls, [&] { nupsCRC_8u(p, len, kCrc24aGen, nullptr, 0, &crc); });
        st.SetLabel("generic, CRC24A generator");
    }
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(out);
}

BENCHMARK_DEFINE_F(Crc, Table24a)(benchmark::State& st) {
    static const nuptest::TableCrc table(kCrc24aGen);
    if (!startFrom(st, kClean)) return;
    auto fn = [](const Nup8u* p, int n, Nup32u* crc) {
        *crc = table(p, static_cast<size_t>(n));
        return nupStatusOk;
    };
    if (!bytesRight(fn, kCrc24aGen)) return st.SkipWithError("wrong CRC");
    const size_t len = static_cast<size_t>(len_);
    time(st, kClean, [&](const uint8_t* p) { return table(p, len); });
    st.SetLabel("table CRC24A, one byte per step");
}

#ifdef NUPBENCH_HAVE_ISAL


// What ISA-L's dispatcher picks for crc16_t10dif on this processor.
std::string isalDispatchedTo() {
    unsigned a, b, c, d;
    const bool avx512 = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512F) && (c & (1u << 10));
    if (avx512 && nuptest::hasAvxState()) return "dispatched here: AVX-512 VPCLMULQDQ (by16_10)";
    if (nuptest::hasAvxState()) return "dispatched here: AVX PCLMULQDQ (02)";
    return nuptest::realHasClmul() ? "dispatched here: SSE PCLMULQDQ (01)" : "dispatched here: table (base)";
}

BENCHMARK_DEFINE_F(Crc, IsalT10dif01)(benchmark::State& st) {
    if (!nuptest::realHasClmul()) return st.SkipWithError("no carry-less multiplication on this processor");
    if (!startFrom(st, kClean)) return;
    auto fn = [](const Nup8u* p, int n, Nup32u* crc) {
        *crc = crc16_t10dif_01(0, p, static_cast<uint64_t>(n));
        return nupStatusOk;
    };
    if (!bytesRight(fn, 0x18BB7)) return st.SkipWithError("wrong CRC");
    const uint64_t len = static_cast<uint64_t>(len_);
    time(st, kClean, [&](const uint8_t* p) { return crc16_t10dif_01(0, p, len); });
    st.SetLabel("ISA-L crc16_t10dif_01, SSE PCLMULQDQ");
}

BENCHMARK_DEFINE_F(Crc, IsalT10difDispatched)(benchmark::State& st) {
    if (!startFrom(st, kClean)) return;
    auto fn = [](const Nup8u* p, int n, Nup32u* crc) {
        *crc = crc16_t10dif(0, p, static_cast<uint64_t>(n));
        return nupStatusOk;
    };
    if (!bytesRight(fn, 0x18BB7)) return st.SkipWithError("wrong CRC");
    const uint64_t len = static_cast<uint64_t>(len_);
    time(st, kClean, [&](const uint8_t* p) { return crc16_t10dif(0, p, len); });
    st.SetLabel("ISA-L crc16_t10dif, information only, " + isalDispatchedTo());
}
#endif

void exportArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"len", "crc", "clmul"});
    for (int len : kSizes)
        for (int crc = 0; crc < 4; ++crc)
            for (int clmul : {1, 0}) b->Args({len, crc, clmul});
}
void genericArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"len", "clmul"});
    for (int len : kSizes)
        for (int clmul : {1, 0}) b->Args({len, clmul});
}
// Exports 0-3 the byte CRCs, 4-7 the bit-field CRCs, 8 the generic CRC.
void dirtyArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"len", "export", "clmul"});
    for (int len : kDirtySizes)
        for (int e = 0; e < 9; ++e)
            for (int clmul : {1, 0}) b->Args({len, e, clmul});
}
void baseArgs(int kinds, benchmark::internal::Benchmark* b) {
    b->ArgNames({"len", "crc"});
    for (int len : kSizes)
        for (int crc = 0; crc < kinds; ++crc) b->Args({len, crc});
}
void sizeArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("len");
    for (int len : kSizes) b->Arg(len);
}

BENCHMARK_REGISTER_F(Crc, Bytes)->Apply(exportArgs);
BENCHMARK_REGISTER_F(Crc, Bits)->Apply(exportArgs);
BENCHMARK_REGISTER_F(Crc, Generic)->Apply(genericArgs);
BENCHMARK_REGISTER_F(Crc, DirtyState)->Apply(dirtyArgs);
BENCHMARK_REGISTER_F(Crc, BaseBytes)->Apply([](benchmark::internal::Benchmark* b) { baseArgs(5, b); });
BENCHMARK_REGISTER_F(Crc, BaseBits)->Apply([](benchmark::internal::Benchmark* b) { baseArgs(4, b); });
BENCHMARK_REGISTER_F(Crc, Table24a)->Apply(sizeArgs);
#ifdef NUPBENCH_HAVE_ISAL
BENCHMARK_REGISTER_F(Crc, IsalT10dif01)->Apply(sizeArgs);
BENCHMARK_REGISTER_F(Crc, IsalT10difDispatched)->Apply(sizeArgs);
#endif

}  // namespace
}  // namespace nupbench
