// SPDX-License-Identifier: MIT
#include "demo_svg.h"

#include <algorithm>
#include <cstdio>

namespace demo {

namespace {

constexpr double kPanel = 280;  // panel size in pixels
constexpr double kMargin = 24;  // room for the title
constexpr double kRange = 1.6;  // shown range of each axis: -kRange to kRange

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

bool writeConstellationSvg(const std::string& path, const std::string& caption,
                           const std::vector<SvgPanel>& panels, int columns,
                           const std::vector<std::pair<double, double>>& ideal) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    columns = std::max(1, std::min(columns, static_cast<int>(panels.size())));
    const int rows = (static_cast<int>(panels.size()) + columns - 1) / columns;
    const double width = columns * (kPanel + kMargin) + kMargin;
    const double height = rows * (kPanel + 2 * kMargin) + 2 * kMargin;
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"13\">\n",
                 width, height, width, height);
    std::fprintf(f, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    std::fprintf(f, "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", kMargin, kMargin, escape(caption).c_str());
    std::fprintf(f, "<defs><clipPath id=\"panel\"><rect width=\"%.0f\" height=\"%.0f\"/></clipPath></defs>\n",
                 kPanel, kPanel);
    const char* colours[2] = {"#1f5fbf", "#2a9d4b"};
    const double scale = kPanel / (2 * kRange);
    for (size_t p = 0; p < panels.size(); ++p) {
        const SvgPanel& panel = panels[p];
        const double x0 = kMargin + static_cast<double>(p % columns) * (kPanel + kMargin);
        const double y0 = 2 * kMargin + static_cast<double>(p / columns) * (kPanel + 2 * kMargin) + kMargin;
        std::fprintf(f, "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", x0, y0 - 6, escape(panel.title).c_str());
        std::fprintf(f, "<g transform=\"translate(%.0f,%.0f)\" clip-path=\"url(#panel)\">\n", x0, y0);
        std::fprintf(f, "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#fafafa\" stroke=\"#999\"/>\n", kPanel,
                     kPanel);
        std::fprintf(f, "<path d=\"M%.1f 0V%.0fM0 %.1fH%.0f\" stroke=\"#ccc\"/>\n", kPanel / 2, kPanel,
                     kPanel / 2, kPanel);
        // One path per layer, each point a round dot: a zero-length segment
        // with a round cap keeps the file small.
        for (int layer = 0; layer < 2; ++layer) {
            std::string d;
            char seg[48];
            for (size_t j = 0; j < panel.re.size(); ++j) {
                if ((panel.layer[j] & 1) != layer) continue;
                const double px = (panel.re[j] + kRange) * scale;
                const double py = (kRange - panel.im[j]) * scale;
                if (px < -2 || px > kPanel + 2 || py < -2 || py > kPanel + 2) continue;
                std::snprintf(seg, sizeof seg, "M%.1f %.1fh0", px, py);
                d += seg;
            }
            if (!d.empty()) {
                std::fprintf(f,
                             "<path d=\"%s\" stroke=\"%s\" stroke-opacity=\"0.45\" stroke-width=\"2.6\" "
                             "stroke-linecap=\"round\"/>\n",
                             d.c_str(), colours[layer]);
            }
        }
        for (const auto& pt : ideal) {
            const double px = (pt.first + kRange) * scale;
            const double py = (kRange - pt.second) * scale;
            std::fprintf(f, "<path d=\"M%.1f %.1fl8 8m0 -8l-8 8\" stroke=\"#d62828\" stroke-width=\"1.6\"/>\n",
                         px - 4, py - 4);
        }
        std::fprintf(f, "</g>\n");
    }
    std::fprintf(f,
                 "<text x=\"%.0f\" y=\"%.0f\" fill=\"#555\">dots: equalised symbols (layer 0 blue, layer 1 "
                 "green); crosses: ideal points; axes -%.1f to %.1f</text>\n",
                 kMargin, height - kMargin / 2, kRange, kRange);
    std::fprintf(f, "</svg>\n");
    return std::fclose(f) == 0;
}

}  // namespace demo
