// SPDX-License-Identifier: MIT
// The two sensor models, the lights they see, and the oracle of a calibration.
#include "camera.h"

#include <sys/stat.h>

#include <Eigen/LU>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace colour {

namespace {

// CIE D50: daylight at 5000 K on the old radiation constant's scale.
constexpr double kD50Temp = 5000.0 * 1.4388 / 1.4380;
// The same rescaling as for D50: 6500 * 1.4388 / 1.4380 is about 6503.6 K.
constexpr double kD65Temp = 6500.0 * 1.4388 / 1.4380;

Spectrum daylight_white(double kelvin)
{
    Spectrum s{};
    daylight(kelvin, s);
    return unit_white(s);
}

// The chart's reflectances measured under D50, as CIELAB against the D50
// white that the references take (the computed white scaled onto it).
ChartReference spectral_chart()
{
    ChartReference ref;
    Spectrum d50 = daylight_white(kD50Temp);
    // One factor per XYZ component, so a reflector of 1 at every wavelength lands exactly on
    // d50_white() and gets a* = b* = 0.
    Vec3 scale = d50_white().cwiseQuotient(spectrum_xyz(d50));
    for (int p = 0; p < kPatchCount; ++p) {
        Vec3 xyz = spectrum_xyz(times(d50, patch_reflectance(p))).cwiseProduct(scale);
        ref.lab[static_cast<size_t>(p)] = xyz_to_lab(xyz, d50_white());
    }
    return ref;
}

} // namespace

const char *model_name(SensorModel m) { return m == SensorModel::Spectral ? "spectral" : "matrix"; }

// The white comes from white_from_temp and the spectrum from the blackbody or daylight curve, each
// on its own; light_from_file instead derives the white from the spectrum. Both must be filled,
// since the matrix model reads l.white and the spectral one l.spd. On failure l is left untouched.
bool light_from_temp(double kelvin, Light &l, std::string &error)
{
    Vec3 w;
    if (!white_from_temp(kelvin, w)) {
        error = "no white for " + std::to_string(static_cast<long>(kelvin)) + " K";
        return false;
    }
    Spectrum s{};
    if (kelvin < kDaylightFrom) {
        s = blackbody(kelvin);
    } else {
        daylight(kelvin, s);
    }
    l.name = std::to_string(static_cast<long>(std::lround(kelvin))) + " K";
    l.kelvin = kelvin;
    l.spd = unit_white(s);
    l.white = w;
    return true;
}

// l is already filled when the temperature range is tested, so its contents count only when this
// returns true.
bool light_from_file(const std::string &path, Light &l, std::string &error)
{
    Spectrum s{};
    if (!read_spectrum(path, s, error)) {
        return false;
    }
    // Without a slash the whole path is the base name. "a/F5.sp" gives "F5", while a bare ".sp"
    // keeps its name because nothing would be left.
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    l.name = base.size() > 3 && base.ends_with(".sp") ? base.substr(0, base.size() - 3) : base;
    l.spd = unit_white(s);
    l.white = spectrum_xyz(l.spd);
    l.kelvin = correlated_temp(l.white);
    if (!(l.kelvin >= kTempMin && l.kelvin <= kTempMax)) {
        error = path + ": its light is too far from white (a colour temperature of " +
                std::to_string(static_cast<long>(l.kelvin)) + " K)";
        return false;
    }
    return true;
}

// The forms are tried in order: whole number, then FILE.sp, then a bare name. A spectrum in the
// folder whose name is one to nine digits is therefore reachable only by its path.
bool light_from_arg(const std::string &arg, Light &l, std::string &error)
{
    // Nine digits at most keep std::stol within even a 32-bit long; a longer number falls through
    // to the name lookup.
    static const std::regex kWhole("[0-9]{1,9}");
    static const std::regex kName("[A-Za-z0-9_-]{1,64}");
    if (std::regex_match(arg, kWhole)) {
        long k = std::stol(arg);
        if (k < static_cast<long>(kTempMin) || k > static_cast<long>(kTempMax)) {
            error = "a colour temperature from 1667 to 25000 K, got " + arg;
            return false;
        }
        return light_from_temp(static_cast<double>(k), l, error);
    }
    if (arg.size() > 3 && arg.ends_with(".sp")) {
        return light_from_file(arg, l, error);
    }
    struct stat st {};
    std::string path = std::string(kSpectraFolder) + arg + ".sp";
    // The pattern admits neither slash nor dot, so a bare name stays directly inside the folder;
    // stat runs only once it matches.
    if (!std::regex_match(arg, kName) || ::stat(path.c_str(), &st) != 0) {
        error = "expected a colour temperature in kelvin, FILE.sp or the name of a spectrum in " +
                std::string(kSpectraFolder) + " (F1, F5, F8, Office, ...), got \"" + arg + "\"";
        return false;
    }
    return light_from_file(path, l, error);
}

