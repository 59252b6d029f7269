// SPDX-License-Identifier: MIT
#include "demo_svg.h"

#include <algorithm>
#include <cmath>

namespace demo {

namespace {

constexpr double kPanel = 280;   // plot area of a panel, pixels
constexpr double kTitle = 22;    // room above a plot for its title
constexpr double kLeft = 40;     // room left of a plot for the Q ticks
constexpr double kBottom = 34;   // room below a plot for the I ticks
constexpr double kGap = 18;      // between panels
constexpr double kRange = 1.6;   // shown range of each axis: -kRange to kRange
constexpr double kRing = 6.5;    // radius of the ring around an ideal point, pixels

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

}  // namespace

bool writeConstellationSvg(FILE* f, const std::string& caption, const std::vector<SvgPanel>& panels,
                           int columns, const std::vector<std::pair<double, double>>& ideal) {
    columns = std::max(1, std::min(columns, static_cast<int>(panels.size())));
    const int rows = std::max(1, (static_cast<int>(panels.size()) + columns - 1) / columns);
    const double cellW = kLeft + kPanel + kGap, cellH = kTitle + kPanel + kBottom + kGap;
    const double top = 30;  // caption
    const double width = columns * cellW + kGap;
    const double height = top + rows * cellH + 24;
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"13\">\n",
                 width, height, width, height);
    std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    std::fprintf(f, "<text x=\"%.0f\" y=\"20\">%s</text>\n", kGap, escape(caption).c_str());
    std::fprintf(f, "<defs><clipPath id=\"plot\"><rect width=\"%.0f\" height=\"%.0f\"/></clipPath></defs>\n",
                 kPanel, kPanel);
    const char* colours[2] = {"#1f5fbf", "#2a9d4b"};
    const double scale = kPanel / (2 * kRange);
    auto px = [&](double v) { return (v + kRange) * scale; };
    auto py = [&](double v) { return (kRange - v) * scale; };
    for (size_t p = 0; p < panels.size(); ++p) {
        const SvgPanel& panel = panels[p];
        const double x0 = kGap + kLeft + static_cast<double>(p % columns) * cellW;
        const double y0 = top + kTitle + static_cast<double>(p / columns) * cellH;
        std::fprintf(f, "<g transform=\"translate(%.0f,%.0f)\">\n", x0, y0);
        std::fprintf(f, "<text x=\"0\" y=\"-7\">%s</text>\n", escape(panel.title).c_str());
        std::fprintf(f, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#fafafa\" stroke=\"#999\"/>\n", kPanel,
                     kPanel);
        // Grid at every half unit, the axes through 0 darker; ticks and
        // labels for I below the plot and for Q left of it.
        for (int t = -3; t <= 3; ++t) {
            const double v = 0.5 * t, x = px(v), y = py(v);
            std::fprintf(f, "<path d=\"M%.1f 0V%.0fM0 %.1fH%.0f\" stroke=\"%s\"/>\n", x, kPanel, y, kPanel,
                         t == 0 ? "#bbb" : "#ececec");
            std::fprintf(f, "<path d=\"M%.1f %.0fv5M0 %.1fh-5\" stroke=\"#666\"/>\n", x, kPanel, y);
            std::fprintf(f,
                         "<text x=\"%.1f\" y=\"%.0f\" font-size=\"10\" text-anchor=\"middle\">%g</text>\n"
                         "<text x=\"-8\" y=\"%.1f\" font-size=\"10\" text-anchor=\"end\">%g</text>\n",
                         x, kPanel + 16, v, y + 3.5, v);
        }
        std::fprintf(f, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">I</text>\n", kPanel / 2,
                     kPanel + 30);
        std::fprintf(f, "<text x=\"-30\" y=\"%.0f\" text-anchor=\"middle\">Q</text>\n", kPanel / 2 + 4);
        std::fprintf(f, "<g clip-path=\"url(#plot)\">\n");
        // One path per layer, each point a round dot: a zero-length segment
        // with a round cap keeps the file small.
        for (int layer = 0; layer < 2; ++layer) {
            std::string d;
            char seg[48];
            for (size_t j = 0; j < panel.re.size(); ++j) {
                if ((panel.layer[j] & 1) != layer) continue;
                const double x = px(panel.re[j]), y = py(panel.im[j]);
                if (!std::isfinite(x) || !std::isfinite(y) || x < -2 || x > kPanel + 2 || y < -2 ||
                    y > kPanel + 2) {
                    continue;
                }
                std::snprintf(seg, sizeof seg, "M%.2f %.2fh0", x, y);
                d += seg;
            }
            if (!d.empty()) {
                std::fprintf(f,
                             "<path d=\"%s\" stroke=\"%s\" stroke-opacity=\"0.45\" stroke-width=\"2.4\" "
                             "stroke-linecap=\"round\"/>\n",
                             d.c_str(), colours[layer]);
            }
        }
        // Ideal points as open rings: the symbols that cluster on them stay
        // visible inside at any SNR, however small their error.
        std::string rings;
        char ring[96];
        for (const auto& pt : ideal) {
            std::snprintf(ring, sizeof ring, "M%.2f %.2fa%.1f %.1f 0 1 0 %.1f 0a%.1f %.1f 0 1 0 %.1f 0",
                          px(pt.first) - kRing, py(pt.second), kRing, kRing, 2 * kRing, kRing, kRing,
                          -2 * kRing);
            rings += ring;
        }
        std::fprintf(f, "<path d=\"%s\" fill=\"none\" stroke=\"#d62828\" stroke-width=\"1.1\"/>\n",
                     rings.c_str());
        std::fprintf(f, "</g>\n</g>\n");
    }
    std::fprintf(f,
                 "<text x=\"%.0f\" y=\"%.0f\" fill=\"#555\">dots: equalised symbols (layer 0 blue, layer 1 "
                 "green); red rings: ideal points (radius %.2f); I and Q in units of the ideal "
                 "constellation's rms amplitude</text>\n",
                 kGap, height - 10, kRing / scale);
    std::fprintf(f, "</svg>\n");
    const bool written = std::ferror(f) == 0;
    return std::fclose(f) == 0 && written;
}

}  // namespace demo
