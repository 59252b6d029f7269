// SPDX-License-Identifier: MIT
// nupeq4-demo: a receiver's job end to end. For each detector configuration
// and SNR it simulates one slot (random QAM symbols on every layer, a Rayleigh
// channel per subcarrier, noise, 16-bit quantisation), detects it with the
// library, decides the bits and checks each transport block's CRC24A, and
// prints one table for the run.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <nupeq4.h>

#include "demo_slot.h"
#include "demo_svg.h"

namespace {

const char* kProgram = "nupeq4-demo";

// What parseOptions hands to main. The detector and modulation pointers are borrowed from the
// tables behind demo::detectors() and demo::modulations(), so those tables must outlive this
// struct. Once parseOptions has returned, modulation is not null and neither list is empty.
struct Options {
    std::vector<const demo::Detector*> detectors;
    const demo::Modulation* modulation = nullptr;
    std::vector<double> snrsDb;
    int symbols = 12;
    int subcarriers = 3276;
    uint64_t seed = 1;
    // Empty means no picture. main tests this string, not svgFile, both when it collects panels
    // and when it writes them.
    std::string svg;
    FILE* svgFile = nullptr;  // opened before the simulation, so a bad path fails early
    bool csv = false;
};

// The text is itself a printf format whose one argument is the program name, so a literal percent
// sign added here must be doubled. The ranges and defaults it quotes are separate copies of those
// in Options, parseOptions and checkSnr and have to change with them.
void usage(FILE* f) {
    std::fprintf(f,
                 "usage: %s [options]\n"
                 "Simulates one slot per detector configuration and SNR, detects it with nupeq4\n"
                 "and prints EVM, post-equalisation SINR, bit errors, CRC24A pass rate and speed.\n"
                 "\n"
                 "  -c, --config LIST       1x2, 1x4, 2x2, 2x4 (layers x receive antennas), comma\n"
                 "                          separated, or all (default: all); each runs once\n"
                 "  -m, --modulation MOD    qpsk, 16qam or 64qam (default: 16qam)\n"
                 "  -s, --snr LIST          SNR per receive antenna in dB, -20 to 100: one value,\n"
                 "                          a list 10,20,30 or a sweep START:STEP:STOP\n"
                 "                          (default: 10:10:60); each value runs once\n"
                 "      --symbols N         OFDM symbols in the slot, 1 to 12 (default: 12)\n"
                 "      --subcarriers N     subcarriers, a multiple of 4 from 24 to 32764\n"
                 "                          (default: 3276)\n"
                 "      --seed N            seed of the random data, channel and noise (default: 1)\n"
                 "      --svg FILE          draw the equalised constellations into FILE (checked\n"
                 "                          before the simulation starts)\n"
                 "      --csv               print comma-separated values instead of the table\n"
                 "      --version           print the demo's and the library's version\n"
                 "  -h, --help              show this text\n"
                 "Each option may be given once. A short option's value may be attached (-c2x2).\n",
                 kProgram);
}

// Ends the program with status 2, which marks a bad command line; failures during the run end with
// 1. Because it does not return, the parsers below carry on after a check without handling an
// error value.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
    std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
    std::exit(2);
}

// Standard output is checked after every row, so a full disk or a closed
// pipe stops the run with a message instead of losing the table silently.
void checkOutput() {
    // The flush comes first because printf only fills a buffer: a full disk may not show until the
    // data is pushed out. ferror also catches a write that failed earlier, since the printf
    // results are not looked at.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Saved at once, because the fprintf below may change errno.
        const int e = errno;
        std::fprintf(stderr, "%s: error: cannot write standard output: %s\n", kProgram,
                     e != 0 ? std::strerror(e) : "write error");
        std::exit(1);
    }
}

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps empty parts, so "10," gives "10" and "", and an empty string gives one empty part. The
// result therefore has at least one element, and a stray comma is refused later as a bad number or
// an unknown configuration.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

double parseNumber(const std::string& option, const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // An empty string needs its own test: strtod converts nothing and leaves end on the
    // terminator, which would pass for 0. The *end test refuses trailing text such as "10dB", and
    // isfinite refuses "inf" and "nan", which strtod accepts.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
        fail(option + ": '" + text + "' is not a number");
    }
    return v;
}

