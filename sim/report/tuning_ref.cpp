// SPDX-License-Identifier: MIT
// One recorded tuning: the generated fragments the plug-in's tables and AWB record include,
// compiled once more for the simulator (the build picks which fragments and
// which name through the include path and SC2335_SIM_TUNING_*).
#include "fixed_point.h"
#include "tuning_id.h"

namespace sim {

namespace {

// The fragments' coefficients, coded as the workbench codes them; the
// plug-in's own coding must give the same words for every code.
constexpr uint16_t cc(int v) { return support::Coef256::from_code(v).word(); }

constexpr bool codings_agree()
{
    for (int v = support::Coef256::kMinCode; v <= support::Coef256::kMaxCode; ++v) {
        if (sc2335::cc(v) != cc(v) || sc2335::cc_value(cc(v)) != v) {
            return false;
        }
    }
    return true;
}
static_assert(codings_agree(), "the plug-in's coefficient words are the workbench's");

} // namespace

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
