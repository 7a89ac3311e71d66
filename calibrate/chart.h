// SPDX-License-Identifier: MIT
// Where the 24-patch chart lies in a raw frame (given by its corner patches, or found), and the
// patches' centres sampled channel by channel.
#ifndef SC2335_CALIBRATE_CHART_H
#define SC2335_CALIBRATE_CHART_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bayer.h"
#include "colour/chart.h"
#include "fit.h"

namespace cal {

using colour::kChartCols;
using colour::kChartRows;

// A plane-to-plane map: chart coordinates (column, row; patch A01's
// centre at 0, 0 and D06's at 5, 3) to the raw frame's pixel coordinates,
// in which pixel (i, j) covers [i, i + 1) x [j, j + 1).
struct Homography {
    std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<double, 2> map(double u, double v) const;
};
// The least-squares homography through 4 or more point pairs; false when
// the points leave it undetermined.
bool fit_homography(const std::vector<std::array<double, 2>> &from,
                    const std::vector<std::array<double, 2>> &to, Homography &h);
bool invert(const Homography &h, Homography &inv);

// The chart from the centres of A01, A06, D06 and D01, in pixels.
bool chart_from_corners(const std::array<std::array<double, 2>, 4> &corners, Homography &h,
                        std::string &error);

// A grey picture (PGM) of the search: the frame's green, the flat regions
// taken for patches marked.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> grey;
    std::string pgm() const;
};

// The chart's grid as the search saw it: a map from grid places (column,
// row; the top-left patch at 0, 0) to pixels, the grid 6 places wide and 4
// high, or 4 wide and 6 high for a chart turned a quarter. Which patch is
// which is not yet known: each of readings() is one way to read it.
struct Grid {
    Homography h;
    int cols = kChartCols;
};

// Why the chart was not found: "too dark", "too small", "partly outside the
// frame" or "no grid", and what was measured against what limit.
struct NotFound {
    std::string cause;
    std::string measured;
};

// Finds the chart by its patches: flat regions of the green channel's
// local contrast, of one size, on a 6 x 4 or 4 x 6 grid at any position,
// scale and rotation.
bool find_chart(const BayerFrame &f, const std::array<double, 4> &black, Grid &g, NotFound &why,
                Picture &look);

// A way to read a grid: the chart's map (chart places, A01 at 0, 0 and D06
// at 5, 3, to pixels), the chart's clockwise turn in the frame (0, 90, 180
// or 270 degrees, give or take the grid's own tilt) and whether it is seen
// mirrored. Four for a grid: its two turns, each also mirrored.
struct Reading {
    Homography h;
    int turn = 0;
    bool mirrored = false;
};
std::vector<Reading> readings(const Grid &g);

// The centre of every patch (a square of 2/5 of the patch pitch), each
// channel's mean less its black; clipped and too-dark patches rejected.
std::vector<PatchSample> sample_patches(const BayerFrame &f, const std::array<double, 4> &black,
                                        const Homography &h);

} // namespace cal

#endif // SC2335_CALIBRATE_CHART_H