long long parseInteger(const std::string& option, const std::string& text, long long lo, long long hi) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || (errno != 0 && errno != ERANGE)) {
        fail(option + ": '" + text + "' is not a whole number");
    }
    // A whole number beyond what strtoll holds (ERANGE) is out of range too.
    if (errno == ERANGE || v < lo || v > hi) {
        fail(option + ": " + text + " is out of range (" + std::to_string(lo) + " to " +
             std::to_string(hi) + ")");
    }
    return v;
}

// Checks one SNR against the range, naming it as the user wrote it.
void checkSnr(const std::string& option, double v, const std::string& asWritten) {
    if (v < -20 || v > 100) {
        fail(option + ": " + asWritten + " dB is outside -20 to 100 dB");
    }
}

// Keeps the order in which values first appear. The comparison has a tolerance because sweep
// points are computed and may differ from each other only by rounding.
void addOnce(std::vector<double>* snrs, double v) {
    for (double s : *snrs) {
        if (std::fabs(s - v) < 1e-9) return;
    }
    snrs->push_back(v);
}

// The number of colon-separated parts picks the form: three make a sweep, one a comma list,
// anything else is an error. The forms do not mix: in "10:10:30,50" the last part is "30,50",
// which parseNumber refuses.
std::vector<double> parseSnrs(const std::string& option, const std::string& text) {
    std::vector<double> snrs;
    const std::vector<std::string> sweep = split(text, ':');
    if (sweep.size() == 3) {
        const double start = parseNumber(option, sweep[0]);
        const double step = parseNumber(option, sweep[1]);
        const double stop = parseNumber(option, sweep[2]);
        // A negative quotient means that the step leads away from STOP. Falling sweeps pass, as
        // 60:-10:10 gives -50 / -10 = 5, and START equal to STOP gives 0 and a single point. The
        // zero test has to come first, as it guards the division.
        if (step == 0 || (stop - start) / step < 0) {
            fail(option + ": the sweep " + text + " does not go from START to STOP");
        }
        // Number of points, both ends included: 10:10:60 gives 5 + 1 = 6. The small addend saves a
        // last point lost to rounding: for 0:0.1:0.3 the quotient is just below 3 and floor alone
        // would drop 0.3. The count stays a double until it is known to be at most 200, so the
        // later cast to int cannot overflow.
        const double count = std::floor((stop - start) / step + 1e-9) + 1;
        if (count > 200) {
            fail(option + ": the sweep " + text + " has more than 200 points");
        }
        checkSnr(option, start, sweep[0]);
        // The last point actually reached, which may fall short of STOP: 0:30:110 has four points
        // and ends at 90, so it is accepted although 110 is out of range. The points run in one
        // direction, so checking the first and the last covers those between.
        const double end = start + (count - 1) * step;
        if (end < -20 || end > 100) {
            char last[32];
            std::snprintf(last, sizeof last, "%g", end);
            fail(option + ": the sweep " + text + " reaches " + last + " dB, outside -20 to 100 dB");
        }
        for (int j = 0; j < static_cast<int>(count); ++j) {
            // Computed from the index instead of by repeated addition, so rounding errors do not
            // build up along the sweep.
            addOnce(&snrs, start + j * step);
        }
    } else if (sweep.size() == 1) {
        for (const std::string& part : split(text, ',')) {
            const double v = parseNumber(option, part);
            checkSnr(option, v, part);
            addOnce(&snrs, v);
        }
    } else {
        fail(option + ": '" + text + "' is neither a list nor START:STEP:STOP");
    }
    return snrs;
}

