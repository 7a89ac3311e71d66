// SPDX-License-Identifier: MIT
// The gates as steps of the calibration: the chart's orientation (after the chart is placed), the samples'
// gates (after sampling), the fit's (after the matrix fit) and the channels' order across the captures.
#ifndef SC2335_CALIBRATE_GATE_STAGES_H
#define SC2335_CALIBRATE_GATE_STAGES_H

#include <memory>

#include "stage.h"

namespace cal {

std::unique_ptr<Stage> orientation_stage();
std::unique_ptr<Stage> sample_gate_stage();
std::unique_ptr<Stage> fit_gate_stage();

} // namespace cal

#endif // SC2335_CALIBRATE_GATE_STAGES_H
