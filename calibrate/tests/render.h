// SPDX-License-Identifier: MIT
// Raw frames of the chart through the sensor model, for calibrate's tests: a frame in memory, and a
// headerless 16-bit dump of it.
#ifndef SC2335_CALIBRATE_TESTS_RENDER_H
#define SC2335_CALIBRATE_TESTS_RENDER_H

#include <string>

#include "bayer.h"
#include "colour/chart.h"

namespace caltest {

// RGGB, 12 bits, black 260 (or `black`); the chart's perfect white at
// `exposure` codes above black; shot and read noise when `noisy` (seeded).
// A chart placed off the frame leaves a grey surround only.
cal::BayerFrame render(uint32_t width, uint32_t height, const colour::Placement &p, double kelvin,
                       double exposure, bool noisy, unsigned seed, double black = 260);

// How a bench can see it otherwise: in a mirror (A01 top right), through
// more gain (the shot noise times `gain`, the read noise times its square).
struct Bench {
    bool mirrored = false;
    double gain = 1;
};
cal::BayerFrame render(uint32_t width, uint32_t height, const colour::Placement &p, double kelvin,
                       double exposure, unsigned seed, const Bench &bench);

// The frame as little-endian 16-bit words.
std::string dump16(const cal::BayerFrame &f);

} // namespace caltest

#endif // SC2335_CALIBRATE_TESTS_RENDER_H
