// SPDX-License-Identifier: MIT
// CRC exports on each path, through their exported names, beside the peers.
//
// crc_bytes/<len>: every byte CRC on the folding and the bit-serial path, every
//   bit-field CRC over a field of the same len bytes that starts and ends
//   inside a byte, the generic CRC, the table CRC24A and the folded peer CRC16.
// crc_bits/<bits>: control-message sized bit fields, beside the byte CRCs of
//   the same number of bytes.
// Each call's input buffer is chosen by the previous call's CRC from a set of
// buffers at different alignments.
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crc_peers.h"
#include "harness.h"
#include "nupeq4.h"

namespace nupbench {
namespace {

using CrcBytesFn = NupStatus (*)(const Nup8u*, int, Nup32u*);
using CrcBitsFn = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);

struct CrcKind {
    const char* name;
    int width;
    uint64_t generator;
    CrcBytesFn bytes;
    CrcBitsFn bits;
};

const CrcKind kKinds[] = {
    {"crc16", 16, 0x11023, nupsCRC16_8u, nupsCRC16_1u},
    {"crc24a", 24, 0x1864CFB, nupsCRC24a_8u, nupsCRC24a_1u},
    {"crc24b", 24, 0x1800063, nupsCRC24b_8u, nupsCRC24b_1u},
    {"crc24c", 24, 0x1B2B117, nupsCRC24c_8u, nupsCRC24c_1u},
};

// Bit-field placement of the timed fields: a few bits of the first byte and of
// the last byte lie outside the field, and the CRC lands at a bit offset.
constexpr int kSrcBitOffset = 3;
constexpr int kDstBitOffset = 5;

// A set of random buffers of one length at different alignments.
struct Buffers {
    std::vector<uint8_t> storage;
    std::vector<const uint8_t*> p;
    unsigned mask;
    int len;

    // The reference CRC of buffer i, worked out once.
    uint32_t expected(uint64_t generator, int w, size_t i) const {
        auto& v = expectedCrc[generator];
        if (v.empty()) {
            for (const uint8_t* q : p) v.push_back(crcReference(generator, w, q, len));
        }
        return v[i];
    }
    mutable std::map<uint64_t, std::vector<uint32_t>> expectedCrc;

