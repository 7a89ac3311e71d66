// SPDX-License-Identifier: MIT
// A raw Bayer frame as a DNG file, written with libtiff.
//
// One little-endian IFD, one uncompressed strip of 16-bit samples: the
// CFA pattern of vsensor/facts.h, the black and white levels, the colour
// matrix (XYZ to camera, the sensor model's; calibration illuminant D65),
// the as-shot neutral, the exposure time, the ISO speed (100 per 1x of
// analogue x digital gain), and a description naming the gains, the
// integration time and the scene. LibRaw and other DNG readers open it.
#ifndef SC2335_SIM_CAPTURE_DNG_H
#define SC2335_SIM_CAPTURE_DNG_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The camera model the files name, a neutral name of this workbench's own.
constexpr const char *kDngCameraModel = "sc2335-sim virtual camera";

struct DngInfo {
    uint32_t width = 0, height = 0;
    uint32_t black = 0, white = 0;
    std::array<uint8_t, 4> cfa{};        // 0 R, 1 G, 2 B, from the top-left pixel, row by row
    std::array<double, 9> xyzToCamera{}; // row by row
    std::array<double, 3> asShotNeutral{};
    double exposureSeconds = 0.0;
    uint32_t iso = 100;
    std::string description;
    std::string software;
};

// The file's bytes in `out` (its capacity kept from call to call). False
// with one line in `error` when libtiff refuses.
bool write_dng(const DngInfo &info, const std::vector<uint16_t> &samples, std::vector<uint8_t> &out,
               std::string &error);

} // namespace sim

#endif // SC2335_SIM_CAPTURE_DNG_H
