// SPDX-License-Identifier: MIT
// Image mode, WDR mode and the defect-pixel detection mode.
//
// The sensor has one mode of each kind: image mode 0, linear 1080p at up to
// 30 frames per second, and WDR mode 0, linear. Every mode request clears
// bRegsReady, so the next hand-over of the register update list is a full
// one and the platform rewrites everything the list holds.
#include "control/sensor_io.h"
#include "modes/modes.h"
#include "sc2335/sns_image_mode.h"

namespace sc2335 {
namespace {

// Image mode 0: the largest picture and the highest rate, the standard one.
constexpr uint16_t kMaxWidth = 1920;
constexpr uint16_t kMaxHeight = 1080;
constexpr float kMaxFps = static_cast<float>(kFpsStd);
constexpr uint8_t kImgModeLinear = 0;

constexpr uint32_t kWdrModeLinear = 0;

struct RegValue {
    SnsReg reg;
    uint32_t u32Value;
};

// Defect-pixel detection: a fixed long exposure, written in this order. A
// frame of 13500 AE lines, the longest integration time it allows and both
// gains at 1.
constexpr uint32_t kDetectFrameLines = 13500;
constexpr RegValue kPixelDetectStart[] = {
    {kRegFrameLength, kDetectFrameLines / 2},
    {kRegIntTime, int_time_reg(kDetectFrameLines - kIntTimeMargin)},
    {kRegDigitalGain, kDigitalGainCode1x},
    {kRegAnalogGain, kAnalogGainCode1x},
};

} // namespace

int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *pstMode)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (pstMode == nullptr || ctx == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    ctx->bRegsReady = 0;

    uint8_t u8Wanted = ctx->u8ImgMode;
    // Above the standard rate (or not a number) nothing is tested.
    if (pstMode->f32Fps <= kMaxFps) {
        if (ctx->enWdrMode != kWdrModeLinear) {
            SNS_TRACE("Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n", pstMode->u16Width,
                      pstMode->u16Height, static_cast<double>(pstMode->f32Fps),
                      static_cast<int>(ctx->enWdrMode));
            return -1;
        }
        if (pstMode->u16Width > kMaxWidth || pstMode->u16Height > kMaxHeight) {
            SNS_TRACE("Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d\n", pstMode->u16Width,
                      pstMode->u16Height, static_cast<double>(pstMode->f32Fps), 0);
            return -1;
        }
        u8Wanted = kImgModeLinear;
        ctx->u32FrameLinesStd = kFrameLinesStd;
    }

    // Once started, the sensor already runs in the wanted mode.
    if (ctx->bStarted == 1 && u8Wanted == ctx->u8ImgMode) {
        return -2;
    }
    ctx->u8ImgMode = u8Wanted;
    ctx->au32FrameLines[0] = ctx->u32FrameLinesStd;
    ctx->au32FrameLines[1] = ctx->u32FrameLinesStd;
    return 0;
}

int32_t cmos_set_wdr_mode(int32_t pipe, uint32_t enMode)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (ctx == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    ctx->bRegsReady = 0;

    if (enMode != kWdrModeLinear) {
        SNS_TRACE("NOT support this mode!\n");
        return -1;
    }
    ctx->enWdrMode = kWdrModeLinear;
    std::printf("linear mode\n");
    for (uint32_t &u32IntTime : ctx->au32WdrIntTime) {
        u32IntTime = 0;
    }
    return 0;
}

// Start: the fixed long exposure, straight to the sensor, past the register
// update list. End: the standard frame length back the same way; the full
// hand-over that follows brings back everything else the list holds.
void cmos_set_pixel_detect(int32_t pipe, SnsBool bEnable)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (ctx == nullptr) {
        SNS_TRACE_NULL();
        return;
    }
    if (ctx->u8ImgMode != kImgModeLinear) {
        return;
    }

    if (bEnable) {
        for (const RegValue &w : kPixelDetectStart) {
            write_reg(pipe, w.reg, w.u32Value);
        }
        return;
    }

    uint32_t u32Lines = ctx->u32FrameLinesStd < kFrameLinesMax ? ctx->u32FrameLinesStd : kFrameLinesMax;
    ctx->u32FrameLinesStd = u32Lines;
    ctx->au32FrameLines[0] = u32Lines;
    write_reg(pipe, kRegFrameLength, u32Lines >> 1); // half the lines
    ctx->bRegsReady = 0;
}

} // namespace sc2335
