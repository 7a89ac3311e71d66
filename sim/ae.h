// SPDX-License-Identifier: MIT
// The simulator's stand-in for the platform's AE library: what the virtual
// camera measures, and how it chooses the next exposure.
//
// Integer arithmetic only, so that the same run takes the same decisions on
// every machine.
//
// - Exposure E: integration lines × analogue gain × digital gain, in
//   1/1024 line (gains 1024 = 1×).
// - Measured brightness: scene × E / 2^25 (scene × lines × gains / 32768),
//   clipped to 255; 255 counts as saturated.
// - Decision: within target ± target/40 (at least ±1) the exposure stays,
//   but never at 0 or at saturation, which are outside every band; otherwise the
//   wanted exposure is E × target / brightness (a saturated frame counts as
//   kSaturatedAs, a third over full scale; as if the brightness were 1/2
//   when it is 0), and the next exposure goes 3/4 of the way. After a 255
//   the exposure thus falls by a bounded step, to 1/4 + 3/4 × target/340 of
//   itself: a frame that was just at saturation comes back at 64 + target ×
//   9/16, above half the target whatever the target.
//   It is then limited to what the sensor can give at the slowest allowed
//   frame rate, and split: integration time first (up to the AE record's
//   bound), then analogue gain, then digital gain. When the exposure needs
//   more than the standard frame with the whole analogue gain, the frame is
//   made longer (down to the slowest allowed frame rate) before any digital
//   gain is used; once it no longer does, the frame returns to the standard.
#ifndef SC2335_SIM_AE_H
#define SC2335_SIM_AE_H

#include <cstdint>

namespace sim {

constexpr uint32_t kSaturated = 255;
// The brightness a saturated frame is taken for.
constexpr uint32_t kSaturatedAs = 340;

// Measured brightness of a frame.
uint32_t measure(uint32_t scene, uint32_t intLines, uint32_t againLin, uint32_t dgainLin);

// Exposure of a sensor state, 1/1024 line.
uint64_t exposure(uint32_t intLines, uint32_t againLin, uint32_t dgainLin);

// Whether a brightness lies in the band around the target in which the
// exposure is held (0 and 255 never do).
bool holds(uint32_t brightness, uint32_t target);

// The exposure to aim at next.
uint64_t next_exposure(uint64_t current, uint32_t brightness, uint32_t target);

// The sensor's limits as the AE record gives them.
struct AeLimits {
    uint32_t intMin = 3;        // lines
    uint32_t intMaxStd = 2240;  // lines, at the standard frame
    uint32_t intMaxSlow = 2240; // lines, at the slowest allowed frame rate
    uint32_t againMax = 16256;  // 1024 = 1×
    uint32_t dgainMax = 16256;
};

// The integration bound the frame should have for exposure e: the standard
// bound, or a longer one (at most intMaxSlow) when e needs it.
uint32_t wanted_int_max(uint64_t e, const AeLimits &lim);

// Split of exposure e under the current integration bound `intMax`: the
// exposure within the sensor's limits, the lines, and the analogue gain
// wanted (before snapping to the sensor's steps).
struct Split {
    uint64_t e;
    uint32_t lines;
    uint32_t againWant;
};
Split split(uint64_t e, uint32_t intMax, const AeLimits &lim);

// The digital gain wanted for the rest of the split's exposure, once the
// analogue gain has been snapped.
uint32_t dgain_wanted(const Split &s, uint32_t againSnapped, const AeLimits &lim);

} // namespace sim

#endif // SC2335_SIM_AE_H