Camera Camera::matrix(const ChartReference &ref)
{
    Camera c;
    c.model_ = SensorModel::Matrix;
    c.chart_ = ref;
    return c;
}

Camera Camera::spectral()
{
    // Computed on the first call and copied into each later camera.
    static const ChartReference chart = spectral_chart();
    Camera c;
    c.model_ = SensorModel::Spectral;
    c.chart_ = chart;
    return c;
}

Vec3 Camera::white(const Light &l) const
{
    return model_ == SensorModel::Matrix ? Vec3(xyz_to_camera() * l.white) : spectrum_camera(l.spd);
}

Vec3 Camera::patch(const Light &l, int patch) const
{
    if (model_ == SensorModel::Matrix) {
        return patch_camera(chart_, patch, l.white);
    }
    return spectrum_camera(times(l.spd, patch_reflectance(patch)));
}

Vec3 Camera::neutral(const Light &l, double lightness) const
{
    // With a white of 1 the Y component is the relative luminance: lightness 100 gives 1,
    // lightness 50 about 0.184. Scaling all channels by it keeps the white's channel ratios.
    double y = lab_to_xyz(Vec3(lightness, 0.0, 0.0), Vec3(1.0, 1.0, 1.0))[1];
    return white(l) * y;
}

Mat3 Camera::xyz_to_camera_d65() const
{
    if (model_ == SensorModel::Matrix) {
        return xyz_to_camera();
    }
    Spectrum d65 = daylight_white(kD65Temp);
    Eigen::Matrix<double, 3, kPatchCount> xyz, cam;
    for (int p = 0; p < kPatchCount; ++p) {
        Spectrum lit = times(d65, patch_reflectance(p));
        xyz.col(p) = spectrum_xyz(lit);
        cam.col(p) = spectrum_camera(lit);
    }
    // Least squares through the normal equations: the 3x3 matrix M that minimises the squared
    // error of M * xyz against cam over the patches. The inverse exists only while the patches'
    // XYZ values span all three dimensions.
    return cam * xyz.transpose() * (xyz * xyz.transpose()).inverse();
}

// Balances each patch by the light's white, fits the colour matrix to the chart's linear
// references, then scores that same matrix by its colour differences on the same patches.
Oracle oracle(const Camera &cam, const Light &l)
{
    Oracle o;
    Vec3 w = cam.white(l);
    // Gains relative to the middle channel: a white of (0.5, 1, 0.8) gives {2, 1, 1, 1.25}.
    o.gains = {w[1] / w[0], 1.0, 1.0, w[1] / w[2]};
    std::vector<Vec3> x(kPatchCount), y(kPatchCount);
    for (int p = 0; p < kPatchCount; ++p) {
        // Dividing by the full white also normalises the middle channel, so the light's white
        // becomes (1, 1, 1).
        x[static_cast<size_t>(p)] = cam.patch(l, p).cwiseQuotient(w);
        y[static_cast<size_t>(p)] = xyz_to_srgb() * patch_reference_xyz(cam.chart(), p);
    }
    // Rows that sum to one map (1, 1, 1) to itself, so the fit cannot tint neutrals; every patch
    // weighs the same.
    o.matrix = fit_rows_sum_one(x, y, std::vector<double>(kPatchCount, 1.0));
    for (int p = 0; p < kPatchCount; ++p) {
        Vec3 lab = xyz_to_lab(srgb_to_xyz() * o.matrix * x[static_cast<size_t>(p)], d65_white());
        double de = delta_e2000(lab, patch_reference_lab(cam.chart(), p));
        o.deltaE[static_cast<size_t>(p)] = de;
        o.meanDeltaE += de / kPatchCount;
        o.maxDeltaE = std::max(o.maxDeltaE, de);
    }
    return o;
}

// The set count in the header is a literal 24 and must match the kPatchCount rows written below.
std::string chart_cgats(const ChartReference &ref, const std::string &description)
{
    std::string s =
        "CGATS.17\nDESCRIPTOR \"" + description +
        "\"\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS 24\nBEGIN_DATA\n";
    for (int p = 0; p < kPatchCount; ++p) {
        const Vec3 &v = ref.lab[static_cast<size_t>(p)];
        char line[96];
        std::snprintf(line, sizeof(line), "%s %.4f %.4f %.4f\n", patch_name(p).c_str(), v[0], v[1], v[2]);
        s += line;
    }
    return s + "END_DATA\n";
}

} // namespace colour
