// SPDX-License-Identifier: MIT
// The virtual camera's colour response: a model of the sensor, stated as a
// model, that the captures are rendered through and the calibration's
// round trip is checked against.
//
// The convention the model serves (the one docs/tuning.md states for the
// AWB library): a colour matrix takes white-balanced linear camera RGB to
// linear sRGB, and its rows sum to one, so that white stays white; the
// reference for each patch is the chart's value Bradford-adapted to D65.
//
// The model is one 3x3 response M from XYZ (the light reaching the sensor,
// white Y = 1) to linear camera RGB, the same for every illuminant. It is
// chosen so that the shipped reference point is exactly right for it: with
// the 5232 K gains g and matrix C,
//   M = diag(1/g) · C^-1 · S · B(5232 K -> D65)
// (S: XYZ to linear sRGB, B: Bradford). For an illuminant of white w the
// ideal gains bring the camera's white M·w to grey (green 1), and the ideal
// matrix is S · B(w -> D65) · M^-1 · diag(M·w), whose rows sum to one.
// The raw frame's facts (Bayer order, levels, noise) are in vsensor/facts.h.
#ifndef SC2335_SUPPORT_COLOUR_SENSOR_MODEL_H
#define SC2335_SUPPORT_COLOUR_SENSOR_MODEL_H

#include "chart.h"
#include "maths.h"

namespace colour {

// The reference point the model is built around, as the plug-in ships it:
// the colour temperature, the gains R, Gr, Gb, B and the matrix, 256 = 1.
constexpr double kModelTemp = 5232.0;
constexpr int kModelGains256[4] = {441, 256, 256, 404};
constexpr int kModelMatrix256[3][3] = {{480, -198, -26}, {-137, 521, -128}, {-78, -197, 531}};

// White-balance gains, 1.0 = 1x.
struct WbGains {
    double r = 1.0, gr = 1.0, gb = 1.0, b = 1.0;
};

// M: XYZ to camera RGB.
Mat3 xyz_to_camera();

// The camera's RGB of an illuminant's white (Y = 1); false for a colour
// temperature white_from_temp refuses.
bool camera_white(double kelvin, Vec3 &rgb);

// The oracle: the gains and the matrix the model needs at a colour
// temperature (false as for camera_white). The gains are green-relative
// (Gr = Gb = 1: the model has no green imbalance); AsShotNeutral is their
// inverse.
bool ideal_gains(double kelvin, WbGains &g);
bool ideal_matrix(double kelvin, Mat3 &ccm);

// A patch's light under an illuminant of white `white` (Y = 1): the chart's
// D50 value Bradford-adapted to that white, as XYZ, and as the camera sees it.
Vec3 patch_xyz(const ChartReference &ref, int patch, const Vec3 &white);
Vec3 patch_camera(const ChartReference &ref, int patch, const Vec3 &white);
// A neutral surface of CIELAB lightness L under that white, as the camera
// sees it (the chart's frame, the surround).
Vec3 neutral_camera(double lightness, const Vec3 &white);

// A patch's reference for the matrices: the chart's value adapted to D65,
// as XYZ (D65 white Y = 1) and as CIELAB against the D65 white.
Vec3 patch_reference_xyz(const ChartReference &ref, int patch);
Vec3 patch_reference_lab(const ChartReference &ref, int patch);

} // namespace colour

#endif // SC2335_SUPPORT_COLOUR_SENSOR_MODEL_H
