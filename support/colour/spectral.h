// SPDX-License-Identifier: MIT
// Spectra: the light, the chart's reflectances, the CIE 1931 observer and
// the spectral sensor model, on one grid of 380 to 780 nm every 5 nm.
//
// The lights: a blackbody at any colour temperature (Planck's law), CIE
// daylight from its components S0, S1, S2 (4000 to 25000 K), or a spectrum
// read from a CGATS .sp file (SPEC_<nm> fields, as argyll-ref ships them in
// /usr/share/color/argyll/ref/). Every light is scaled so that a perfect
// white under it has Y = 1.
//
// The sensor model: each channel's sensitivity is a colour filter times the
// silicon's quantum efficiency times an IR-cut filter,
//   s_c(l) = f_c(l) q(l) t(l),
//   q(l)   = exp(-((l - 560) / 190)^2 / 2),
//   t(l)   = 1 / (1 + exp((l - 655) / 9))            (the IR cut at 655 nm),
//   f_B(l) = g(l; 455, 28) + 0.03,
//   f_G(l) = g(l; 535, 42) + 0.02,
//   f_R(l) = 1 / (1 + exp((595 - l) / 14)) + 0.05 g(l; 420, 25),
// with g(l; m, w) = exp(-((l - m) / w)^2 / 2), l in nm: a blue and a green
// dye of Gaussian pass bands with a small leak, a red long-pass dye with
// its violet side band. A model, not a measured sensor: it is no linear mix
// of the CIE observer, so that no 3x3 matrix renders the chart exactly, as
// with a real sensor. The channels are scaled so that a perfect white under
// the 5232 K light gives green 1.
#ifndef SC2335_SUPPORT_COLOUR_SPECTRAL_H
#define SC2335_SUPPORT_COLOUR_SPECTRAL_H

#include <array>
#include <string>

#include "chart.h"
#include "maths.h"

namespace colour {

constexpr int kBands = 81;
constexpr double kFirstNm = 380.0;
constexpr double kStepNm = 5.0;
using Spectrum = std::array<double, kBands>;

constexpr double wavelength(int band) { return kFirstNm + kStepNm * band; }

// Where Debian's argyll-ref keeps its illuminant spectra (NAME.sp).
constexpr const char *kSpectraFolder = "/usr/share/color/argyll/ref/";

// Relative spectral power.
Spectrum blackbody(double kelvin);
// CIE daylight of correlated colour temperature 4000 to 25000 K; false outside.
bool daylight(double kelvin, Spectrum &s);
// A .sp file's spectrum, resampled to the grid (linearly; 0 outside the
// file's range). At most 1 MiB, SPEC_<nm> fields from 300 to 830 nm, every
// value finite and not negative, some above 0. On failure false and one line
// "PATH: WHAT" in `error`.
bool read_spectrum(const std::string &path, Spectrum &s, std::string &error);

// The chart's patches' reflectance on the grid (held flat past 730 nm).
const Spectrum &patch_reflectance(int patch);

// XYZ of a spectrum, as the sum of power times the observer (step 5 nm).
Vec3 spectrum_xyz(const Spectrum &s);
// The spectrum scaled so that its XYZ has Y = 1.
Spectrum unit_white(const Spectrum &s);
// Camera RGB of a spectrum through the sensor model.
Vec3 spectrum_camera(const Spectrum &s);
// A spectrum times a reflectance.
Spectrum times(const Spectrum &light, const Spectrum &reflectance);

// The correlated colour temperature of a white (McCamy's cubic in x, y).
double correlated_temp(const Vec3 &white);

} // namespace colour

#endif // SC2335_SUPPORT_COLOUR_SPECTRAL_H
