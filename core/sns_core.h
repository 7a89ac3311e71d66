// Internal interface of the plug-in core, shared by every subsystem.
//
// The pipe context, the register update list's entry names, the per-pipe
// arrays of initial attributes, the report macro, and the constant callback
// sets that the subsystems contribute to the tables handed over at
// registration. Nothing here is exported from the shared library.
#ifndef SC2335_CORE_SNS_CORE_H
#define SC2335_CORE_SNS_CORE_H

#include <cstdio>

#include "sc2335/sc2335.h"

// One report line on standard error: the reporting function, the source line,
// then the message.
#define SNS_TRACE(fmt, ...)                                                                                  \
    std::fprintf(stderr, "[Func]:%s [Line]:%d [Info]:" fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__)

#define SNS_TRACE_NULL() SNS_TRACE("Null Pointer!\n")

namespace sc2335 {

// Entries of the register update list, named by their register. 0x3812 has
// two entries, before and after the compensation entries.
enum RegEntry : uint32_t {
    REG_3E00 = 0,
    REG_3E01,
    REG_3E02,
    REG_3E06,
    REG_3E07,
    REG_3E08,
    REG_3E09,
    REG_320E,
    REG_320F,
    REG_3812_FIRST,
    REG_363C,
    REG_5787,
    REG_5788,
    REG_5790,
    REG_5791,
    REG_5799,
    REG_3812_SECOND,
    REG_ENTRY_NUM
};
static_assert(REG_ENTRY_NUM == SNS_REG_ENTRY_NUM, "entry names cover the list");

// The frame length in AE lines is twice the value of the frame-length
// register pair 0x320e/0x320f. The standard frame at 30 frames per second,
// and the longest frame the register pair can hold.
constexpr uint32_t kFrameRegStd = 1125;
constexpr uint32_t kFrameLinesStd = 2 * kFrameRegStd;
constexpr uint32_t kFrameRegMax = 0x7FFF;
constexpr uint32_t kFrameLinesMax = 2 * kFrameRegMax;

// True for a pipe index that names an element of the per-pipe arrays.
constexpr bool pipe_valid(int32_t pipe) { return pipe >= 0 && pipe < SNS_PIPE_NUM; }

// The pipe's context, or null for a pipe without one (an index out of range
// counts as a pipe without a context).
inline SnsCtx *ctx_of(int32_t pipe) { return pipe_valid(pipe) ? g_pastSc2335[pipe] : nullptr; }

// The data of one entry of the pipe's current register update list.
inline uint32_t &reg_data(SnsCtx *ctx, RegEntry e) { return ctx->astRegsList[0].astI2cEntry[e].u32Data; }

// Initial attributes stored by sensor_set_init, per pipe, for the life of the
// process.
extern uint32_t g_au32InitExposure[SNS_PIPE_NUM];
extern uint32_t g_au32LinesPer500ms[SNS_PIPE_NUM];
extern uint16_t g_au16InitWbGain[SNS_PIPE_NUM][3];
extern uint16_t g_au16WbCalibGain1[SNS_PIPE_NUM];
extern uint16_t g_au16WbCalibGain2[SNS_PIPE_NUM];

// Callbacks each subsystem contributes to the ISP table. The functions behind
// them have internal linkage in their own files.
struct ModeOps {
    int32_t (*pfnSetImageMode)(int32_t pipe, const SnsImageMode *pstMode);
    int32_t (*pfnSetWdrMode)(int32_t pipe, uint32_t enMode);
    void (*pfnSetPixelDetect)(int32_t pipe, SnsBool bEnable);
};
struct IspDefaultOps {
    int32_t (*pfnGetIspDefault)(int32_t pipe, IspCmosDefault *pstIspDft);
    int32_t (*pfnGetIspBlackLevel)(int32_t pipe, IspBlackLevel *pstBlackLevel);
};

extern const ModeOps g_stModeOps;              // modes/
extern const IspDefaultOps g_stIspDefaultOps;  // defaults/
extern const AeSnsCallbacks g_stAeCallbacks;   // exposure/
extern const AwbSnsCallbacks g_stAwbCallbacks; // defaults/

} // namespace sc2335

#endif // SC2335_CORE_SNS_CORE_H
