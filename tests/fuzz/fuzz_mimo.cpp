// SPDX-License-Identifier: MIT
// The four detectors against the scalar reference model. Input: the
// detector, the counts (now and then out of range), the channel strides
// (packed, shared across symbols, reversed, negative or arbitrary, odd byte
// values included), the output strides, the noise term, which pointers are
// null, how samples are drawn, then sample bytes (a generator seeded from
// the input takes over when they run out).
//
// Every channel region, received row, output and result buffer is sized from
// the derived counts and strides and sits against inaccessible pages: a row
// holds exactly numSubcarriers samples (no detector reads past the count),
// rows and channel entries a detector does not use point into an
// inaccessible page, the output region spans exactly the elements the layout
// assigns, and a one-layer detector's result floats are read-only. Library
// and model get the same inputs and must return the same status, write the
// same output bytes and, for two layers, the same results (NaN matching NaN).
// A call with a bad argument gets the status of its first failing check, and
// every buffer it might touch is inaccessible.
#include <algorithm>
#include <climits>
#include <cmath>

#include "detector_layout.h"
#include "fuzz_support.h"
#include "internal_names.h"

namespace {

using nupfuzz::Flush;
// Samples: input bytes first, then a generator seeded from the input.
class Samples {
public:
    Samples(nupfuzz::Input& in, uint8_t style, uint64_t seed) : in_(in), style_(style & 3), s_(seed) {}
    int16_t next() {
        uint32_t r;
        if (in_.left() >= 2) {
            r = in_.u16() | (static_cast<uint32_t>(step() & 0xFFFF) << 16);
        } else {
            r = static_cast<uint32_t>(step());
        }
        switch (style_) {
            case 0: return static_cast<int16_t>(r);  // anything
            case 1: {                                  // the extremes, often
                static const int16_t edge[8] = {-32768, 32767, 0, 1, -1, -32767, 16384, -16384};
                return (r >> 16) % 3 == 0 ? edge[r & 7] : static_cast<int16_t>(r);
            }
            case 2: return static_cast<int16_t>(static_cast<int>(r % 257) - 128);  // small
            default: return static_cast<int16_t>(static_cast<int16_t>(r) >> (r >> 28));  // spread over magnitudes
        }
    }
    void fill(Nup16sc* p, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            p[k].re = next();
            p[k].im = next();
        }
    }

private:
    uint64_t step() {  // splitmix64
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    nupfuzz::Input& in_;
    int style_;
    uint64_t s_;
};

int pickSymbols(uint8_t sel) {
    static const int bad[] = {0, -1, 13, 16, 65538, INT_MIN, INT_MAX, -12};
    return sel < 232 ? 1 + sel % 12 : bad[sel % 8];
}

// Subcarrier count: mostly small, sometimes up to 1024, rarely at the limit,
// sometimes out of range.
int pickSubcarriers(uint16_t sel, bool large) {
    static const int bad[] = {0, -1, 32765, 32768, 65544, INT_MIN, INT_MAX, -4};
    const int cls = sel >> 12;
    if (cls <= 10) return 1 + (sel & 63);
    if (cls <= 13) return 1 + (sel & 1023);
    if (cls == 14) return large ? 32764 - (sel & 7) : 1 + (sel & 255);
    return bad[sel & 7];
}

bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nupfuzz::Input in(data, size);
    const uint8_t sel = in.u8();
    const nuptest::Detector& cfg = nuptest::kDetectors[sel & 3];
    const NupMimoDetectorFn lib = nuptest::internalsOf(cfg).checked;
    const Flush flush = (sel & 4) ? Flush::Start : Flush::End;
    const bool roundUp = (sel & 8) == 0;  // two layers: mostly a whole number of groups of four
    const uint8_t symSel = in.u8();
    const uint16_t scSel = in.u16();
    int numSymbols = pickSymbols(symSel);
    int numSubcarriers = pickSubcarriers(scSel, (sel & 0x30) == 0x30);
    // Counts near the limit: few symbols and packed layouts keep the run short.
    const bool large = numSubcarriers > 1024 && numSubcarriers <= 32764;
    if (large && numSymbols > 2) numSymbols = 1 + numSymbols % 2;
    if (cfg.layers == 2 && roundUp && numSubcarriers > 0 && numSubcarriers <= 32760) {
        numSubcarriers = (numSubcarriers + 3) & ~3;
    }
    const uint8_t strideMode = in.u8();
    const int32_t rawSym = in.i32(), rawAnt = in.i32(), rawLayer = in.i32();
    const uint8_t dstMode = in.u8();
    const int32_t rawGroup = in.i32(), rawDstLayer = in.i32();
    const uint8_t noiseSel = in.u8();
    int32_t noise = in.i32();
    static const int32_t kNoise[] = {0, INT_MIN, INT_MAX, 2047, 2048, 65535, 65536, -1, -65536, 1 << 30};
    if (noiseSel < 100) noise = kNoise[noiseSel % 10];
    const uint8_t nullSel = in.u8();
    const uint8_t style = in.u8();
    const uint32_t seed = in.u32();
    nupfuzz::Arena arena;

