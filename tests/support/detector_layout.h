// SPDX-License-Identifier: MIT
// The detectors' inputs and outputs in a caller's layout, for the tests, the
// fuzz targets and the benchmarks: where each channel sample, received row and
// output element of a call lies for given counts and byte strides, and the
// buffers of one call built from that, each against inaccessible pages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "exports.h"
#include "guarded_buffer.h"
#include "nupeq4.h"

namespace nuptest {

// Counts and byte strides as the caller passes them.
struct DetectorLayout {
    int nsym = 1;
    int nsc = 4;
    int symbolStride = 0, antennaStride = 0, layerStride = 0;  // channel rows
    int dstLayerStride = 0, dstGroupStride = 0;                // output

    // Byte offset of subcarrier k of (symbol i, antenna a of its pair, layer l)
    // from the pair's channel entry, strides rounded down to even as the
    // detectors round them.
    int64_t channelOffset(int i, int a, int l, int k) const {
        return i * 2LL * (symbolStride >> 1) + a * 2LL * (antennaStride >> 1) + l * 2LL * (layerStride >> 1) +
               4LL * k;
    }
    // Output element of (symbol i, subcarrier k, layer l) from the output base.
    int64_t outIndex(int i, int k, int l) const {
        return (i >> 2) * int64_t{dstGroupStride >> 2} + 4LL * k + (i & 3) + l * int64_t{dstLayerStride >> 2};
    }
    // Subcarriers written per symbol and layer: one layer writes whole blocks of four.
    int written(const Detector& d) const { return d.twoLayers() ? nsc : (nsc + 3) / 4 * 4; }

    // Bytes [first, second) from a channel entry that the detector's streams cover.
    std::pair<int64_t, int64_t> channelExtent(const Detector& d) const {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int i = 0; i < nsym; ++i)
            for (int a = 0; a < 2; ++a)
                for (int l = 0; l < d.layers; ++l) {
                    lo = std::min(lo, channelOffset(i, a, l, 0));
                    hi = std::max(hi, channelOffset(i, a, l, nsc));
                }
        return {lo, hi};
    }
    // The elements [first, second] from the output base that a call may write.
    std::pair<int64_t, int64_t> outExtent(const Detector& d) const {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int i = 0; i < nsym; ++i)
            for (int l = 0; l < d.layers; ++l)
                for (int k : {0, written(d) - 1}) {
                    lo = std::min(lo, outIndex(i, k, l));
                    hi = std::max(hi, outIndex(i, k, l));
                }
        return {lo, hi};
    }
};

// Every stream packed: the streams of a symbol one after another (antenna,
// then layer), symbols one after another, and the output groups and layers
// packed too.
inline DetectorLayout packedLayout(const Detector& d, int nsym, int nsc) {
    const int stream = 4 * nsc, group = 16 * ((nsc + 3) / 4 * 4);
    return {nsym, nsc, 2 * d.layers * stream, stream, 2 * stream, 3 * group, group};
}

// The buffers of one call: per antenna pair used, a channel region from the
// lowest to the highest byte its streams cover, ending at an inaccessible page
// (extraChannelBytes more on request, for values a detector must not read);
// per used antenna and symbol a received row of exactly nsc samples ending at
// one. The channel entry of an unused pair and the rows of unused antennas
// and symbols point into an inaccessible page. Every value starts at zero.
class DetectorInputs {
public:
    DetectorInputs(const Detector& d, const DetectorLayout& l, size_t extraChannelBytes = 0) : det_(d), lay_(l) {
        const auto [lo, hi] = l.channelExtent(d);
        for (int e = 0; e < 2; ++e) {
            chan_[e] = noAccess_.as<const Nup16sc>();
            if (e < d.antennas / 2) {
                region_[e].reset(static_cast<size_t>(hi - lo) + extraChannelBytes);
                chan_[e] = reinterpret_cast<const Nup16sc*>(region_[e].data() - lo);
            }
        }
        for (auto& r : rx_) r = noAccess_.as<const Nup16sc>();
        rows_.reserve(static_cast<size_t>(d.antennas * l.nsym));
        for (int a = 0; a < d.antennas; ++a)
            for (int i = 0; i < l.nsym; ++i) {
                rows_.emplace_back(4 * static_cast<size_t>(l.nsc));
                rx_[12 * a + i] = rows_.back().as<const Nup16sc>();
            }
    }

