// SPDX-License-Identifier: MIT
// A small SVG line plot: stacked panels over a shared frame axis.
#ifndef SC2335_SIM_SVG_PLOT_H
#define SC2335_SIM_SVG_PLOT_H

#include <string>
#include <vector>

namespace sim {

// One line: values[i] is the value at x = i. Non-finite values are not drawn.
struct Series {
    std::string name;
    std::string unit; // shown in the legend and on the panel's y axis
    std::vector<double> values;
    std::string color; // any SVG colour; empty: one of a fixed palette
};

struct PlotSpec {
    std::string title;
    std::string x_label; // e.g. "frame"
    // Panels stacked top to bottom, sharing the x axis; each has its own y
    // axis and legend.
    std::vector<std::vector<Series>> panels;
};

// The plot as a complete SVG document. The same input gives the same bytes
// (numbers are written with fixed precision, independent of the locale).
// Series longer than kMaxPlotPoints are reduced to the minimum and maximum of
// each of kMaxPlotPoints / 2 buckets, so peaks survive and the file stays small.
constexpr size_t kMaxPlotPoints = 2000;
std::string render_svg(const PlotSpec &plot);

} // namespace sim

#endif // SC2335_SIM_SVG_PLOT_H