    // Null pointers: about one input in sixteen, one or two at a time.
    const bool spoilPtrs = (nullSel & 0xF0) == 0xF0;
    const bool nullTable = spoilPtrs && (nullSel & 7) == 0;
    const bool null0 = spoilPtrs && (nullSel & 7) == 1;
    const bool null1 = spoilPtrs && ((nullSel & 7) == 2 || (nullSel & 7) == 6);
    const bool nullRx = spoilPtrs && (nullSel & 7) == 3;
    const bool nullDst = spoilPtrs && ((nullSel & 7) == 4 || (nullSel & 7) == 6);
    const bool nullResult = spoilPtrs && ((nullSel & 7) == 5 || (nullSel & 8) != 0);

    NupStatus want = nupStatusOk;
    if (nullTable || null0 || null1 || nullRx || nullDst) {
        want = nupStatusNullPointer;
    } else if (numSymbols <= 0 || numSymbols > 12) {
        want = nupStatusSizeError;
    } else if (numSubcarriers <= 0 || numSubcarriers > 32764 || (cfg.layers == 2 && numSubcarriers % 4 != 0)) {
        want = nupStatusSizeError;
    } else if (nullResult) {
        want = nupStatusNullPointer;
    }

    if (want != nupStatusOk) {
        // Nothing may be read or written but the channel table's two entries.
        const Nup16sc* blocked = static_cast<const Nup16sc*>(nupfuzz::noAccess());
        const Nup16sc* entries[2] = {null0 ? nullptr : blocked, null1 ? nullptr : blocked};
        const auto* table = reinterpret_cast<const Nup16sc* const*>(arena.readOnlyCopy(entries, sizeof entries, flush));
        const auto* rx = reinterpret_cast<const Nup16sc* const*>(nupfuzz::noAccess());
        Nup16sc* dst = static_cast<Nup16sc*>(nupfuzz::noAccess());
        Nup32f* result = static_cast<Nup32f*>(nupfuzz::noAccess());
        for (NupMimoDetectorFn fn : {lib, cfg.model}) {
            const NupStatus st = fn(nullTable ? nullptr : table, rawSym, rawAnt, rawLayer, nullRx ? nullptr : rx, noise,
                                    nullDst ? nullptr : dst, rawDstLayer, rawGroup, numSymbols, numSubcarriers,
                                    reinterpret_cast<void*>(uintptr_t{seed}), nullResult ? nullptr : result);
            FUZZ_CHECK(st == want, "%s %s: symbols %d subcarriers %d nulls 0x%x: status %d, want %d", cfg.name,
                       fn == lib ? "library" : "model", numSymbols, numSubcarriers, nullSel, st, want);
        }
        return 0;
    }

