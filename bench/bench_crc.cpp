// SPDX-License-Identifier: MIT
// The CRC exports beside their peers, at PHY message sizes.
//
//   Crc/Bytes, Crc/Bits, Crc/Generic: every export with the feature answer
//     forced to 1 (carry-less multiplication allowed) and to 0 (denied);
//   Crc/Versus: the same exports side by side with a peer in one loop
//     (alternating batches; the median ratio of their times): with answer 1
//     the byte CRCs beside ISA-L's 128-bit PCLMULQDQ crc16_t10dif_01 (the
//     instruction class of the folding paths) and the others beside the
//     byte-at-a-time 256-entry table CRC24A; with answer 0 each beside the
//     table and beside the same export of today's main (its bit-serial paths;
//     when NUPBENCH_BASELINE names that library), and with answer 1 beside
//     that library's export too;
//   Crc/DirtyState: each export with each answer, called after the upper
//     vector state is made dirty beside calls after it is cleared;
//   Crc/Isal, for information: ISA-L's
//     128-bit PCLMULQDQ CRC16 and what its dispatcher picks here (labelled
//     with what that runs on; it may leave the upper state dirty, so it is
//     never paired with a contender).
// Every call takes its buffer (eight, at different alignments) from the
// previous call's CRC, and every contender is checked against long division
// before it is timed. Bit fields: 8 len - 5 bits at source offset 3, the CRC
// written at offset 5.
#include <cpuid.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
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

const int kSizes[] = {1, 2, 3, 13, 16, 17, 64, 256, 1056, 8448};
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

BENCHMARK_DEFINE_F(Crc, DirtyState)(benchmark::State& st) {
    const int e = static_cast<int>(st.range(1));
    if (!forceClmul(st, static_cast<int>(st.range(2)))) return;
    const int len = len_;
    const int calls = std::max(4, 65536 / len);  // batches of some 10 us at least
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

#ifdef NUPBENCH_HAVE_ISAL
// What ISA-L's dispatcher picks for crc16_t10dif on this processor.
std::string isalDispatchedTo() {
    unsigned a, b, c, d;
    const bool avx512 = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512F) && (c & (1u << 10));
    if (avx512 && nuptest::hasAvxState()) return "dispatched here: AVX-512 VPCLMULQDQ (by16_10)";
    if (nuptest::hasAvxState()) return "dispatched here: AVX PCLMULQDQ (02)";
    return nuptest::realHasClmul() ? "dispatched here: SSE PCLMULQDQ (01)" : "dispatched here: table (base)";
}

// Arguments: len, variant (0 crc16_t10dif_01, 1 crc16_t10dif as dispatched).
BENCHMARK_DEFINE_F(Crc, Isal)(benchmark::State& st) {
    const bool dispatched = st.range(1) == 1;
    if (!dispatched && !nuptest::realHasClmul()) return st.SkipWithError("no carry-less multiplication on this processor");
    if (!startFrom(st, kClean)) return;
    const auto fn = dispatched ? &crc16_t10dif : &crc16_t10dif_01;
    if (!bytesRight(
            [fn](const Nup8u* p, int n, Nup32u* crc) {
                *crc = fn(0, p, static_cast<uint64_t>(n));
                return nupStatusOk;
            },
            0x18BB7)) {
        return st.SkipWithError("wrong CRC");
    }
    const uint64_t len = static_cast<uint64_t>(len_);
    time(st, kClean, [&](const uint8_t* p) { return fn(0, p, len); });
    st.SetLabel(dispatched ? "ISA-L crc16_t10dif, information only, " + isalDispatchedTo()
                           : "ISA-L crc16_t10dif_01, SSE PCLMULQDQ");
}
#endif

// --- side by side --------------------------------------------------------

// One set of the exports: the library's, or today's main library's.
struct Exports {
    nuptest::ByteCrcFn bytes[4];
    nuptest::BitCrcFn bits[4];
    decltype(&nupsCRC_8u) generic;
};
Exports libraryExports() {
    Exports e{};
    for (int c = 0; c < 4; ++c) {
        e.bytes[c] = nuptest::kCrcExports[c].bytes;
        e.bits[c] = nuptest::kCrcExports[c].bits;
    }
    e.generic = nupsCRC_8u;
    return e;
}
// Null when today's main library is not loaded.
const Exports* baselineExports() {
    static const Exports e = [] {
        Exports x{};
        for (int c = 0; c < 4; ++c) {
            x.bytes[c] = reinterpret_cast<nuptest::ByteCrcFn>(
                baselineSymbol((std::string("nups") + nuptest::kCrcExports[c].name + "_8u").c_str()));
            x.bits[c] = reinterpret_cast<nuptest::BitCrcFn>(
                baselineSymbol((std::string("nups") + nuptest::kCrcExports[c].name + "_1u").c_str()));
        }
        x.generic = reinterpret_cast<decltype(&nupsCRC_8u)>(baselineSymbol("nupsCRC_8u"));
        return x;
    }();
    return e.generic != nullptr ? &e : nullptr;
}

