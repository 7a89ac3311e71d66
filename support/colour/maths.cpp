// SPDX-License-Identifier: MIT
// Colour maths on Little CMS (CIELAB, Bradford, daylight, CIEDE2000) and Eigen (matrices).
#include "maths.h"

#include <lcms2.h>

#include <Eigen/Dense>
#include <Eigen/LU>

namespace colour {

namespace {

cmsCIEXYZ to_cms(const Vec3 &v) { return {v[0], v[1], v[2]}; }
Vec3 from_cms(const cmsCIEXYZ &c) { return {c.X, c.Y, c.Z}; }

} // namespace

Vec3 d50_white() { return from_cms(*cmsD50_XYZ()); }

Vec3 d65_white() { return xy_to_xyz(0.3127, 0.3290); }

Vec3 xy_to_xyz(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

Vec3 lab_to_xyz(const Vec3 &lab, const Vec3 &white)
{
    cmsCIEXYZ w = to_cms(white), xyz{};
    cmsCIELab l{lab[0], lab[1], lab[2]};
    cmsLab2XYZ(&w, &xyz, &l);
    return from_cms(xyz);
}

Vec3 xyz_to_lab(const Vec3 &xyz, const Vec3 &white)
{
    cmsCIEXYZ w = to_cms(white), v = to_cms(xyz);
    cmsCIELab l{};
    cmsXYZ2Lab(&w, &l, &v);
    return {l.L, l.a, l.b};
}

Mat3 bradford(const Vec3 &fromWhite, const Vec3 &toWhite)
{
    // The adaptation is linear: its columns are the adapted unit vectors.
    cmsCIEXYZ from = to_cms(fromWhite), to = to_cms(toWhite);
    Mat3 m;
    for (int c = 0; c < 3; ++c) {
        cmsCIEXYZ unit{c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0}, out{};
        cmsAdaptToIlluminant(&out, &from, &to, &unit);
        m.col(c) = from_cms(out);
    }
    return m;
}

Mat3 srgb_to_xyz()
{
    // Columns: the primaries' XYZ, each scaled so that they add up to D65.
    Mat3 p;
    p.col(0) = xy_to_xyz(0.64, 0.33);
    p.col(1) = xy_to_xyz(0.30, 0.60);
    p.col(2) = xy_to_xyz(0.15, 0.06);
    Vec3 s = p.inverse() * d65_white();
    return p * s.asDiagonal();
}

Mat3 xyz_to_srgb() { return srgb_to_xyz().inverse(); }

bool white_from_temp(double kelvin, Vec3 &white)
{
    if (!(kelvin >= kTempMin && kelvin <= kTempMax)) {
        return false;
    }
    if (kelvin >= kDaylightFrom) {
        cmsCIExyY xyY{};
        if (!cmsWhitePointFromTemp(&xyY, kelvin)) {
            return false;
        }
        white = xy_to_xyz(xyY.x, xyY.y);
        return true;
    }
    // Kim, Kim, Lee, Kang, Kim, Hwang: the Planckian locus as cubics in 1/T
    // and x, 1667 to 4000 K.
    double t = kelvin;
    double x = -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910;
    double y = t < 2222.0 ? -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683
                          : -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    white = xy_to_xyz(x, y);
    return true;
}

Mat3 fit_rows_sum_one(const std::vector<Vec3> &x, const std::vector<Vec3> &y, const std::vector<double> &w)
{
    // Each row by a Lagrange multiplier for its sum.
    Mat3 xtx = Mat3::Zero();
    Mat3 xty = Mat3::Zero();
    for (size_t i = 0; i < x.size(); ++i) {
        xtx += w[i] * x[i] * x[i].transpose();
        xty += w[i] * x[i] * y[i].transpose();
    }
    Eigen::Matrix4d k = Eigen::Matrix4d::Zero();
    k.topLeftCorner<3, 3>() = xtx;
    k.block<3, 1>(0, 3) = Vec3::Ones();
    k.block<1, 3>(3, 0) = Vec3::Ones().transpose();
    auto lu = k.fullPivLu();
    Mat3 a;
    for (int r = 0; r < 3; ++r) {
        Eigen::Vector4d rhs;
        rhs << xty.col(r), 1.0;
        a.row(r) = lu.solve(rhs).head<3>().transpose();
    }
    return a;
}

double delta_e2000(const Vec3 &lab1, const Vec3 &lab2)
{
    cmsCIELab a{lab1[0], lab1[1], lab1[2]}, b{lab2[0], lab2[1], lab2[2]};
    return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
}

} // namespace colour
