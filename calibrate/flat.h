// SPDX-License-Identifier: MIT
// Lens shading from flat-field captures: a smooth gain mesh per Bayer channel, applied to each chart
// capture before it is sampled, and the calibration step that does so.
//
// The mesh: 17 x 17 nodes spread evenly over the frame, node (i, j) at
// x = i (W - 1) / 16, y = j (H - 1) / 16, for each channel R, Gr, Gb, B.
// The flat's light above black is averaged in 32 x 18 blocks, a smooth
// surface (a polynomial of degree 4 in x and y) is fitted to the blocks
// of each channel, and a node's gain is the surface's largest value over
// its value there: 1 where the lens is brightest, more towards the
// corners. A pixel's gain is the inverse of the bilinear blend of its four
// nodes' inverse gains (the fall-off, which is the smooth one).
#ifndef SC2335_CALIBRATE_FLAT_H
#define SC2335_CALIBRATE_FLAT_H

#include <array>
#include <memory>
#include <string>

#include "bayer.h"
#include "stage.h"

namespace cal {

constexpr int kMeshSize = 17;
constexpr int kMeshNodes = kMeshSize * kMeshSize;

struct ShadingMesh {
    std::string path; // the flat field it came from
    int temp = 0;     // its colour temperature; 0: for every capture
    uint32_t width = 0, height = 0;
    std::array<std::array<double, kMeshNodes>, 4> gain{}; // per channel, node (i, j) at j * 17 + i
    double rgShading = 0, bgShading = 0; // R/G and B/G across the field: largest deviation from the centre, %
    double before = 0, after = 0;        // the flat's non-uniformity before and after correction, %
};

// The mesh of a flat field whose black level is `black`; false with one
// line (too dark, clipped) in `error`.
bool shading_mesh(const BayerFrame &flat, const std::array<double, 4> &black, ShadingMesh &m,
                  std::string &error);
// A frame with the mesh's gains applied above black (clipped codes stay clipped).
void apply_mesh(const ShadingMesh &m, const std::array<double, 4> &black, BayerFrame &f);
// The largest deviation of a channel's 32 x 18 block means from their mean, in %.
double non_uniformity(const BayerFrame &f, const std::array<double, 4> &black);

// The step: each capture corrected with the mesh of the flat field nearest
// in colour temperature; without flat fields a warning in the report.
std::unique_ptr<Stage> flat_field_stage();

} // namespace cal

#endif // SC2335_CALIBRATE_FLAT_H