    // Channel strides, in bytes as the caller passes them.
    const int nsym = numSymbols, nsc = numSubcarriers;
    const int rowBytes = 4 * nsc;
    const int streams = 2 * cfg.layers;  // per channel entry and symbol
    int symStride = 0, antStride = 0, layerStride = rawLayer;
    switch (strideMode % 6) {
        case 0: antStride = rowBytes; layerStride = 2 * rowBytes; symStride = streams * rowBytes; break;
        case 1: layerStride = rowBytes; antStride = 2 * rowBytes; symStride = streams * rowBytes; break;
        case 2: antStride = rowBytes; layerStride = 2 * rowBytes; symStride = 0; break;  // shared by all symbols
        case 3:  // anything nearby, overlapping rows and odd values included
            symStride = rawSym % 8192; antStride = rawAnt % 8192; layerStride = rawLayer % 8192; break;
        case 4:  // every stride negative
            antStride = -rowBytes; layerStride = -2 * rowBytes; symStride = -streams * rowBytes; break;
        default:  // odd byte values, rounded down to even by the detector
            antStride = rowBytes + 1; layerStride = 2 * rowBytes + 1; symStride = streams * rowBytes + 1; break;
    }
    if (large) {
        antStride = rowBytes; layerStride = 2 * rowBytes; symStride = streams * rowBytes;
    }
    if (cfg.layers == 1 && strideMode >= 128) layerStride = rawLayer;  // unused by one layer: any value

    // The bytes from a channel entry that the streams cover, after rounding.
    nuptest::DetectorLayout layout{nsym, nsc, symStride, antStride, layerStride, 0, 0};
    const auto [lo, hi] = layout.channelExtent(cfg);

    Samples samples(in, style, seed ^ (static_cast<uint64_t>(size) << 32));
    const int entries = cfg.antennas / 2;
    const Nup16sc* base[2] = {static_cast<const Nup16sc*>(nupfuzz::noAccess()),
                              static_cast<const Nup16sc*>(nupfuzz::noAccess())};
    for (int e = 0; e < entries; ++e) {
        uint8_t* region = arena.buffer(static_cast<size_t>(hi - lo), flush);
        samples.fill(reinterpret_cast<Nup16sc*>(region), static_cast<size_t>(hi - lo) / 4);
        if ((style & 0x80) != 0 && e == 0) std::memset(region, 0, static_cast<size_t>(hi - lo));  // a zero channel
        arena.readOnly(region);
        base[e] = reinterpret_cast<const Nup16sc*>(reinterpret_cast<uintptr_t>(region) - lo);
    }
    const auto* table = reinterpret_cast<const Nup16sc* const*>(arena.readOnlyCopy(base, sizeof base, flush));

    // Received rows: exactly numSubcarriers samples each; the rows of unused
    // antennas and symbols are inaccessible.
    const Nup16sc* rows[48];
    for (int j = 0; j < 48; ++j) {
        const int antenna = j / 12, symbol = j % 12;
        if (antenna < cfg.antennas && symbol < nsym) {
            uint8_t* row = arena.buffer(static_cast<size_t>(rowBytes), flush);
            samples.fill(reinterpret_cast<Nup16sc*>(row), static_cast<size_t>(nsc));
            arena.readOnly(row);
            rows[j] = reinterpret_cast<const Nup16sc*>(row);
        } else {
            rows[j] = static_cast<const Nup16sc*>(nupfuzz::noAccess());
        }
    }
    const auto* rx = reinterpret_cast<const Nup16sc* const*>(arena.readOnlyCopy(rows, sizeof rows, flush));

