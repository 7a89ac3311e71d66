// Image mode, WDR mode and the defect-pixel detection mode.
//
// The sensor has one mode of each kind: image mode 0, linear 1080p at up to
// 30 frames per second, and WDR mode 0, linear. Every mode request clears
// bRegsReady, so the next hand-over of the register update list is a full
// one and the platform rewrites everything the list holds.
#include <array>

#include "core/regs_list.h"
#include "sc2335/sns_image_mode.h"

namespace sc2335 {
namespace {

// Image mode 0: the largest picture, the highest rate and the standard frame
// in AE lines.
constexpr uint16_t kMaxWidth = 1920;
constexpr uint16_t kMaxHeight = 1080;
constexpr float kMaxFps = 30.0f;
constexpr uint8_t kImgModeLinear = 0;

constexpr uint32_t kWdrModeLinear = 0;

struct RegWrite {
    uint16_t u16Addr;
    uint8_t u8Value;
};

// Defect-pixel detection: a fixed long exposure, written in this order.
constexpr std::array<RegWrite, 9> kPixelDetectStart = {{
    {0x320e, 0x1A},
    {0x320f, 0x5E}, // frame: 0x1A5E = 6750, 13500 AE lines
    {0x3e00, 0x03},
    {0x3e01, 0x4B},
    {0x3e02, 0x20}, // integration time 0x34B2 = 13490 AE lines
    {0x3e06, 0x00},
    {0x3e07, 0x80}, // digital gain code 0x0080: gain 1
    {0x3e08, 0x03},
    {0x3e09, 0x40}, // analogue gain code 0x0340: gain 1
}};

constexpr uint32_t pair_value(size_t hi)
{
    return (uint32_t{kPixelDetectStart[hi].u8Value} << 8) | kPixelDetectStart[hi + 1].u8Value;
}
static_assert(kPixelDetectStart[0].u16Addr == 0x320e && kPixelDetectStart[8].u16Addr == 0x3e09);
static_assert(2 * pair_value(0) == 13500, "detection frame: 13500 AE lines");
static_assert(((uint32_t{kPixelDetectStart[2].u8Value} << 12) |
               (uint32_t{kPixelDetectStart[3].u8Value} << 4) |
               (uint32_t{kPixelDetectStart[4].u8Value} >> 4)) == 13490,
              "detection integration time: 13490 AE lines, 10 below the frame");
static_assert(pair_value(5) == 0x0080 && pair_value(7) == 0x0340, "detection gains at 1");

int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *pstMode)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (pstMode == nullptr || ctx == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    ctx->bRegsReady = 0;

    uint8_t u8Wanted = ctx->u8ImgMode;
    // Above 30 frames per second (or not a number) nothing is tested.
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
        for (const RegWrite &w : kPixelDetectStart) {
            (void)sc2335_write_register(pipe, w.u16Addr, w.u8Value);
        }
        return;
    }

    uint32_t u32Lines = ctx->u32FrameLinesStd < kFrameLinesMax ? ctx->u32FrameLinesStd : kFrameLinesMax;
    ctx->u32FrameLinesStd = u32Lines;
    ctx->au32FrameLines[0] = u32Lines;
    // The register value is half the lines, high byte first.
    (void)sc2335_write_register(pipe, kRegEntries[REG_320E].u16Addr, u32Lines >> 9);
    (void)sc2335_write_register(pipe, kRegEntries[REG_320F].u16Addr, (u32Lines >> 1) & 0xFF);
    ctx->bRegsReady = 0;
}

} // namespace

const ModeOps g_stModeOps = {cmos_set_image_mode, cmos_set_wdr_mode, cmos_set_pixel_detect};

} // namespace sc2335