// Export e (0-3 byte CRCs, 4-7 bit-field CRCs, 8 the generic CRC with the
// CRC24A generator) of a set as f(p) -> the value that picks the next buffer,
// handed to v.
template <class V>
void withExport(const Exports& x, int e, int len, V&& v) {
    if (e < 4) {
        const nuptest::ByteCrcFn fn = x.bytes[e];
        v([fn, len](const uint8_t* p) {
            Nup32u crc;
            fn(p, len, &crc);
            return crc;
        });
    } else if (e < 8) {
        const nuptest::BitCrcFn fn = x.bits[e - 4];
        const int bits = 8 * len - 5;
        v([fn, bits](const uint8_t* p) {
            Nup8u out[4] = {0, 0, 0, 0};
            fn(p, kSrcBitOffset, out, kDstBitOffset, bits);
            return static_cast<uint32_t>(out[1]);
        });
    } else {
        const auto fn = x.generic;
        v([fn, len](const uint8_t* p) {
            Nup32u crc;
            fn(p, len, kCrc24aGen, nullptr, 0, &crc);
            return crc;
        });
    }
}

// A call chain over the buffers: each call's result picks the next buffer
// (and is kept, so that no call can be left out).
template <class F>
auto chain(const uint8_t* const* bufs, F f) {
    return [bufs, f, idx = 0u]() mutable {
        idx = (idx + 1 + f(bufs[idx])) & (kBuffers - 1);
        benchmark::DoNotOptimize(idx);
    };
}

// Arguments: len, export, clmul, peer (0 ISA-L crc16_t10dif_01, 1 the table
// CRC24A, 2 the same export of today's main). Both sides checked first.
BENCHMARK_DEFINE_F(Crc, Versus)(benchmark::State& st) {
    const int e = static_cast<int>(st.range(1)), peer = static_cast<int>(st.range(3));
    if (!forceClmul(st, static_cast<int>(st.range(2))) || !startFrom(st, kClean)) return;
    const int len = len_;
    const int calls = std::max(4, 65536 / len);  // batches of some 10 us at least
    const uint64_t gen = e < 8 ? nuptest::kCrcExports[e % 4].gen : kCrc24aGen;
    auto right = [&](const Exports& x) {
        if (e < 4) return bytesRight(x.bytes[e], gen);
        if (e < 8) return bitsRight(x.bits[e - 4], gen, nuptest::kCrcExports[e - 4].width);
        return bytesRight([&x](const Nup8u* p, int n, Nup32u* c) { return x.generic(p, n, kCrc24aGen, nullptr, 0, c); },
                          gen);
    };
    const Exports lib = libraryExports();
    if (!right(lib)) return st.SkipWithError("wrong CRC");
    withExport(lib, e, len, [&](auto f) {
        auto a = chain(buf_, f);
        if (peer == 0) {
#ifdef NUPBENCH_HAVE_ISAL
            if (!nuptest::realHasClmul()) return st.SkipWithError("no carry-less multiplication on this processor");
            const uint64_t n = static_cast<uint64_t>(len);
            timeSideBySide(st, calls, a, chain(buf_, [n](const uint8_t* p) { return crc16_t10dif_01(0, p, n); }));
#else
            return st.SkipWithError("built without ISA-L");
#endif
        } else if (peer == 1) {
            static const nuptest::TableCrc table(kCrc24aGen);
            const size_t n = static_cast<size_t>(len);
            timeSideBySide(st, calls, a, chain(buf_, [n](const uint8_t* p) { return table(p, n); }));
        } else {
            const Exports* base = baselineExports();
            if (base == nullptr) return st.SkipWithError("no baseline library (NUPBENCH_BASELINE)");
            if (!right(*base)) return st.SkipWithError("baseline: wrong CRC");
            withExport(*base, e, len, [&](auto g) { timeSideBySide(st, calls, a, chain(buf_, g)); });
        }
    });
}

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
void versusArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"len", "export", "clmul", "peer"});
    for (int len : kSizes)
        for (int e = 0; e < 9; ++e) {
            b->Args({len, e, 1, e < 4 ? 0 : 1});  // allowed: the byte CRCs beside ISA-L, the others beside the table
            b->Args({len, e, 1, 2});  // allowed, beside the baseline library
            b->Args({len, e, 0, 1});
            b->Args({len, e, 0, 2});
        }
}
void dirtyArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"len", "export", "clmul"});
    for (int len : kDirtySizes)
        for (int e = 0; e < 9; ++e)
            for (int clmul : {1, 0}) b->Args({len, e, clmul});
}

BENCHMARK_REGISTER_F(Crc, Bytes)->Apply(exportArgs);
BENCHMARK_REGISTER_F(Crc, Bits)->Apply(exportArgs);
BENCHMARK_REGISTER_F(Crc, Generic)->Apply(genericArgs);
BENCHMARK_REGISTER_F(Crc, Versus)->Apply(versusArgs);
BENCHMARK_REGISTER_F(Crc, DirtyState)->Apply(dirtyArgs);
#ifdef NUPBENCH_HAVE_ISAL
BENCHMARK_REGISTER_F(Crc, Isal)->ArgNames({"len", "variant"})->ArgsProduct({{std::begin(kSizes), std::end(kSizes)}, {0, 1}});
#endif

}  // namespace
}  // namespace nupbench
