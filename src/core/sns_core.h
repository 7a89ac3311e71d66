// SPDX-License-Identifier: MIT
// Internal interface of the plug-in core, shared by every subsystem.
//
// The report macro, the pipe context, the register update list
// (core/regs_list.h), the per-pipe arrays of initial attributes, the core's
// own operations and the callback tables that registration hands to the
// platform. The tables are the plug-in's wiring (wiring/sc2335_wiring.cpp);
// nothing here names a subsystem. Nothing here is exported from the shared
// library.
#ifndef SC2335_CORE_SNS_CORE_H
#define SC2335_CORE_SNS_CORE_H

#include <cstdio>

#include "core/regs_list.h"
#include "sc2335/sc2335.h"

// The plug-in's error report: one line on standard error with the reporting
// function, the source line, then the message.
#define SNS_TRACE(fmt, ...)                                                                                  \
    std::fprintf(stderr, "[Func]:%s [Line]:%d [Info]:" fmt, __FUNCTION__, __LINE__, ##__VA_ARGS__)

#define SNS_TRACE_NULL() SNS_TRACE("Null Pointer!\n")

namespace sc2335 {

// True for a pipe index that names an element of the per-pipe arrays.
constexpr bool pipe_valid(int32_t pipe) { return pipe >= 0 && pipe < SNS_PIPE_NUM; }

// The pipe's context, or null for a pipe without one (an index out of range
// counts as a pipe without a context).
inline SnsCtx *ctx_of(int32_t pipe) { return pipe_valid(pipe) ? g_pastSc2335[pipe] : nullptr; }

// Initial attributes stored by sensor_set_init, per pipe, for the life of the
// process.
extern uint32_t g_au32InitExposure[SNS_PIPE_NUM];
extern uint32_t g_au32LinesPer500ms[SNS_PIPE_NUM];
extern uint16_t g_au16InitWbGain[SNS_PIPE_NUM][3];
extern uint16_t g_au16WbCalibGain1[SNS_PIPE_NUM];
extern uint16_t g_au16WbCalibGain2[SNS_PIPE_NUM];

// The sensor object's operations (sns_obj.cpp).
int32_t sensor_register_callback(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib);
int32_t sensor_unregister_callback(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib);
int32_t sensor_set_bus_info(int32_t pipe, SnsBusInfo unBusInfo);
int32_t sensor_set_init(int32_t pipe, const SnsInitAttr *pstInitAttr);
// ISP callback: the context's defaults.
void sensor_global_init(int32_t pipe);

// The tables registration hands to the ISP, AE and AWB libraries, defined
// by the plug-in's wiring.
extern const IspSnsCallbacks g_stIspCallbacks;
extern const AeSnsCallbacks g_stAeCallbacks;
extern const AwbSnsCallbacks g_stAwbCallbacks;

} // namespace sc2335

#endif // SC2335_CORE_SNS_CORE_H
