// SPDX-License-Identifier: MIT
// The equalised constellations of a demo run as one SVG picture: a panel per
// configuration and SNR, the ideal points drawn over the equalised symbols.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace demo {

struct SvgPanel {
    std::string title;
    std::vector<double> re, im;  // equalised symbols, unit scale
    std::vector<int> layer;      // 0 or 1, for the colour
};

// Panels in rows of `columns`. Returns false when the file cannot be written.
bool writeConstellationSvg(const std::string& path, const std::string& caption,
                           const std::vector<SvgPanel>& panels, int columns,
                           const std::vector<std::pair<double, double>>& ideal);

}  // namespace demo
