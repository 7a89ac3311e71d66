// SPDX-License-Identifier: MIT
// The scene in front of the virtual camera: a brightness per frame.
//
// Scene brightness S is in simulator units: the measured brightness of a
// frame is S × integration lines × analogue gain × digital gain / 32768,
// clipped to 255 (see ae.h), so a scene of 16384 needs 256 lines at gain 1
// to reach the brightness 128.
#ifndef SC2335_SIM_SCENE_H
#define SC2335_SIM_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class SceneKind { Ramp, Step, Dark, File, Chart };

struct Scene {
    SceneKind kind = SceneKind::Ramp;
    std::string file;             // File: the CSV's path, as given
    std::vector<uint32_t> values; // File: brightness per frame
    std::string name() const;     // "ramp", "step", "dark", "file:PATH" or "chart"
    // The brightness of frame n of a run of `frames` frames:
    // - ramp: from 2^20 down 16 octaves to 16 over the first half of the run,
    //   and back up over the second half (piecewise linear in each octave);
    // - step: 65536 in the first third, 256 in the second, 65536 in the last;
    // - dark: 32 throughout;
    // - file: the CSV's values in order, the last one held past its end;
    // - chart: 0 (the chart is rendered and measured by capture/capture.h).
    uint32_t at(uint32_t n, uint32_t frames) const;
};

} // namespace sim

#endif // SC2335_SIM_SCENE_H
