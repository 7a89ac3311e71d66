// SPDX-License-Identifier: MIT
// The sensor's colour response model and its ideal gains and matrices.
#include "sensor_model.h"

#include <Eigen/LU>

#include "fixed_point.h"

namespace colour {

namespace {

// Each row's codes add up to 256, as 480 - 198 - 26 does, so the rows of the result sum to one
// exactly; the model's white at 5232 K rests on this.
Mat3 shipped_matrix()
{
    Mat3 c;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            c(r, k) = support::Coef256::from_code(kModelMatrix256[r][k]).value();
        }
    }
    return c;
}

Mat3 build_model()
{
    Vec3 w;
    white_from_temp(kModelTemp, w);
    constexpr double kOne = support::Gain256::kOne;
    Vec3 inv(kOne / kModelGains256[0], kOne / kModelGains256[1], kOne / kModelGains256[3]);
    return inv.asDiagonal() * shipped_matrix().inverse() * xyz_to_srgb() * bradford(w, d65_white());
}

} // namespace

Mat3 xyz_to_camera()
{
    // Built on the first call and kept; C++ runs this initialisation once even when threads race
    // for it.
    static const Mat3 m = build_model();
    return m;
}

bool camera_white(double kelvin, Vec3 &rgb)
{
    Vec3 w;
    if (!white_from_temp(kelvin, w)) {
        return false;
    }
    rgb = xyz_to_camera() * w;
    return true;
}

bool ideal_gains(double kelvin, WbGains &g)
{
    Vec3 c;
    if (!camera_white(kelvin, c)) {
        return false;
    }
    // At 5232 K the camera's white is (256/441, 1, 256/404), so this gives back the shipped gains,
    // 441/256 = 1.723 and 404/256 = 1.578.
    g = {c[1] / c[0], 1.0, 1.0, c[1] / c[2]};
    return true;
}

bool ideal_matrix(double kelvin, Mat3 &ccm)
{
    Vec3 w;
    if (!white_from_temp(kelvin, w)) {
        return false;
    }
    Mat3 m = xyz_to_camera();
    Vec3 c = m * w;
    // Read from the right: diag(c) undoes the white balance, M^-1 recovers the light, and the rest
    // adapts and converts it. Balanced white (1, 1, 1) becomes c, then w, then D65, then (1, 1, 1)
    // again.
    ccm = xyz_to_srgb() * bradford(w, d65_white()) * m.inverse() * c.asDiagonal();
    return true;
}

Vec3 patch_xyz(const ChartReference &ref, int patch, const Vec3 &white)
{
    Vec3 xyz50 = lab_to_xyz(ref.lab[static_cast<size_t>(patch)], d50_white());
    return bradford(d50_white(), white) * xyz50;
}

Vec3 patch_camera(const ChartReference &ref, int patch, const Vec3 &white)
{
    return xyz_to_camera() * patch_xyz(ref, patch, white);
}

Vec3 neutral_camera(double lightness, const Vec3 &white)
{
    // Against a white of ones, Y is the bare luminance factor: L = 50 gives (66/116)^3, about
    // 0.184.
    double y = lab_to_xyz(Vec3(lightness, 0.0, 0.0), Vec3(1.0, 1.0, 1.0))[1];
    return xyz_to_camera() * (white * y);
}

Vec3 patch_reference_xyz(const ChartReference &ref, int patch)
{
    return bradford(d50_white(), d65_white()) * lab_to_xyz(ref.lab[static_cast<size_t>(patch)], d50_white());
}

Vec3 patch_reference_lab(const ChartReference &ref, int patch)
{
    return xyz_to_lab(patch_reference_xyz(ref, patch), d65_white());
}

} // namespace colour
