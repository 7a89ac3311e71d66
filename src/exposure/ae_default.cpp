// SPDX-License-Identifier: MIT
// AE defaults: what the AE library needs to know about the sensor, written into its record.
//
// Only the listed fields are written; every other byte keeps what the AE
// library put there.
#include <cstring>

#include "exposure/exposure.h"
#include "exposure/gain_tables.h"

namespace sc2335 {
namespace {

// Used when the application gave no initial exposure for the pipe.
constexpr uint32_t kInitExposureDefault = 148859;

// The constants of the AE library's record whose use lies inside it.
constexpr uint8_t kLibParam[5] = {13, 40, 96, 128, 64};
constexpr uint32_t kLibParam12 = 12800;
constexpr uint32_t kLibParam132[3] = {512, 256, 8};
constexpr uint32_t kLibParam3556[3] = {10, 0, 0};

// Integration-time range kinds and bounds, in AE lines.
constexpr uint32_t kIntTimeMin = 3;
constexpr uint32_t kIntTimeAltMax = 0xFFFF;
constexpr uint32_t kRangeKindIntTime = 1;
constexpr uint32_t kRangeKindGain = 2;

// A gain range spans the sensor's gain steps; the seventh word stays the AE
// library's.
void set_gain_range(AeRangeAttr &range)
{
    range.u32Max = kGainMax;
    range.u32Min = kGainMin;
    range.u32AltMax = kGainMax;
    range.u32AltMin = kGainMin;
    range.u32Kind = kRangeKindGain;
    range.f32Factor = 1.0f;
}

} // namespace

int32_t cmos_get_ae_default(int32_t pipe, AeSnsDefault *pstAeDft)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (pstAeDft == nullptr || ctx == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    uint32_t u32FrameLinesStd = ctx->u32FrameLinesStd;

    std::memset(pstAeDft->au8LibZero156, 0, sizeof(pstAeDft->au8LibZero156));
    std::memcpy(pstAeDft->au8LibParam, kLibParam, sizeof(kLibParam));
    pstAeDft->u32LibParam12 = kLibParam12;
    std::memcpy(pstAeDft->au32LibParam132, kLibParam132, sizeof(kLibParam132));
    std::memcpy(pstAeDft->au32LibParam3556, kLibParam3556, sizeof(kLibParam3556));

    // Without the application's figure: half a second of frames at the
    // standard rate.
    pstAeDft->u32LinesPer500ms =
        g_au32LinesPer500ms[pipe] != 0 ? g_au32LinesPer500ms[pipe] : (kFpsStd * u32FrameLinesStd) >> 1;
    pstAeDft->u32InitExposure =
        g_au32InitExposure[pipe] != 0 ? g_au32InitExposure[pipe] : kInitExposureDefault;
    pstAeDft->u32FrameLenStd = u32FrameLinesStd;
    pstAeDft->u32FrameLenMax = kFrameLinesMax;

    AeRangeAttr &t = pstAeDft->stIntTimeRange;
    t.u32Max = u32FrameLinesStd - kIntTimeMargin;
    t.u32Min = kIntTimeMin;
    t.u32AltMax = kIntTimeAltMax;
    t.u32AltMin = kIntTimeMin;
    t.u32Kind = kRangeKindIntTime;
    t.f32Factor = 1.0f;
    t.u32Extra = 0;

    set_gain_range(pstAeDft->stAgainRange);
    set_gain_range(pstAeDft->stDgainRange);
    return 0;
}

void cmos_ae_nop(int32_t, void *) {}

// The AE library's attributes for frame-switched WDR do not apply to this
// linear-only sensor; the record is not read.
void cmos_ae_fswdr_attr_set(int32_t, const void *pvAttr)
{
    if (pvAttr == nullptr) {
        SNS_TRACE_NULL();
    }
}

} // namespace sc2335
