// SPDX-License-Identifier: MIT
// Integration time and gain snapping, the AE library's per-frame conversions.
//
// The integration time in AE lines becomes the value of the integration-time
// register in the pipe's register update list; the wanted gains are snapped
// to the sensor's steps and given their register codes, which the gain
// update stores later.
#include "exposure/exposure.h"
#include "exposure/gain_tables.h"

namespace sc2335 {
namespace {

// The row found from the octave structure is the row the table's order gives:
// every row's gain selects that row and the gain one below it the row before
// (the lookup never falls as the gain rises, so the rows agree in between).
constexpr bool snap_matches_rows()
{
    for (uint32_t r = 1; r < kGainRows; ++r) {
        uint32_t g = g_au32GainIndexTable[r];
        if ((r < kGainRows - 1 && gain_row_at_most(g) != r) || gain_row_at_most(g - 1) != r - 1 ||
            gain_row_by_scan(g - 1) != r - 1) {
            return false;
        }
    }
    return true;
}
static_assert(snap_matches_rows(), "octave lookup and table scan agree");

// Snaps the wanted gain to the last step at or below it (at least the lowest
// step; at most the highest) and gives that step's code from `codes`.
void snap_gain(uint32_t *pu32GainLin, uint32_t *pu32GainCode, const GainTable &codes)
{
    uint32_t g = *pu32GainLin;
    uint32_t r = g >= kGainMax ? kGainRows - 1 : gain_row_at_most(g);
    *pu32GainLin = g_au32GainIndexTable[r];
    *pu32GainCode = codes[r];
}

} // namespace

void cmos_inttime_update(int32_t pipe, uint32_t u32IntTime)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (ctx == nullptr) {
        SNS_TRACE_NULL();
        return;
    }
    uint32_t t = u32IntTime < kIntTimeMax ? u32IntTime : kIntTimeMax;
    set_reg_data<kRegIntTime>(ctx, int_time_reg(t));
}

void cmos_again_calc_table(int32_t, uint32_t *pu32GainLin, uint32_t *pu32GainCode)
{
    if (pu32GainLin == nullptr || pu32GainCode == nullptr) {
        SNS_TRACE_NULL();
        return;
    }
    snap_gain(pu32GainLin, pu32GainCode, g_au32AgainTable);
}

void cmos_dgain_calc_table(int32_t, uint32_t *pu32GainLin, uint32_t *pu32GainCode)
{
    if (pu32GainLin == nullptr || pu32GainCode == nullptr) {
        SNS_TRACE_NULL();
        return;
    }
    snap_gain(pu32GainLin, pu32GainCode, g_au32DgainTable);
}

} // namespace sc2335
