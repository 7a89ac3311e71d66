// SPDX-License-Identifier: MIT
// One recorded tuning: the generated fragments the plug-in's tables and AWB record include,
// compiled once more for the simulator (the build picks which fragments and
// which name through the include path and SC2335_SIM_TUNING_*).
#include "fixed_point.h"
#include "tuning_id.h"

#include <utility>

namespace sim {

namespace {

// The fragments' coefficients, coded as the workbench codes them; the
// plug-in's own coding must give the same words for every code.
constexpr uint16_t cc(int v) { return support::Coef256::from_code(v).word(); }

constexpr bool codings_agree(int from, int to)
{
    for (int v = from; v <= to && v <= support::Coef256::kMaxCode; ++v) {
        if (sc2335::cc(v) != cc(v) || sc2335::cc_value(cc(v)) != v) {
            return false;
        }
    }
    return true;
}

// Every code, in slices small enough for any compiler's budget of steps in
// one constant evaluation (clang's is about a million).
constexpr int kSlice = 4096;
template <int N> struct CodingSlice {
    static constexpr int kFrom = support::Coef256::kMinCode + N * kSlice;
    static_assert(codings_agree(kFrom, kFrom + kSlice - 1),
                  "the plug-in's coefficient words are the workbench's");
};
template <int... N> constexpr bool every_slice(std::integer_sequence<int, N...>)
{
    return ((sizeof(CodingSlice<N>) > 0) && ...);
}
constexpr int kSlices = (support::Coef256::kMaxCode - support::Coef256::kMinCode) / kSlice + 1;
static_assert(every_slice(std::make_integer_sequence<int, kSlices>{}));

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
