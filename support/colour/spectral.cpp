// SPDX-License-Identifier: MIT
// Lights, reflectances, the observer and the spectral sensor model on the 5 nm grid.
#include "spectral.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cgats.h"
#include "spectral_data.h"

namespace colour {

namespace {

// Planck's second radiation constant, m K.
constexpr double kC2 = 1.4388e-2;
// The .sp files' wavelengths the reader takes.
constexpr double kSpMinNm = 300.0;
constexpr double kSpMaxNm = 830.0;

// Peaks at 1 and is not normalised by area, so a wider band also collects more light.
double gauss(double l, double mean, double width)
{
    double d = (l - mean) / width;
    return std::exp(-0.5 * d * d);
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// The sensor model's channels before scaling (spectral.h).
Vec3 raw_sensitivity(double l)
{
    double q = gauss(l, 560.0, 190.0);
    double t = logistic((655.0 - l) / 9.0);
    double b = gauss(l, 455.0, 28.0) + 0.03;
    double g = gauss(l, 535.0, 42.0) + 0.02;
    double r = logistic((l - 595.0) / 14.0) + 0.05 * gauss(l, 420.0, 25.0);
    return Vec3(r, g, b) * (q * t);
}

// The constructor's order matters: the sensitivities must be filled before the green sum that
// scales them is taken.
struct Tables {
    std::array<Spectrum, kPatchCount> reflectance{};
    std::array<Vec3, kBands> sensitivity{};
    Tables()
    {
        for (int p = 0; p < kPatchCount; ++p) {
            for (int i = 0; i < kBands; ++i) {
                // The position in the chart's 10 nm table: 385 nm gives 0.5, so k = 0, f = 0.5 and
                // the mean of the first two entries. From 730 nm on, k stays at 35 and the last
                // entry is held.
                double at = (wavelength(i) - data::kChartFirstNm) / data::kChartStepNm;
                int k = std::min(static_cast<int>(at), data::kChartBands - 1);
                double f = std::min(at - k, 1.0);
                const double *r = data::kChartReflectance[p];
                double v = k + 1 < data::kChartBands ? r[k] + f * (r[k + 1] - r[k]) : r[k];
                reflectance[static_cast<size_t>(p)][static_cast<size_t>(i)] = v;
            }
        }
        for (int i = 0; i < kBands; ++i) {
            sensitivity[static_cast<size_t>(i)] = raw_sensitivity(wavelength(i));
        }
        // Green 1 for a perfect white (Y = 1) under the 5232 K daylight.
        Spectrum d{};
        daylight(5232.0, d);
        double g = 0;
        Spectrum w = unit_white(d);
        // Summed by hand because spectrum_camera goes through tables(), whose static is still
        // being built here; calling it would re-enter that initialisation.
        for (int i = 0; i < kBands; ++i) {
            g += w[static_cast<size_t>(i)] * sensitivity[static_cast<size_t>(i)][1];
        }
        // One divisor for all three channels keeps their ratios, and so the camera's colour of the
        // light.
        for (Vec3 &s : sensitivity) {
            s /= g;
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

} // namespace

Spectrum blackbody(double kelvin)
{
    Spectrum s{};
    for (int i = 0; i < kBands; ++i) {
        double l = wavelength(i) * 1e-9;
        // Relative to 560 nm, where the values are of order 1.
        double l0 = 560e-9;
        // The ratio to 560 nm cancels Planck's leading constant and makes that wavelength exactly
        // 1. The exponents need metres, hence the 1e-9 above.
        s[static_cast<size_t>(i)] =
            std::pow(l0 / l, 5.0) * std::expm1(kC2 / (l0 * kelvin)) / std::expm1(kC2 / (l * kelvin));
    }
    return s;
}

bool daylight(double kelvin, Spectrum &s)
{
    // Written as a negation so that a NaN temperature is refused too.
    if (!(kelvin >= 4000.0 && kelvin <= 25000.0)) {
        return false;
    }
    // The daylight locus's x from the colour temperature, y from x, and
    // the components' weights M1, M2 (CIE 015).
    double t = kelvin;
    // At 5000 K this gives x = 0.3457, then y = 0.3587 and the weights M1 = -1.040 and M2 = 0.367.
    double x = t <= 7000.0 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                           : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
    double y = -3.000 * x * x + 2.870 * x - 0.275;
    double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / m;
    double m2 = (0.0300 - 31.4424 * x + 30.0717 * y) / m;
    for (int i = 0; i < kBands; ++i) {
        // Linear between the 10 nm entries.
        int k = i / 2;
        const double *a = data::kDaylightComponents[k];
        // Band 80 is the last entry, k = 40; the clamp keeps b inside the table, and f is 0 there.
        // Odd bands take the midpoint of two entries.
        const double *b = data::kDaylightComponents[std::min(k + 1, data::kDaylightBands - 1)];
        double f = (i % 2) * 0.5;
        double s0 = a[0] + f * (b[0] - a[0]), s1 = a[1] + f * (b[1] - a[1]), s2 = a[2] + f * (b[2] - a[2]);
        s[static_cast<size_t>(i)] = s0 + m1 * s1 + m2 * s2;
    }
    return true;
}

bool read_spectrum(const std::string &path, Spectrum &s, std::string &error)
{
    Cgats file;
    if (!file.open(path, error)) {
        return false;
    }
    // SPEC_<nm> fields, rising.
    std::vector<std::pair<double, int>> bands;
    std::vector<std::string> names = file.fields();
    for (size_t c = 0; c < names.size(); ++c) {
        const std::string &n = names[c];
        if (n.rfind("SPEC_", 0) != 0) {
            continue;
        }
        char *end = nullptr;
        double nm = std::strtod(n.c_str() + 5, &end);
        // The number must fill the whole rest of the name, so SPEC_ alone and SPEC_500x both fail;
        // the negated range test also catches NaN.
        if (end == n.c_str() + 5 || *end != '\0' || !(nm >= kSpMinNm && nm <= kSpMaxNm)) {
            error = path + ": field " + n + ": expected SPEC_<nm>, 300 to 830 nm";
            return false;
        }
        // Equal wavelengths are refused as well, since the interpolation below divides by the gap
        // between neighbours.
        if (!bands.empty() && nm <= bands.back().first) {
            error = path + ": field " + n + ": the wavelengths must rise";
            return false;
        }
        // The column index is kept because other fields may stand between or before the spectral
        // ones.
        bands.emplace_back(nm, static_cast<int>(c));
    }
    if (bands.size() < 2) {
        error = path + ": no spectrum: expected SPEC_<nm> fields";
        return false;
    }
    if (file.sets() < 1) {
        error = path + ": no data set";
        return false;
    }
    std::vector<double> v(bands.size());
    bool some = false;
    for (size_t k = 0; k < bands.size(); ++k) {
        // Just the first data set, index 0, is read; further sets in the file are ignored.
        if (!file.number(0, bands[k].second, v[k]) || v[k] < 0.0) {
            error = path + ": SPEC_" + names[static_cast<size_t>(bands[k].second)].substr(5) +
                    ": expected a number of at least 0";
            return false;
        }
        some = some || v[k] > 0.0;
    }
    if (!some) {
        error = path + ": the spectrum is 0 everywhere";
        return false;
    }
    for (int i = 0; i < kBands; ++i) {
        double l = wavelength(i);
        // Stays 0 for a grid wavelength outside the file's range. On a shared boundary the lower
        // interval wins, and both would give the same value.
        double out = 0.0;
        for (size_t k = 0; k + 1 < bands.size(); ++k) {
            if (l >= bands[k].first && l <= bands[k + 1].first) {
                double f = (l - bands[k].first) / (bands[k + 1].first - bands[k].first);
                out = v[k] + f * (v[k + 1] - v[k]);
                break;
            }
        }
        s[static_cast<size_t>(i)] = out;
    }
    // A file with power at 300 to 370 nm alone passes the test above but resamples to nothing, and
    // unit_white would then divide by Y = 0. By this point s has already been overwritten, unlike
    // on the earlier failures.
    if (spectrum_xyz(s)[1] <= 0.0) {
        error = path + ": no light between 380 and 780 nm";
        return false;
    }
    return true;
}

const Spectrum &patch_reflectance(int patch) { return tables().reflectance[static_cast<size_t>(patch)]; }

Vec3 spectrum_xyz(const Spectrum &s)
{
    Vec3 xyz = Vec3::Zero();
    for (int i = 0; i < kBands; ++i) {
        const double *c = data::kCie1931[i];
        xyz += s[static_cast<size_t>(i)] * Vec3(c[0], c[1], c[2]);
    }
    // The step scales X, Y and Z alike, so it cancels once unit_white has divided by Y.
    return xyz * kStepNm;
}

// Y must be above 0. Scale the light first and multiply by a reflectance afterwards: scaling the
// product would give every patch Y = 1 and lose its lightness.
Spectrum unit_white(const Spectrum &s)
{
    double y = spectrum_xyz(s)[1];
    Spectrum out = s;
    for (double &v : out) {
        v /= y;
    }
    return out;
}

// No step factor here, unlike spectrum_xyz: the green sum in Tables was taken without it too, so
// the two agree. The input should be scaled to a white of Y = 1 for green to read 1.
Vec3 spectrum_camera(const Spectrum &s)
{
    Vec3 rgb = Vec3::Zero();
    const auto &sens = tables().sensitivity;
    for (int i = 0; i < kBands; ++i) {
        rgb += s[static_cast<size_t>(i)] * sens[static_cast<size_t>(i)];
    }
    return rgb;
}

Spectrum times(const Spectrum &light, const Spectrum &reflectance)
{
    Spectrum out{};
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = light[i] * reflectance[i];
    }
    return out;
}

double correlated_temp(const Vec3 &white)
{
    double sum = white.sum();
    double x = white[0] / sum, y = white[1] / sum;
    double n = (x - 0.3320) / (0.1858 - y);
    return 449.0 * n * n * n + 3525.0 * n * n + 6823.3 * n + 5520.33;
}

} // namespace colour