// Works in two passes. The loop checks the numeric options at once but only stores the texts for
// configuration, modulation and SNR; these are resolved after it, so their defaults go through the
// same code as user input. Errors end the program through fail, and help or version ends it as
// soon as it is reached.
Options parseOptions(int argc, char** argv) {
    Options o;
    std::string configText = "all", modulationText = "16qam", snrText = "10:10:60";
    std::set<std::string> given;
    // Each option once: a second one would silently replace the first.
    auto once = [&](const std::string& name) {
        if (!given.insert(name).second) fail(name + " is given more than once");
    };
    for (int j = 1; j < argc; ++j) {
        std::string arg = argv[j], value;
        bool hasValue = false;
        // Splits at the first equals sign, so "--svg=a=b.svg" keeps "a=b.svg" as its value. The
        // value has to be cut out before arg is shortened, since both come from the same string.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        } else if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-' &&
                   std::strchr("cms", arg[1]) != nullptr) {
            // A short option's value may be attached, as getopt allows: -c2x2.
            value = arg.substr(2);
            arg = arg.substr(0, 2);
            hasValue = true;
        }
        // Gives the attached value or consumes the next argument by advancing j, so an option may
        // call it only once. The next argument is taken even if it starts with a dash, which "-s
        // -10" needs. hasValue, not an empty value, decides, so "--seed=" does not swallow the
        // argument after it.
        auto take = [&]() -> std::string {
            if (hasValue) return value;
            if (j + 1 >= argc) fail(arg + " needs a value");
            return argv[++j];
        };
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            checkOutput();
            std::exit(0);
        } else if (arg == "--version") {
            const NupLibraryVersion* v = nupeGetLibVersion();
            std::printf("%s %s with %s %s\n", kProgram, NUPEQ4_DEMO_VERSION, v->libraryName, v->versionText);
            checkOutput();
            std::exit(0);
        } else if (arg == "-c" || arg == "--config") {
            // The long name is recorded for the short form too, so "-c 2x2 --config 1x4" counts as
            // a repeat.
            once("--config");
            configText = take();
        } else if (arg == "-m" || arg == "--modulation") {
            once("--modulation");
            modulationText = take();
        } else if (arg == "-s" || arg == "--snr") {
            once("--snr");
            snrText = take();
        } else if (arg == "--symbols") {
            once(arg);
            o.symbols = static_cast<int>(parseInteger(arg, take(), 1, 12));
        } else if (arg == "--subcarriers") {
            once(arg);
            o.subcarriers = static_cast<int>(parseInteger(arg, take(), 24, 32764));
            if (o.subcarriers % 4 != 0) {
                fail(arg + ": " + std::to_string(o.subcarriers) +
                     " is not a multiple of 4 (the two-layer detectors work in groups of four)");
            }
        } else if (arg == "--seed") {
            once(arg);
            o.seed = static_cast<uint64_t>(parseInteger(arg, take(), 0, 9223372036854775807LL));
        } else if (arg == "--svg") {
            once(arg);
            o.svg = take();
            // An empty name stands for "no picture" later on, so "--svg=" would otherwise draw
            // nothing without a word.
            if (o.svg.empty()) fail("--svg needs a file name");
        } else if (arg == "--csv") {
            // This branch does not call take, so without the test "--csv=0" would switch CSV on
            // and ignore the value.
            if (hasValue) fail("--csv takes no value");
            once(arg);
            o.csv = true;
        } else {
            // Quotes argv[j] because arg may already have lost its value part.
            fail("unknown option '" + std::string(argv[j]) + "'");
        }
    }

    // Only the user's text is lowered here, so a name in the detector table must be lower case to
    // be found.
    const std::string configs = lower(configText);
    for (const std::string& name : split(configs, ',')) {
        bool found = false;
        for (const demo::Detector& d : demo::detectors()) {
            if (name == "all" || name == d.name) {
                found = true;
                bool listed = false;
                // Compares addresses, which works because each pointer comes from the one table.
                // Order follows the request: "2x2,all" runs 2x2 first and then the rest in table
                // order.
                for (const demo::Detector* e : o.detectors) listed = listed || e == &d;
                if (!listed) o.detectors.push_back(&d);
            }
        }
        if (!found) fail("--config: unknown configuration '" + name + "' (1x2, 1x4, 2x2, 2x4 or all)");
    }
    for (const demo::Modulation& m : demo::modulations()) {
        if (lower(modulationText) == lower(m.name)) o.modulation = &m;
    }
    if (o.modulation == nullptr) {
        fail("--modulation: unknown modulation '" + modulationText + "' (qpsk, 16qam or 64qam)");
    }
    o.snrsDb = parseSnrs("--snr", snrText);
    // Kept as the last step because mode "w" empties an existing file: a mistake in any option
    // above is reported while the file is still untouched.
    if (!o.svg.empty()) {
        // Relative to the caller's working directory; opened now so that a
        // path that cannot be written is refused before any simulation.
        o.svgFile = std::fopen(o.svg.c_str(), "w");
        if (o.svgFile == nullptr) {
            fail("--svg: cannot write '" + o.svg + "': " + std::strerror(errno));
        }
    }
    return o;
}

