// SPDX-License-Identifier: MIT
// The colour maths of the workbench: CIELAB and XYZ, Bradford adaptation,
// linear sRGB, an illuminant's white from its colour temperature, and
// CIEDE2000, on Little CMS and Eigen.
//
// XYZ is relative: a white has Y = 1. CIELAB is taken against a white given
// in the same scale.
#ifndef SC2335_SUPPORT_COLOUR_MATHS_H
#define SC2335_SUPPORT_COLOUR_MATHS_H

#include <Eigen/Core>

#include <string>
#include <vector>

namespace colour {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;

// The whites: D50 as CIELAB references and ICC profiles take it
// (0.9642, 1, 0.8249), and D65 as sRGB defines it (x 0.3127, y 0.3290).
Vec3 d50_white();
Vec3 d65_white();

// XYZ of chromaticity x, y with Y = 1.
Vec3 xy_to_xyz(double x, double y);

Vec3 lab_to_xyz(const Vec3 &lab, const Vec3 &white);
Vec3 xyz_to_lab(const Vec3 &xyz, const Vec3 &white);

// The Bradford adaptation from one white to another, as a matrix on XYZ.
Mat3 bradford(const Vec3 &fromWhite, const Vec3 &toWhite);

// XYZ (D65, Y = 1) to linear sRGB and back, from sRGB's primaries and
// white, so that D65 maps to (1, 1, 1).
Mat3 xyz_to_srgb();
Mat3 srgb_to_xyz();

// The colour temperatures whose white white_from_temp gives, in kelvin: where
// its locus approximations hold, for the light a scene is rendered in. The
// tuning file's own range (tools/tuning_limits.json) is another matter.
constexpr double kTempMin = 1667.0;
constexpr double kTempMax = 25000.0;
// Below this the white is the blackbody's, from it on daylight's.
constexpr double kDaylightFrom = 4000.0;

// The white (Y = 1) of an illuminant of colour temperature `kelvin`:
// below 4000 K the blackbody's (the Planckian locus in the CIE 1931
// observer, after the cubic approximation of Kim et al., 2002), from
// 4000 K on the CIE daylight locus (Little CMS's cmsWhitePointFromTemp).
// False outside kTempMin to kTempMax.
bool white_from_temp(double kelvin, Vec3 &white);

// The matrix A minimising the sum of w_i |A x_i - y_i|^2 with each row of A
// summing to one (white stays white).
Mat3 fit_rows_sum_one(const std::vector<Vec3> &x, const std::vector<Vec3> &y, const std::vector<double> &w);

// CIEDE2000 between two CIELAB colours (kL = kC = kH = 1).
double delta_e2000(const Vec3 &lab1, const Vec3 &lab2);

} // namespace colour

#endif // SC2335_SUPPORT_COLOUR_MATHS_H
