// SPDX-License-Identifier: MIT
// Small driver for instruction counts under callgrind: it prepares one case,
// makes one untimed warm-up call, then makes the counted calls inside
// nupbench_measured, so
//   valgrind --tool=callgrind --toggle-collect=nupbench_measured nupeq4_count ...
// counts exactly those calls. It prints "units <n>": subcarriers (symbols x
// subcarriers x calls) or bytes (length x calls) to divide the count by.
//
//   nupeq4_count mimo <1X2|1X4|2X2|2X4> <lib|ref> <subcarriers> [calls]
//   nupeq4_count crc <crc16|crc24a|crc24b|crc24c> <8u|1u> <fold|serial> <bytes> [calls]
//   nupeq4_count peer <fold_crc16|table_crc24a> <bytes> [calls]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crc_peers.h"
#include "mimo_data.h"
#include "nupeq4.h"
#include "path_switch.h"

namespace {

// Holds the counted calls as a closure. Each branch of main that goes on to nupbench_measured
// fills it first, and the other paths return early; calling it empty would throw
// std::bad_function_call.
std::function<void()> gWork;
// Volatile, so each store has to happen and the results written here count as used.
volatile uint32_t gSink;

// Returns 2, so that callers can write "return usage()"; a case that is well formed but cannot run
// or fails gives 1 instead.
int usage() {
    std::fprintf(stderr,
                 "usage: nupeq4_count mimo <1X2|1X4|2X2|2X4> <lib|ref> <subcarriers> [calls]\n"
                 "       nupeq4_count crc <crc16|crc24a|crc24b|crc24c> <8u|1u> <fold|serial> <bytes> [calls]\n"
                 "       nupeq4_count peer <fold_crc16|table_crc24a> <bytes> [calls]\n");
    return 2;
}

// Text that is not a number becomes 0 through atol, which the "calls <= 0" tests then turn into
// the usage message.
long argOr(int argc, char** argv, int i, long fallback) { return i < argc ? std::atol(argv[i]) : fallback; }

}  // namespace

// C linkage keeps the name unmangled for --toggle-collect, and noinline keeps a real entry and
// exit to toggle on. The indirect call through gWork and its loop fall inside the count too, so
// more calls spread that fixed part thinner.
extern "C" __attribute__((noinline, used)) void nupbench_measured() { gWork(); }