// Formats a decibel value right-aligned in width columns; width 0 gives no padding, as the CSV
// rows need. Infinities and nan are spelled out here because printf's own spelling can differ
// between platforms and may carry a sign on nan.
std::string db(double v, int width, int decimals = 1) {
    char buf[32];
    if (std::isnan(v)) {
        std::snprintf(buf, sizeof buf, "%*s", width, "nan");
    } else if (std::isinf(v)) {
        std::snprintf(buf, sizeof buf, "%*s", width, v > 0 ? "inf" : "-inf");
    } else {
        std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
    }
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = parseOptions(argc, argv);
    const NupLibraryVersion* version = nupeGetLibVersion();

    if (opt.csv) {
        // These 16 names must stay in the order of the row printed in the loop, where the block
        // count comes before the passed count, unlike in the table.
        std::printf(
            "config,modulation,snr_db,evm_db,sinr_meas_l0_db,sinr_est_l0_db,sinr_meas_l1_db,"
            "sinr_est_l1_db,bits,bit_errors,ber,crc_blocks,crc_passed,noise_term,clipped,"
            "detector_mre_per_s\n");
    } else {
        std::printf("%s with %s %s\n", kProgram, version->libraryName, version->versionText);
        std::printf("slot: %d symbols x %d subcarriers, %s, seed %llu; one CRC24A transport block per "
                    "layer and symbol\n",
                    opt.symbols, opt.subcarriers, opt.modulation->name,
                    static_cast<unsigned long long>(opt.seed));
        std::printf("scaling: E|y|^2 = 2^25 per antenna (signal + noise), channel in the same units, "
                    "output 2048 = 1.0\n\n");
        // Each SINR heading is 13 wide to span two 6-wide columns and the space between them. The
        // widths here, in the units line and in the row format have to change together.
        std::printf("%-6s %6s %6s  %-13s  %-13s  %9s  %-12s %8s\n", "config", "SNR", "EVM",
                    "SINR measured", "SINR estimate", "BER", "CRC pass", "detector");
        std::printf("%-6s %6s %6s  %6s %6s  %6s %6s  %9s  %-12s %8s\n", "", "dB", "dB", "l0 dB", "l1 dB",
                    "l0 dB", "l1 dB", "", "", "MRE/s");
    }

    std::vector<demo::SvgPanel> panels;
    bool clippedAny = false;
    bool infiniteEstimate = false;
    for (const demo::Detector* cfg : opt.detectors) {
        for (double snr : opt.snrsDb) {
            // Filled by position, so the order must match SlotSetup. Symbols and subcarriers are
            // both int, and swapping them would still compile.
            demo::SlotSetup setup{cfg, opt.modulation, snr, opt.symbols, opt.subcarriers, opt.seed, true};
            demo::SlotResult r;
            std::string error;
            if (!demo::runSlot(setup, &r, &error)) {
                std::fprintf(stderr, "%s: library failure: %s\n", kProgram, error.c_str());
                return 1;
            }
            clippedAny = clippedAny || r.clipped != 0;
            // Without bits the rate is reported as 0 instead of dividing by zero.
            const double ber = r.bits ? static_cast<double>(r.bitErrors) / r.bits : 0.0;
            const double mres = r.resourceElementsPerSecond / 1e6;
            if (opt.csv) {
                // Figures that a configuration does not have become empty fields, so each row
                // keeps the same number of columns. The strings from db are temporaries that live
                // until this printf call ends, which is long enough for their c_str pointers.
                std::printf("%s,%s,%.2f,%.3f,%.3f,%s,%s,%s,%llu,%llu,%.6e,%d,%d,%d,%llu,%.2f\n", cfg->name,
                            opt.modulation->name, snr, r.evmDb, r.measuredSinrDb[0],
                            r.hasEstimate ? db(r.estimatedSinrDb[0], 0, 3).c_str() : "",
                            cfg->layers == 2 ? db(r.measuredSinrDb[1], 0, 3).c_str() : "",
                            r.hasEstimate ? db(r.estimatedSinrDb[1], 0, 3).c_str() : "",
                            static_cast<unsigned long long>(r.bits),
                            static_cast<unsigned long long>(r.bitErrors), ber, r.blocks, r.blocksPassed,
                            r.noiseVariance, static_cast<unsigned long long>(r.clipped), mres);
            } else {
                const bool two = cfg->layers == 2;
                char crc[32];
                // The text is 12 characters wide, like its column: 12 of 24 blocks gives " 12/24
                // 50%". The division is sound because a slot has at least one symbol and there is
                // one block per layer and symbol.
                std::snprintf(crc, sizeof crc, "%3d/%-3d %3.0f%%", r.blocksPassed, r.blocks,
                              100.0 * r.blocksPassed / r.blocks);
                std::printf("%-6s %6s %6s  %6s %6s  %6s %6s  %9.2e  %-12s %8.1f\n", cfg->name,
                            db(snr, 6).c_str(), db(r.evmDb, 6).c_str(), db(r.measuredSinrDb[0], 6).c_str(),
                            two ? db(r.measuredSinrDb[1], 6).c_str() : "-",
                            two ? db(r.estimatedSinrDb[0], 6).c_str() : "-",
                            two ? db(r.estimatedSinrDb[1], 6).c_str() : "-", ber, crc, mres);
            }
            checkOutput();
            infiniteEstimate = infiniteEstimate || (r.hasEstimate && (std::isinf(r.estimatedSinrDb[0]) ||
                                                                      std::isinf(r.estimatedSinrDb[1])));
            if (!opt.svg.empty()) {
                char title[64];
                std::snprintf(title, sizeof title, "%s, %.1f dB, EVM %.1f dB", cfg->name, snr, r.evmDb);
                // Panels are appended in run order, detector by detector and SNR by SNR within
                // each; the layout of the picture relies on this.
                panels.push_back({title, r.sampleRe, r.sampleIm, r.sampleLayer});
            }
        }
    }
    // The explanations and notes are left out in CSV mode, so standard output holds nothing but
    // the header and the data rows.
    if (!opt.csv) {
        std::printf("\nEVM and SINR measured: error of the equalised symbols (output / 2048) against the\n"
                    "sent ones of unit mean power; SINR measured = 1 / mean squared error per layer.\n"
                    "SINR estimate: the two-layer detectors' own per-layer figure for the slot.\n"
                    "BER: hard decisions before any decoding. MRE/s: million resource elements\n"
                    "(symbol x subcarrier) per second through one detector call.\n");
        if (infiniteEstimate) {
            std::printf("Note: an SINR estimate of inf means the noise term rounded to 0 (SNR above about\n"
                        "80 dB): the detector ran without regularisation and its estimate, which divides\n"
                        "by the noise term, is infinite.\n");
        }
        if (clippedAny) {
            std::printf("Note: some received or channel samples saturated at 16 bits (csv column "
                        "'clipped').\n");
        }
    }
    if (!opt.svg.empty()) {
        char caption[160];
        std::snprintf(caption, sizeof caption, "%s equalised constellations, %s, %d x %d, seed %llu",
                      kProgram, opt.modulation->name, opt.symbols, opt.subcarriers,
                      static_cast<unsigned long long>(opt.seed));
        // One column per SNR puts each detector on its own row: with three SNRs, panel 4 lands in
        // row 4 / 3 = 1, column 4 % 3 = 1, the second detector at the second SNR. The call closes
        // svgFile whether it succeeds or not, so the handle must not be used afterwards.
        if (!demo::writeConstellationSvg(opt.svgFile, caption, panels, static_cast<int>(opt.snrsDb.size()),
                                         demo::constellation(*opt.modulation))) {
            std::fprintf(stderr, "%s: error: cannot write '%s': %s\n", kProgram, opt.svg.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (!opt.csv) std::printf("Constellations written to %s\n", opt.svg.c_str());
    }
    // The rows were checked as they were printed; this covers the text written after the last one.
    checkOutput();
    return 0;
}
