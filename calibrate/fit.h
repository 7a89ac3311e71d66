// SPDX-License-Identifier: MIT
// The colour fit of one illuminant: white-balance gains, the colour matrix by least squares and then by
// the smallest mean CIEDE2000, and the matrix in 1/256 with every row summing to exactly 256.
#ifndef SC2335_CALIBRATE_FIT_H
#define SC2335_CALIBRATE_FIT_H

#include <array>
#include <string>
#include <vector>

#include "colour/maths.h"

namespace cal {

using colour::Mat3;
using colour::Vec3;
using IMat3 = std::array<std::array<int, 3>, 3>;

// One patch as the camera saw it, black removed, in codes: red, the mean
// green, blue, and each green on its own.
struct PatchSample {
    std::string id;          // "A01" .. "D06"
    Vec3 rgb = Vec3::Zero(); // R, (Gr + Gb) / 2, B
    double gr = 0;
    double gb = 0;
    bool used = true;   // false: rejected (clipped or too dark)
    std::string reason; // why it was rejected
    bool clipped = false;
    // The sampled square: its pixels per channel (the fewest), its largest
    // channel spread against the noise its pixels' neighbour differences
    // show (about 1 where it is as even as the noise allows), the smallest
    // signal-to-noise ratio of its R, G and B means, and its green as a
    // share of the range.
    size_t pixels = 0;
    double spread = 0;
    double snr = 0;
    double level = 0;
};

// What a patch should look like: CIELAB (D65 white) and linear sRGB (white 1).
struct PatchRef {
    Vec3 lab = Vec3::Zero();
    Vec3 rgb = Vec3::Zero();
    bool neutral = false; // a grey of the chart's neutral row
};

// Mean CIEDE2000 between the references and the camera's values taken
// through scale x matrix x gains, and each patch's value (0 for patches not used).
struct Errors {
    double mean = 0;
    double max = 0;
    std::vector<double> each;
};

struct FitResult {
    Vec3 gains = Vec3::Ones();            // R, G, B; G = 1
    std::array<double, 4> gains4{};       // R, Gr, Gb, B
    Vec3 neutralGains = Vec3::Ones();     // R, G, B from the neutral patches alone
    Mat3 leastSquares = Mat3::Identity(); // rows sum to one
    Mat3 matrix = Mat3::Identity();       // after the CIEDE2000 minimisation
    IMat3 quantised{};                    // 1/256, rows sum to 256
    double scale = 1;                     // exposure: camera codes to sRGB white 1
    Errors fitted, after;                 // before and after quantisation
    std::vector<Vec3> corrected;          // each patch through the quantised matrix, linear sRGB
};

Mat3 from_256(const IMat3 &q);

// Linear sRGB (D65) to CIELAB with the D65 white.
Vec3 srgb_to_lab(const Vec3 &rgb);

// Errors of `m` with gains `g`, at the exposure scale that gives the
// smallest mean (searched around `scale`, updated).
Errors evaluate(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, const Vec3 &g,
                const Mat3 &m, double &scale);

// The white balance: the least-squares matrix and the gains that make the
// chart's white grey (gains, gains4, neutralGains, leastSquares, scale).
// Needs at least 8 patches in use, 2 of them neutral; false with a one-line
// reason otherwise.
bool fit_white_balance(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, FitResult &out,
                       std::string &error);
// After it, the matrix by the smallest mean CIEDE2000 and in 1/256, with
// their errors and the corrected patches.
void fit_matrix(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, FitResult &out);

// The whole fit, both of the above. Needs at least 8 patches in use, 2 of them neutral; false
// with a one-line reason otherwise.
bool fit(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, FitResult &out,
         std::string &error);

// Each row in 1/256 summing to exactly 256: every coefficient the real
// value rounded down or up, the choice with the smallest mean CIEDE2000
// (largest remainders first on a tie).
IMat3 quantise(const Mat3 &m, const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref,
               const Vec3 &g, double scale);

} // namespace cal

#endif // SC2335_CALIBRATE_FIT_H
