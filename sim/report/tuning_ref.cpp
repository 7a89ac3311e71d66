// SPDX-License-Identifier: MIT
// One recorded tuning: the generated fragments the plug-in's tables and AWB record include,
// compiled once more for the simulator (the build picks which fragments and
// which name through the include path and SC2335_SIM_TUNING_*).
#include "tuning_id.h"

namespace sim {

using sc2335::cc;

// clang-format off
const TuningRef SC2335_SIM_TUNING_REF = {
    SC2335_SIM_TUNING_NAME,
    SC2335_SIM_TUNING_SHA256,
    {
#include "defaults/tuning/table0_curve.inc"
    },
    {
#include "defaults/tuning/table2_curve.inc"
    },
    {
#include "defaults/tuning/table3_curve.inc"
    },
    {
#include "defaults/tuning/table4_first.inc"
    },
    {
#include "defaults/tuning/table4_second.inc"
    },
    {
#include "defaults/tuning/table7_grids.inc"
    },
    {
#include "defaults/tuning/table11_curve.inc"
    },
    {
#include "defaults/tuning/awb_default.inc"
    },
    {
#include "defaults/tuning/black_level.inc"
    },
};
// clang-format on

} // namespace sim
