// SPDX-License-Identifier: MIT
// Frame rate and slow frame rate: the frame length for the AE library's requests.
//
// The sensor's frame-length register holds R in units of two AE lines; a
// second holds 67500 AE lines, so a rate F gives R = 33750 / F. Each
// operation stores R in the pipe's register update list, the frame length 2R
// in the context, and the new frame length with its integration-time bound
// (10 lines shorter) in the AE library's record.
#include "exposure/exposure.h"

namespace sc2335 {
namespace {

constexpr float kFpsMin = 1.5f;
constexpr float kFpsMax = static_cast<float>(kFpsStd);
// Half the AE lines in a second, the standard frame's register value at the
// standard rate: R = kFrameRegPerFps / F.
constexpr float kFrameRegPerFps = static_cast<float>(kFpsStd * kFrameRegStd);
static_assert(kFrameRegPerFps == 33750.0f, "67500 AE lines a second");
// The longest frame a slow frame rate may ask for: register value 13500,
// 27000 AE lines. A request at or above the matching bound gets it.
constexpr uint32_t kSlowFrameRegMax = 13500;
constexpr uint32_t kSlowWantedLinesMax = 2 * kSlowFrameRegMax - kIntTimeMargin;

} // namespace

// Outside image mode 0 the frame stays the standard one whatever the rate;
// the rate is still handed back to the AE library.
void cmos_fps_set(int32_t pipe, float f32Fps, AeSnsDefault *pstAeDft)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (pstAeDft == nullptr || ctx == nullptr) {
        SNS_TRACE_NULL();
        return;
    }

    uint32_t u32FrameReg = kFrameRegStd;
    if (ctx->u8ImgMode == 0) {
        // The negated test also refuses a rate that is not a number.
        if (!(f32Fps >= kFpsMin && f32Fps <= kFpsMax)) {
            SNS_TRACE("Not support Fps: %f\n", static_cast<double>(f32Fps));
            return;
        }
        float f32Reg = kFrameRegPerFps / f32Fps;
        u32FrameReg = static_cast<uint32_t>(f32Reg);
        if (u32FrameReg > kFrameRegMax) {
            u32FrameReg = kFrameRegMax;
        }
    }
    uint32_t u32Lines = 2 * u32FrameReg;

    set_reg_data<kRegFrameLength>(ctx, u32FrameReg);
    ctx->u32FrameLinesStd = u32Lines;
    ctx->au32FrameLines[0] = u32Lines;

    pstAeDft->f32Fps = f32Fps;
    pstAeDft->u32FrameLenStd = u32Lines;
    pstAeDft->u32FrameLen = u32Lines;
    pstAeDft->stIntTimeRange.u32Max = u32Lines - kIntTimeMargin;
}

// A frame of the wanted length plus the margin, rounded down to the
// register's two-line unit, at most 27000 lines. The standard frame length
// and rate stay as they are.
void cmos_slow_framerate_set(int32_t pipe, uint32_t u32WantedLines, AeSnsDefault *pstAeDft)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (pstAeDft == nullptr || ctx == nullptr) {
        SNS_TRACE_NULL();
        return;
    }

    // Capped before the margin is added, so that no request wraps around.
    uint32_t u32FrameReg =
        u32WantedLines >= kSlowWantedLinesMax ? kSlowFrameRegMax : (u32WantedLines + kIntTimeMargin) >> 1;
    uint32_t u32Lines = 2 * u32FrameReg;

    set_reg_data<kRegFrameLength>(ctx, u32FrameReg);
    ctx->au32FrameLines[0] = u32Lines;

    pstAeDft->u32FrameLen = u32Lines;
    pstAeDft->stIntTimeRange.u32Max = u32Lines - kIntTimeMargin;
}

} // namespace sc2335
