// SPDX-License-Identifier: MIT
// The equalised constellations of a demo run as one SVG picture: a panel per
// configuration and SNR, with I and Q axes, the equalised symbols as dots and
// the ideal points as rings around them.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace demo {

struct SvgPanel {
    std::string title;
    std::vector<double> re, im;  // equalised symbols, unit scale
    std::vector<int> layer;      // 0 or 1, for the colour
};

// Panels in rows of `columns`, written to f, which is closed. Returns false
// when a write or the close fails.
bool writeConstellationSvg(FILE* f, const std::string& caption, const std::vector<SvgPanel>& panels,
                           int columns, const std::vector<std::pair<double, double>>& ideal);

}  // namespace demo
