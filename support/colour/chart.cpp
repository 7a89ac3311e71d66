// SPDX-License-Identifier: MIT
// The chart's layout and placement, and its reference read with Little CMS's CGATS reader.
#include "chart.h"

#include "cgats.h"

#include <lcms2.h>

#include <cmath>

namespace colour {

namespace {

constexpr double kPi = 3.14159265358979323846;

// For example, 90 degrees takes (1, 0) to (0, 1), so right turns to down.
Eigen::Matrix2d rotation(double deg)
{
    double a = deg * kPi / 180.0;
    Eigen::Matrix2d r;
    // Clockwise as seen with y pointing down is the usual positive turn in
    // x-right, y-down coordinates.
    r << std::cos(a), -std::sin(a), std::sin(a), std::cos(a);
    return r;
}

} // namespace

std::string patch_name(int patch)
{
    if (patch < 0 || patch >= kPatchCount) {
        return "?";
    }
    // The middle character stays '0', which works while the columns have one digit. Patch 13 gives
    // 13 / 6 = 2, so 'C', and 13 % 6 = 1, so '2': "C02".
    std::string s(3, '0');
    s[0] = static_cast<char>('A' + patch / kChartCols);
    s[2] = static_cast<char>('1' + patch % kChartCols);
    return s;
}

// Searching through patch_name keeps the two functions exact inverses. The match is strict, so
// "a01" and "A1" give -1.
int patch_index(const std::string &name)
{
    for (int i = 0; i < kPatchCount; ++i) {
        if (name == patch_name(i)) {
            return i;
        }
    }
    return -1;
}

// Patch 13 is row 2, column 1, so x is (0.3 + 1 + 0.4) / 6.4, about 0.266, and y is (0.3 + 2 +
// 0.4) / 4.4, about 0.614. The index is not range-checked.
Point patch_centre(int patch)
{
    int row = patch / kChartCols;
    int col = patch % kChartCols;
    return {kMarginX + col * kPitchX + kPatchX / 2, kMarginY + row * kPitchY + kPatchY / 2};
}

int patch_at(const Point &c)
{
    double fx = (c.x() - kMarginX) / kPitchX;
    double fy = (c.y() - kMarginY) / kPitchY;
    // Written as a negated conjunction so that NaN is refused too. It must come before the casts:
    // from here on both values are non-negative, so truncation rounds down.
    if (!(fx >= 0.0 && fy >= 0.0 && fx < kChartCols && fy < kChartRows)) {
        return -1;
    }
    int col = static_cast<int>(fx);
    int row = static_cast<int>(fy);
    // The fraction of a pitch past the patch's left or top edge; from 0.8 on it is gap. The centre
    // of patch 13 gives 1.4 and 2.4, both fractions 0.4, hence 2 * 6 + 1 = 13.
    if (fx - col >= kPatchPitches || fy - row >= kPatchPitches) {
        return -1;
    }
    return row * kChartCols + col;
}

// Fractions are scaled to pixels before turning, because x and y have different units on the chart
// and turning them unscaled would skew it.
Point to_frame(const Placement &p, const Point &c)
{
    Point local((c.x() - 0.5) * p.width, (c.y() - 0.5) * p.height());
    return rotation(p.angleDeg) * local + Point(p.cx, p.cy);
}

// Undoes to_frame in reverse order: shift, turn back, then scale. The placement's width must not
// be zero.
Point to_chart(const Placement &p, const Point &f)
{
    Point local = rotation(-p.angleDeg) * (f - Point(p.cx, p.cy));
    return {local.x() / p.width + 0.5, local.y() / p.height() + 0.5};
}

std::array<Point, 4> chart_corners(const Placement &p)
{
    return {to_frame(p, {0, 0}), to_frame(p, {1, 0}), to_frame(p, {1, 1}), to_frame(p, {0, 1})};
}

namespace {

// The columns of a reference: the sample's name and three of CIELAB, else of XYZ.
struct Fields {
    int id = -1;
    int cols[3] = {-1, -1, -1};
    // Starts true because find_fields ANDs each column's presence into it.
    bool lab = true;
};
const char *const kLabNames[3] = {"LAB_L", "LAB_A", "LAB_B"};
const char *const kXyzNames[3] = {"XYZ_X", "XYZ_Y", "XYZ_Z"};

bool find_fields(const Cgats &file, const std::string &path, Fields &f, std::string &error)
{
    f.id = file.column("SAMPLE_ID");
    for (int k = 0; k < 3; ++k) {
        f.cols[k] = file.column(kLabNames[k]);
        f.lab = f.lab && f.cols[k] >= 0;
    }
    // One missing LAB column discards all three, so the two sets are never mixed. Where a file has
    // both, CIELAB is used.
    if (!f.lab) {
        for (int k = 0; k < 3; ++k) {
            f.cols[k] = file.column(kXyzNames[k]);
        }
    }
    if (f.id < 0) {
        error = path + ": no SAMPLE_ID field";
        return false;
    }
    if (f.cols[0] < 0 || f.cols[1] < 0 || f.cols[2] < 0) {
        error = path + ": neither LAB_L, LAB_A, LAB_B nor XYZ_X, XYZ_Y, XYZ_Z fields";
        return false;
    }
    return true;
}

// One set: its patch (each once) and its CIELAB, in range.
bool read_set(const Cgats &file, int row, const Fields &f, const std::string &path,
              std::array<bool, kPatchCount> &seen, ChartReference &ref, std::string &error)
{
    const char *id = file.text(row, f.id);
    int patch = id == nullptr ? -1 : patch_index(id);
    if (patch < 0 || seen[static_cast<size_t>(patch)]) {
        error = path + ": set " + std::to_string(row + 1) + ": sample \"" + (id ? id : "") + "\" " +
                (patch < 0 ? "is not one of A01 to D06" : "given twice");
        return false;
    }
    seen[static_cast<size_t>(patch)] = true;
    Eigen::Vector3d v;
    for (int k = 0; k < 3; ++k) {
        if (!file.number(row, f.cols[k], v[k])) {
            error = path + ": " + id + ": " + (f.lab ? kLabNames[k] : kXyzNames[k]) + " is not a number";
            return false;
        }
    }
    if (!f.lab) {
        // The file's white has Y = 100 while Little CMS's D50 white has Y = 1, so a Y of 100
        // becomes 1 and then L = 100.
        cmsCIEXYZ xyz{v[0] / 100.0, v[1] / 100.0, v[2] / 100.0};
        cmsCIELab l{};
        cmsXYZ2Lab(cmsD50_XYZ(), &l, &xyz);
        v = {l.L, l.a, l.b};
    }
    // Tested after the conversion, so values that came from XYZ meet the same limits.
    if (v[0] < 0.0 || v[0] > 100.0 || std::abs(v[1]) > 200.0 || std::abs(v[2]) > 200.0) {
        error = path + ": " + id + ": CIELAB " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                std::to_string(v[2]) + " out of range";
        return false;
    }
    ref.lab[static_cast<size_t>(patch)] = v;
    return true;
}

} // namespace

// Rows are stored as they pass, so a failure partway can leave `ref` holding the earlier rows.
bool load_reference(const std::string &path, ChartReference &ref, std::string &error)
{
    Cgats file;
    if (!file.open(path, error)) {
        return false;
    }
    Fields f;
    if (!find_fields(file, path, f, error)) {
        return false;
    }
    double sets = file.sets();
    // With exactly 24 sets and read_set refusing unknown and repeated names, success means that
    // every patch has been filled, whatever the row order.
    if (sets != kPatchCount) {
        error = path + ": " + std::to_string(static_cast<long>(sets)) + " sets, expected " +
                std::to_string(kPatchCount) + " (A01 to D06)";
        return false;
    }
    std::array<bool, kPatchCount> seen{};
    for (int row = 0; row < kPatchCount; ++row) {
        if (!read_set(file, row, f, path, seen, ref, error)) {
            return false;
        }
    }
    return true;
}

} // namespace colour
