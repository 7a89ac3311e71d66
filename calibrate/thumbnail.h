// SPDX-License-Identifier: MIT
// A capture's thumbnail as the page shows it: the raw frame through white-balance gains and a colour matrix
// to sRGB (its transfer curve), a few hundred pixels wide, as a PNG.
#ifndef SC2335_CALIBRATE_THUMBNAIL_H
#define SC2335_CALIBRATE_THUMBNAIL_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bayer.h"
#include "fit.h"

namespace cal {

// The widest thumbnail, in pixels.
constexpr uint32_t kThumbWidth = 360;

struct Thumbnail {
    uint32_t width = 0, height = 0;
    uint32_t step = 1; // frame pixels per thumbnail pixel (even: whole 2 x 2 cells)
    std::string png;   // the PNG file's bytes
};

// Each thumbnail pixel the mean of its block of 2 x 2 cells, black removed, times `gains` (R, G, B), through
// `matrix`, times `scale` (codes to sRGB's white 1), clipped and sRGB-encoded.
Thumbnail render_thumbnail(const BayerFrame &f, const std::array<double, 4> &black, const Vec3 &gains,
                           const Mat3 &matrix, double scale);

// An 8-bit RGB image as a PNG file, rows top to bottom.
std::string png_rgb(uint32_t width, uint32_t height, const std::vector<uint8_t> &rgb);
// Bytes as base64 (for a data: URL).
std::string base64(const std::string &bytes);

} // namespace cal

#endif // SC2335_CALIBRATE_THUMBNAIL_H