    // Output layout, in 4-byte elements: one layer writes a whole block of
    // four subcarriers, two layers exactly the count.
    const int written = layout.written(cfg);
    const int groups = (nsym + 3) / 4;
    const int64_t packedGroup = 4LL * written;
    int64_t P = packedGroup, Q = groups * packedGroup;
    switch (large ? 0 : dstMode % 5) {
        case 0: P = packedGroup + (dstMode >> 5); Q = groups * P + (dstMode >> 3 & 3); break;
        case 1: P = -packedGroup; Q = groups * packedGroup; break;  // groups downward
        case 2: Q = -(groups * packedGroup); break;                 // layer 1 below layer 0
        case 3: P = rawGroup % (3 * packedGroup); Q = rawDstLayer % (3 * groups * packedGroup + 8); break;
        default:  // symbols of both layers interleaved where there is room: layer 1 a few elements on
            Q = nsym <= 2 ? 2 : groups * packedGroup;
            break;
    }
    std::vector<int64_t> elems;
    auto collect = [&]() {
        elems.clear();
        layout.dstGroupStride = static_cast<int>(4 * P);
        layout.dstLayerStride = static_cast<int>(4 * Q);
        for (int layer = 0; layer < cfg.layers; ++layer) {
            for (int i = 0; i < nsym; ++i) {
                for (int k = 0; k < written; ++k) elems.push_back(layout.outIndex(i, k, layer));
            }
        }
        std::sort(elems.begin(), elems.end());
        return std::adjacent_find(elems.begin(), elems.end()) == elems.end();
    };
    if (!collect()) {  // elements that coincide would make the result depend on the order of writes
        P = packedGroup;
        Q = groups * packedGroup;
        collect();
    }
    const int groupStride = static_cast<int>(4 * P + (dstMode & 3));       // bytes; the low bits are dropped
    const int dstLayerStride = cfg.layers == 2 ? static_cast<int>(4 * Q + (dstMode >> 6)) : rawDstLayer;
    const int64_t firstElem = elems.front();
    const size_t outBytes = static_cast<size_t>(elems.back() - firstElem + 1) * 4;

    Nup16sc* out[2];
    uint8_t* outRegion[2];
    Nup32f* result[2];
    const Nup32f resultSentinel[2] = {-1.25f, 3.5e30f};
    for (int t = 0; t < 2; ++t) {
        outRegion[t] = arena.buffer(outBytes, flush);
        std::memset(outRegion[t], 0xA7, outBytes);
        out[t] = reinterpret_cast<Nup16sc*>(reinterpret_cast<uintptr_t>(outRegion[t]) - 4 * firstElem);
        if (cfg.layers == 2) {
            result[t] = reinterpret_cast<Nup32f*>(arena.buffer(sizeof resultSentinel, flush));
            std::memcpy(result[t], resultSentinel, sizeof resultSentinel);
        } else {  // one layer: the floats must not be written
            result[t] = const_cast<Nup32f*>(
                reinterpret_cast<const Nup32f*>(arena.readOnlyCopy(resultSentinel, sizeof resultSentinel, flush)));
        }
    }

    NupStatus st[2];
    const NupMimoDetectorFn fns[2] = {lib, cfg.model};
    for (int t = 0; t < 2; ++t) {
        st[t] = fns[t](table, symStride, antStride, layerStride, rx, noise, out[t], dstLayerStride, groupStride, nsym,
                       nsc, reinterpret_cast<void*>(uintptr_t{seed}), result[t]);
    }
    FUZZ_CHECK(st[0] == nupStatusOk && st[1] == nupStatusOk, "%s: status %d (model %d)", cfg.name, st[0], st[1]);
    if (std::memcmp(outRegion[0], outRegion[1], outBytes) != 0) {
        size_t e = 0;
        while (std::memcmp(outRegion[0] + 4 * e, outRegion[1] + 4 * e, 4) == 0) ++e;
        const auto* x = reinterpret_cast<const Nup16sc*>(outRegion[0]) + e;
        const auto* y = reinterpret_cast<const Nup16sc*>(outRegion[1]) + e;
        FUZZ_CHECK(false, "%s symbols %d subcarriers %d strides %d %d %d / %d %d noise %d: element %lld is (%d, %d), "
                          "model (%d, %d)",
                   cfg.name, nsym, nsc, symStride, antStride, layerStride, groupStride, dstLayerStride, noise,
                   static_cast<long long>(firstElem + static_cast<int64_t>(e)), x->re, x->im, y->re, y->im);
    }
    if (cfg.layers == 2) {
        FUZZ_CHECK(sameFloat(result[0][0], result[1][0]) && sameFloat(result[0][1], result[1][1]),
                   "%s symbols %d subcarriers %d noise %d: results %a %a, model %a %a", cfg.name, nsym, nsc, noise,
                   static_cast<double>(result[0][0]), static_cast<double>(result[0][1]),
                   static_cast<double>(result[1][0]), static_cast<double>(result[1][1]));
    }
    return 0;
}