    Buffers(int length, uint32_t seed) : len(length) {
        const size_t count = length <= 65536 ? 8 : 4;
        mask = static_cast<unsigned>(count - 1);
        const size_t slot = (static_cast<size_t>(length) + 16 + 63) / 64 * 64;
        storage.resize(count * slot + 64);
        std::mt19937 rng(seed);
        for (auto& b : storage) b = static_cast<uint8_t>(rng());
        uint8_t* base = storage.data();
        base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
        for (size_t i = 0; i < count; ++i) p.push_back(base + i * slot + (i * 5) % 16);
    }
};

std::string needsClmul(Path path) {
    return path == Path::Fold && !realHasClmul() ? "no carry-less multiplication on this processor" : "";
}

Contender bytesContender(const CrcKind& k, Path path, const Buffers* d) {
    Contender c;
    c.name = std::string(k.name) + "_8u." + pathName(path);
    c.path = path;
    const CrcBytesFn fn = k.bytes;
    c.run = [fn, d](uint32_t seed, long calls) {
        const uint8_t* const* bufs = d->p.data();
        const int len = d->len;
        const unsigned mask = d->mask;
        unsigned idx = seed & mask;
        uint32_t acc = seed;
        for (long i = 0; i < calls; ++i) {
            Nup32u crc;
            fn(bufs[idx], len, &crc);
            acc += crc;
            idx = (idx + 1 + crc) & mask;
        }
        return acc;
    };
    c.check = [k, path, d]() -> std::string {
        if (auto why = needsClmul(path); !why.empty()) return why;
        for (size_t i = 0; i < d->p.size(); ++i) {
            Nup32u crc = 0xDEADBEEF;
            const NupStatus st = k.bytes(d->p[i], d->len, &crc);
            if (st != nupStatusOk) return "status " + std::to_string(st);
            if (crc != d->expected(k.generator, k.width, i)) return "wrong CRC";
        }
        return "";
    };
    return c;
}

Contender bitsContender(const CrcKind& k, Path path, const Buffers* d, int bitLen) {
    Contender c;
    c.name = std::string(k.name) + "_1u." + pathName(path);
    c.path = path;
    const CrcBitsFn fn = k.bits;
    c.run = [fn, d, bitLen](uint32_t seed, long calls) {
        const uint8_t* const* bufs = d->p.data();
        const unsigned mask = d->mask;
        unsigned idx = seed & mask;
        uint32_t acc = seed;
        Nup8u out[4] = {0, 0, 0, 0};
        for (long i = 0; i < calls; ++i) {
            fn(bufs[idx], kSrcBitOffset, out, kDstBitOffset, bitLen);
            acc += out[1];
            idx = (idx + 1 + out[1]) & mask;
        }
        return acc;
    };
    c.check = [k, path, d, bitLen]() -> std::string {
        if (auto why = needsClmul(path); !why.empty()) return why;
        const int n = (bitLen + 7) / 8;
        for (size_t i = 0; i < d->p.size(); ++i) {
            std::vector<uint8_t> field(d->p[i], d->p[i] + n);
            field[0] &= static_cast<uint8_t>(0xFFu << kSrcBitOffset);
            if (bitLen % 8 != 0) field[n - 1] &= static_cast<uint8_t>((1u << (bitLen % 8)) - 1);
            const uint32_t v = crcReference(k.generator, k.width, field.data(), n) << kDstBitOffset;
            Nup8u out[5] = {0, 0, 0, 0, 0x5A};
            const NupStatus st = k.bits(d->p[i], kSrcBitOffset, out, kDstBitOffset, bitLen);
            if (st != nupStatusOk) return "status " + std::to_string(st);
            const int written = k.width / 8 + 1;
            for (int b = 0; b < written; ++b) {
                if (out[b] != static_cast<uint8_t>(v >> (8 * b))) return "wrong CRC";
            }
            if (out[4] != 0x5A || (written == 3 && out[3] != 0)) return "wrote past the CRC";
        }
        return "";
    };
    return c;
}

Contender genericContender(const Buffers* d) {
    Contender c;
    c.name = "crc_8u.generic24a";
    c.run = [d](uint32_t seed, long calls) {
        const uint8_t* const* bufs = d->p.data();
        const int len = d->len;
        const unsigned mask = d->mask;
        unsigned idx = seed & mask;
        uint32_t acc = seed;
        for (long i = 0; i < calls; ++i) {
            Nup32u crc;
            nupsCRC_8u(bufs[idx], len, 0x1864CFB, nullptr, 0, &crc);
            acc += crc;
            idx = (idx + 1 + crc) & mask;
        }
        return acc;
    };
    c.check = [d]() -> std::string {
        Nup32u crc = 0;
        const NupStatus st = nupsCRC_8u(d->p[0], d->len, 0x1864CFB, nullptr, 0, &crc);
        if (st != nupStatusOk) return "status " + std::to_string(st);
        return crc == d->expected(0x1864CFB, 24, 0) ? "" : "wrong CRC";
    };
    return c;
}

Contender tableContender(const Buffers* d) {
    Contender c;
    c.name = "peer.table_crc24a";
    c.run = [d](uint32_t seed, long calls) {
        const uint8_t* const* bufs = d->p.data();
        const int len = d->len;
        const unsigned mask = d->mask;
        unsigned idx = seed & mask;
        uint32_t acc = seed;
        for (long i = 0; i < calls; ++i) {
            const uint32_t crc = crc24aTable(bufs[idx], len);
            acc += crc;
            idx = (idx + 1 + crc) & mask;
        }
        return acc;
    };
    c.check = [d]() -> std::string {
        return crc24aTable(d->p[0], d->len) == d->expected(0x1864CFB, 24, 0) ? "" : "wrong CRC";
    };
    return c;
}

Contender peerFoldContender(const Buffers* d) {
    Contender c;
    c.name = "peer.fold_crc16";
    const PeerFoldFn fn = peerFold();
    c.run = [fn, d](uint32_t seed, long calls) {
        const uint8_t* const* bufs = d->p.data();
        const uint64_t len = static_cast<uint64_t>(d->len);
        const unsigned mask = d->mask;
        unsigned idx = seed & mask;
        uint32_t acc = seed;
        for (long i = 0; i < calls; ++i) {
            const uint32_t crc = fn(0, bufs[idx], len);
            acc += crc;
            idx = (idx + 1 + crc) & mask;
        }
        return acc;
    };
    c.check = [fn, d]() -> std::string {
        if (fn == nullptr) return "built without the peer library";
        return fn(0, d->p[0], static_cast<uint64_t>(d->len)) == d->expected(0x18BB7, 16, 0)
                   ? ""
                   : "wrong CRC";
    };
    return c;
}

void crcBytes(benchmark::State& state, int len) {
    const Buffers d(len, 0x5EED0000u + static_cast<uint32_t>(len));
    Group g;
    g.add(peerFoldContender(&d));
    g.add(tableContender(&d));
    for (const auto& k : kKinds) {
        for (Path p : {Path::Fold, Path::Serial}) {
            g.add(bytesContender(k, p, &d));
            g.add(bitsContender(k, p, &d, 8 * len - 5));
        }
    }
    g.add(genericContender(&d));
    g.add(cycleRuler());
    g.run(state, repetitionSeconds(0.3), 100e3);
    state.counters["bytes"] = len;
}

void crcBits(benchmark::State& state, int bits) {
    const int n = (bits + 7) / 8;
    const Buffers d(n, 0xB175u + static_cast<uint32_t>(bits));
    Group g;
    g.add(peerFoldContender(&d));
    g.add(tableContender(&d));
    for (const auto& k : kKinds) {
        for (Path p : {Path::Fold, Path::Serial}) {
            g.add(bytesContender(k, p, &d));
            g.add(bitsContender(k, p, &d, bits));
        }
    }
    g.add(cycleRuler());
    g.run(state, repetitionSeconds(0.3), 100e3);
    state.counters["bytes"] = n;
    state.counters["bits"] = bits;
}

// Scaling: CRC24A over 64 KiB messages, four private buffers per thread (they
// stay in each core's own cache), on whatever path the processor allows.
struct CrcWorker {
    Buffers d;
    explicit CrcWorker(int t) : d(65536, 0xC0DEu + static_cast<uint32_t>(t)) {}
    uint32_t run(uint32_t seed, long calls) {
        unsigned idx = seed & d.mask;
        uint32_t acc = seed;
        for (long i = 0; i < calls; ++i) {
            Nup32u crc;
            nupsCRC24a_8u(d.p[idx], d.len, &crc);
            acc += crc;
            idx = (idx + 1 + crc) & d.mask;
        }
        return acc;
    }
};

void crcScaling(benchmark::State& state) {
    {
        const Buffers probe(65536, 1);
        Nup32u crc = 0;
        if (nupsCRC24a_8u(probe.p[0], probe.len, &crc) != nupStatusOk ||
            crc != probe.expected(0x1864CFB, 24, 0)) {
            state.SkipWithError("CRC24A not available or wrong");
            for (auto _ : state) {
            }
            return;
        }
    }
    setPath(Path::Real);
    runScaling<CrcWorker>(state, repetitionSeconds(0.3) * 2, 10e6);
    state.counters["bytes"] = 65536;
}

const int kByteSizes[] = {17, 64, 256, 1056, 8448, 65536, 1 << 20};
const int kBitSizes[] = {40, 64, 100, 128, 140};

[[maybe_unused]] const bool kRegistered = [] {
    for (int len : kByteSizes) {
        benchmark::RegisterBenchmark(("crc_bytes/" + std::to_string(len)).c_str(), crcBytes, len)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (int bits : kBitSizes) {
        benchmark::RegisterBenchmark(("crc_bits/" + std::to_string(bits)).c_str(), crcBits, bits)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("scaling/crc24a_64k", crcScaling)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace nupbench