    const Detector& detector() const { return det_; }
    const DetectorLayout& layout() const { return lay_; }
    const Nup16sc* const* channel() const { return chan_; }
    const Nup16sc* const* rx() const { return rx_; }
    const Nup16sc* noAccess() const { return noAccess_.as<const Nup16sc>(); }

    // Channel sample (symbol i, antenna a, layer l, subcarrier k), received sample (i, a, k).
    Nup16sc h(int i, int a, int l, int k) const { return *hp(i, a, l, k); }
    void setH(int i, int a, int l, int k, Nup16sc v) { *hp(i, a, l, k) = v; }
    Nup16sc y(int i, int a, int k) const { return rx_[12 * a + i][k]; }
    void setY(int i, int a, int k, Nup16sc v) { const_cast<Nup16sc*>(rx_[12 * a + i])[k] = v; }
    // A value at a byte offset from channel entry e (inside the region or its extra bytes).
    void setRaw(int e, int64_t byteOffset, Nup16sc v) {
        std::memcpy(reinterpret_cast<char*>(const_cast<Nup16sc*>(chan_[e])) + byteOffset, &v, sizeof v);
    }

    // Every 16-bit part of the channel regions (streams and what lies between
    // them) and of the received rows, for filling.
    template <class F>
    void forEachChannelPart(F&& f) {
        for (int e = 0; e < det_.antennas / 2; ++e) {
            int16_t* p = region_[e].as<int16_t>();
            for (size_t j = 0; j < region_[e].size() / 2; ++j) f(p[j]);
        }
    }
    template <class F>
    void forEachReceived(F&& f) {
        for (auto& r : rows_) {
            Nup16sc* p = r.as<Nup16sc>();
            for (int k = 0; k < lay_.nsc; ++k) f(p[k]);
        }
    }

    // One call of fn into out (an OutputArea's base) with the layout's strides.
    NupStatus call(NupMimoDetectorFn fn, int noise, Nup16sc* dst, Nup32f* layerResult,
                   void* reserved = reinterpret_cast<void*>(uintptr_t{0xBADC0FFEE})) const {
        return fn(chan_, lay_.symbolStride, lay_.antennaStride, lay_.layerStride, rx_, noise, dst, lay_.dstLayerStride,
                  lay_.dstGroupStride, lay_.nsym, lay_.nsc, reserved, layerResult);
    }

private:
    Nup16sc* hp(int i, int a, int l, int k) const {
        return reinterpret_cast<Nup16sc*>(reinterpret_cast<char*>(const_cast<Nup16sc*>(chan_[a / 2])) +
                                          lay_.channelOffset(i, a % 2, l, k));
    }

    Detector det_;
    DetectorLayout lay_;
    NoAccessPage noAccess_;
    GuardedBuffer region_[2];
    std::vector<GuardedBuffer> rows_;
    const Nup16sc* chan_[2];
    const Nup16sc* rx_[48];
};

// The output of calls in a layout: every element a call may write, with
// `margin` elements on either side, filled with a sentinel before each call.
class OutputArea {
public:
    OutputArea(const Detector& d, const DetectorLayout& l, int margin = 9) : lay_(l) {
        const auto [lo, hi] = l.outExtent(d);
        base_ = margin - lo;
        out_.assign(static_cast<size_t>(hi - lo + 1 + 2 * margin), Nup16sc{0, 0});
    }
    // The base to pass, after filling every element with the sentinel.
    Nup16sc* fresh(Nup16sc sentinel) {
        std::fill(out_.begin(), out_.end(), sentinel);
        return base();
    }
    Nup16sc* base() { return out_.data() + base_; }
    const std::vector<Nup16sc>& elements() const { return out_; }
    size_t slot(int i, int k, int l) const { return static_cast<size_t>(base_ + lay_.outIndex(i, k, l)); }
    Nup16sc at(int i, int k, int l) const { return out_[slot(i, k, l)]; }
    int64_t baseOffset() const { return base_; }

private:
    DetectorLayout lay_;
    int64_t base_ = 0;
    std::vector<Nup16sc> out_;
};

}  // namespace nuptest
