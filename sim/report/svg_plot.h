// SPDX-License-Identifier: MIT
// A small SVG line plot: stacked panels over a shared frame axis.
#ifndef SC2335_SIM_SVG_PLOT_H
#define SC2335_SIM_SVG_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

// One line: values[i] is the value at x = i. Non-finite values are not drawn.
struct Series {
    std::string name;
    std::string unit; // shown in the legend and on the panel's y axis
    std::vector<double> values;
    std::string color; // any SVG colour; empty: one of a fixed palette
    // Reduced as it was fed (Envelope): values[k] is the value at x = at[k],
    // of `length` values in all.
    bool reduced = false;
    std::vector<size_t> at{};
    size_t length = 0;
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

// A series of a known length reduced as its values come, in memory that does
// not depend on the length: every value up to kMaxPlotPoints of them, else
// the minimum and maximum of each bucket. Its series() draws exactly as the
// whole series would; values beyond the length are ignored.
class Envelope {
  public:
    explicit Envelope(size_t length);
    void add(double v);
    Series series(std::string name, std::string unit, std::string color) const;

  private:
    struct Bucket {
        size_t mn = 0, mx = 0;
        double vmn = 0, vmx = 0;
        bool any = false;
    };
    size_t length_;
    size_t n_ = 0;
    size_t bucket_ = 0;
    std::vector<double> all_;
    std::vector<Bucket> buckets_;
};

} // namespace sim

#endif // SC2335_SIM_SVG_PLOT_H
