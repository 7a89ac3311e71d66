// SPDX-License-Identifier: MIT
// The 24-patch colour chart: its layout, its placement in a frame, and its
// reference values read from a CGATS file.
//
// Layout, in units of the patch pitch: the chart is 6.4 wide and 4.4 high,
// 4 rows of 6 square patches 0.8 on a side with gaps of 0.2, the first
// patch 0.3 from the chart's left and top edges. Patch A01 is top left, A06
// top right, D01 bottom left and D06 bottom right; row D (D01 white to D06
// black) is the neutral row. Between the patches the chart is a dark
// neutral frame.
#ifndef SC2335_SUPPORT_COLOUR_CHART_H
#define SC2335_SUPPORT_COLOUR_CHART_H

#include <Eigen/Core>

#include <array>
#include <string>

namespace colour {

constexpr int kChartRows = 4;
constexpr int kChartCols = 6;
constexpr int kPatchCount = kChartRows * kChartCols;
// The neutral row D: patches 18 (D01, white) to 23 (D06, black).
constexpr int kNeutralFirst = 18;
constexpr bool is_neutral(int patch) { return patch >= kNeutralFirst && patch < kPatchCount; }

// The chart's size and its patches, in patch pitches.
constexpr double kChartWidthPitches = 6.4;
constexpr double kChartHeightPitches = 4.4;
constexpr double kPatchPitches = 0.8;  // a patch's side
constexpr double kMarginPitches = 0.3; // chart edge to the first patch's edge
// The same as fractions of the chart's width (x) and height (y).
constexpr double kPitchX = 1.0 / kChartWidthPitches;
constexpr double kPitchY = 1.0 / kChartHeightPitches;
constexpr double kPatchX = kPatchPitches * kPitchX;
constexpr double kPatchY = kPatchPitches * kPitchY;
constexpr double kGapX = kPitchX - kPatchX;
constexpr double kGapY = kPitchY - kPatchY;
constexpr double kMarginX = kMarginPitches * kPitchX;
constexpr double kMarginY = kMarginPitches * kPitchY;
// Width over height.
constexpr double kChartAspect = kChartWidthPitches / kChartHeightPitches;
// The frame between the patches: a dark neutral, CIELAB (D50).
constexpr double kChartFrameL = 10.0;

// "A01" .. "D06" for patch 0 .. 23 (row letter, column number).
std::string patch_name(int patch);
// The patch of a name, or -1.
int patch_index(const std::string &name);

// A point on the chart, (0, 0) its top-left corner and (1, 1) its
// bottom-right, x along its width; or a point in a frame, in pixels.
using Point = Eigen::Vector2d;

// The centre of a patch, and whether a point of the chart lies on a patch
// (which, or -1 for the chart's frame and anything outside it).
Point patch_centre(int patch);
int patch_at(const Point &chart);

// Where the chart stands in a frame: its centre in frame coordinates (x
// right, y down), its width in pixels, and its rotation in degrees about
// its centre, positive turning it clockwise as the frame is seen. Its
// height is width / kChartAspect.
struct Placement {
    double cx = 960.0;
    double cy = 540.0;
    double width = 1200.0;
    double angleDeg = 0.0;
    double height() const { return width / kChartAspect; }
};

// Chart point to frame coordinates and back. Frame coordinates are
// continuous: pixel (i, j) covers [i, i+1) x [j, j+1), its centre at
// (i + 0.5, j + 0.5).
Point to_frame(const Placement &p, const Point &chart);
Point to_chart(const Placement &p, const Point &frame);
// The chart's corners in the frame: A01's corner first, then clockwise
// (top right, bottom right, bottom left, as the chart is upright).
std::array<Point, 4> chart_corners(const Placement &p);

// ---- Reference values -------------------------------------------------------

// Debian's argyll-ref ships the chart's reference here.
constexpr const char *kDefaultReference = "/usr/share/color/argyll/ref/ColorChecker.cie";

// The chart's reference: CIELAB under D50 for each patch, in patch order.
struct ChartReference {
    std::array<Eigen::Vector3d, kPatchCount> lab;
};

// Reads a CGATS (IT8.7) file with Little CMS: one set per patch, named by
// SAMPLE_ID A01 .. D06 (each once, no other; at most 1 MiB), with LAB_L, LAB_A, LAB_B, or
// else XYZ_X, XYZ_Y, XYZ_Z (white Y = 100), both under D50, as Argyll's
// reference files and chartread's measurements give them. On failure
// returns false with one line "PATH: WHAT" in `error`.
bool load_reference(const std::string &path, ChartReference &ref, std::string &error);

} // namespace colour

#endif // SC2335_SUPPORT_COLOUR_CHART_H
