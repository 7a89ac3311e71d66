// SPDX-License-Identifier: MIT
// What the command line says of the chart scene and its raw captures.
#ifndef SC2335_SIM_CAPTURE_CHART_OPTIONS_H
#define SC2335_SIM_CAPTURE_CHART_OPTIONS_H

#include <array>
#include <cstdint>
#include <string>

namespace sim {

struct ChartOptions {
    std::string illuminant = "5232"; // kelvin, an argyll-ref spectrum's name, or FILE.sp
    uint32_t kelvin = 5232;          // the light's (correlated) colour temperature, once known
    bool spectral = false;           // the spectral sensor model, not the matrix model
    uint32_t lux = 500;
    std::array<double, 4> place{960.0, 540.0, 1200.0, 0.0}; // centre x, y, width (pixels), angle (degrees)
    double shading = 0.0;
    std::array<double, 3> channelShading{1.0, 1.0, 1.0}; // each channel's share of the fall-off
    std::array<double, 2> axis{960.0, 540.0};            // the optical axis, pixels
    bool flat = false;                                   // a flat field instead of the chart
    std::string writeChart;                              // the chart's reference as CGATS; empty: none
    bool noiseFree = false;
    uint64_t seed = 1;
    std::string reference; // the chart's CGATS file; empty: argyll-ref's
    std::string capture;   // FILE.dng or a folder; empty: none
    bool captureFolder = false;
    uint32_t every = 0; // folder: every K-th frame; 0: the last frame only
    bool dark = false;
};

// Whether this build renders the chart (it needs the colour libraries).
bool chart_capture_built();

// The name of a capture in a folder: "5232k_500l.dng", with the frame
// "5232k_500l_f000029.dng", dark "dark_5232k_500l.dng".
std::string capture_name(uint32_t kelvin, uint32_t lux, bool dark, bool withFrame, uint32_t frame);

// Whether a run of `frames` frames writes a file of this name into the
// capture folder.
bool capture_writes(const ChartOptions &chart, uint32_t frames, const std::string &name);
// A capture's file name in the folder: capture_name's, flat_... for a flat field.
std::string capture_file_name(const ChartOptions &chart, bool withFrame, uint32_t frame);
// The light's colour temperature into `kelvin` (a spectrum is read for its
// correlated one); false with one line in `error`.
bool resolve_light(ChartOptions &chart, std::string &error);

} // namespace sim

#endif // SC2335_SIM_CAPTURE_CHART_OPTIONS_H