int main(int argc, char** argv) {
    using namespace nupbench;
    if (argc < 2) return usage();
    const std::string what = argv[1];
    double units = 0;
    // The argument minimum leaves out the optional call count; a known word with too few arguments
    // ends in the last else, as an unknown one does.
    if (what == "mimo" && argc >= 5) {
        const std::string name = argv[2];
        const std::string who = argv[3];
        const int nsc = std::atoi(argv[4]);
        const long calls = argOr(argc, argv, 5, 1);
        const Detector* det = nullptr;
        for (const Detector& d : allDetectors()) {
            if (name == detectorInfo(d).name) det = &d;
        }
        if (det == nullptr || nsc <= 0 || calls <= 0 || (who != "lib" && who != "ref")) return usage();
        const DetectorInfo& info = detectorInfo(*det);
        const MimoFn fn = who == "lib" ? info.lib : info.ref;
        if (fn == nullptr) {
            std::fprintf(stderr, "reference model of %s not built\n", info.name);
            return 1;
        }
        // Static, so the closure below can use it without capturing it. The seed depends on the
        // subcarrier count alone: 1200 gives 215 + 1200 = 1415 on every run.
        static MimoCase mc(*det, nsc, 1, 0xD7u + static_cast<uint32_t>(nsc));
        // A mismatch only warns and the count goes ahead, so read stderr before relying on the
        // number.
        if (const std::string why = mc.check(); !why.empty()) {
            std::fprintf(stderr, "warning: %s: %s\n", info.name, why.c_str());
        }
        // Same function and data set as the counted calls, so work done only on first use stays
        // out of the count.
        if (mc.call(fn, 0) != nupStatusOk) {
            std::fprintf(stderr, "%s %s failed\n", info.name, who.c_str());
            return 1;
        }
        gWork = [fn, calls] {
            for (long i = 0; i < calls; ++i) gSink = mc.call(fn, 0);
        };
        // The leading cast makes the whole product a double, so large counts do not overflow an
        // int.
        units = static_cast<double>(MimoCase::kSymbols) * nsc * static_cast<double>(calls);
    } else if (what == "crc" && argc >= 6) {
        const std::string kind = argv[2];
        const std::string form = argv[3];
        const std::string path = argv[4];
        const int len = std::atoi(argv[5]);
        const long calls = argOr(argc, argv, 6, 1);
        using Bytes = NupStatus (*)(const Nup8u*, int, Nup32u*);
        using Bits = NupStatus (*)(const Nup8u*, int, Nup8u*, int, int);
        Bytes bytes = nullptr;
        Bits bits = nullptr;
        // The comma sets both pointers under one if. An unknown kind leaves both null, which is
        // why testing bytes alone is enough below.
        if (kind == "crc16") bytes = nupsCRC16_8u, bits = nupsCRC16_1u;
        if (kind == "crc24a") bytes = nupsCRC24a_8u, bits = nupsCRC24a_1u;
        if (kind == "crc24b") bytes = nupsCRC24b_8u, bits = nupsCRC24b_1u;
        if (kind == "crc24c") bytes = nupsCRC24c_8u, bits = nupsCRC24c_1u;
        if (bytes == nullptr || len <= 0 || calls <= 0 || (form != "8u" && form != "1u") ||
            (path != "fold" && path != "serial")) {
            return usage();
        }
        // Set before the warm-up, so that it and the counted calls run under the same setting.
        setPath(path == "fold" ? Path::Fold : Path::Serial);
        static std::vector<uint8_t> buf;
        buf.resize(static_cast<size_t>(len));
        // A fixed seed gives the same bytes for a given length on every run, which keeps counts
        // comparable.
        std::mt19937 rng(7);
        for (auto& b : buf) b = static_cast<uint8_t>(rng());
        // Four bytes suffice: a 24-bit CRC written at bit offset 5 ends at bit 29.
        static Nup8u out[4];
        static Nup32u crc;
        // Same field placement as the timed benchmark: offsets 3 and 5.
        auto once = [=] {
            // The field ends inside the buffer: 16 bytes give 123 bits, from bit 3 to bit 125 of
            // 128.
            return form == "8u" ? bytes(buf.data(), len, &crc) : bits(buf.data(), 3, out, 5, 8 * len - 5);
        };
        if (once() != nupStatusOk) {
            std::fprintf(stderr, "%s_%s failed\n", kind.c_str(), form.c_str());
            return 1;
        }
        // The form is chosen here, once, so the string comparison in once() is not part of the
        // counted loop.
        if (form == "8u") {
            gWork = [=] {
                for (long i = 0; i < calls; ++i) bytes(buf.data(), len, &crc);
            };
        } else {
            gWork = [=] {
                for (long i = 0; i < calls; ++i) bits(buf.data(), 3, out, 5, 8 * len - 5);
            };
        }
        // Whole bytes for both forms, although the bit field is 5 bits shorter: 1056 bytes and 10
        // calls give 10560.
        units = static_cast<double>(len) * static_cast<double>(calls);
    } else if (what == "peer" && argc >= 4) {
        const std::string name = argv[2];
        const int len = std::atoi(argv[3]);
        const long calls = argOr(argc, argv, 4, 1);
        if (len <= 0 || calls <= 0) return usage();
        static std::vector<uint8_t> buf;
        buf.resize(static_cast<size_t>(len));
        std::mt19937 rng(7);
        for (auto& b : buf) b = static_cast<uint8_t>(rng());
        if (name == "fold_crc16") {
            const PeerFoldFn fn = peerFold();
            if (fn == nullptr) {
                std::fprintf(stderr, "built without the peer library\n");
                return 1;
            }
            // Every call starts from seed 0, not from the previous result, so the counted calls
            // repeat this one exactly.
            gSink = fn(0, buf.data(), static_cast<uint64_t>(len));
            gWork = [=] {
                for (long i = 0; i < calls; ++i) gSink = fn(0, buf.data(), static_cast<uint64_t>(len));
            };
        } else if (name == "table_crc24a") {
            gSink = crc24aTable(buf.data(), len);
            gWork = [=] {
                for (long i = 0; i < calls; ++i) gSink = crc24aTable(buf.data(), len);
            };
        } else {
            return usage();
        }
        units = static_cast<double>(len) * static_cast<double>(calls);
    } else {
        return usage();
    }
    nupbench_measured();
    std::printf("units %.0f\n", units);
    return 0;
}
