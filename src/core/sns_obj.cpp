// SPDX-License-Identifier: MIT
// The sensor object's operations: pipe contexts and registration with the platform's libraries.
//
// The object itself and the tables handed over at registration are the
// plug-in's wiring (wiring/sc2335_wiring.cpp).
#include <cstdlib>
#include <cstring>

#include "core/sns_core.h"

extern "C" {
SnsCtx *g_pastSc2335[SNS_PIPE_NUM] = {nullptr, nullptr, nullptr, nullptr};
SnsBusInfo g_aunSc2335BusInfo[SNS_PIPE_NUM] = {{0}, {0xFF}, {0xFF}, {0xFF}};
}

namespace sc2335 {

uint32_t g_au32InitExposure[SNS_PIPE_NUM];
uint32_t g_au32LinesPer500ms[SNS_PIPE_NUM];
uint16_t g_au16InitWbGain[SNS_PIPE_NUM][3];
uint16_t g_au16WbCalibGain1[SNS_PIPE_NUM];
uint16_t g_au16WbCalibGain2[SNS_PIPE_NUM];

namespace {

constexpr SnsIdent kSnsIdent = {SC2335_ID};

// Creates the pipe's context, or zeroes the one it has in place.
int32_t sensor_ctx_init(int32_t pipe)
{
    SnsCtx *ctx = g_pastSc2335[pipe];
    if (ctx == nullptr) {
        ctx = static_cast<SnsCtx *>(std::malloc(sizeof(SnsCtx)));
        if (ctx == nullptr) {
            SNS_TRACE("Isp[%d] SnsCtx malloc memory failed!\n", pipe);
            return -1;
        }
    }
    std::memset(ctx, 0, sizeof(*ctx));
    g_pastSc2335[pipe] = ctx;
    return 0;
}

} // namespace

int32_t sensor_set_bus_info(int32_t pipe, SnsBusInfo unBusInfo)
{
    if (!pipe_valid(pipe)) {
        return -1;
    }
    g_aunSc2335BusInfo[pipe] = unBusInfo;
    return 0;
}

int32_t sensor_set_init(int32_t pipe, const SnsInitAttr *pstInitAttr)
{
    if (pstInitAttr == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    if (!pipe_valid(pipe)) {
        return -1;
    }
    g_au32InitExposure[pipe] = pstInitAttr->u32InitExposure;
    g_au32LinesPer500ms[pipe] = pstInitAttr->u32LinesPer500ms;
    for (int i = 0; i < 3; ++i) {
        g_au16InitWbGain[pipe][i] = pstInitAttr->au16InitWbGain[i];
    }
    g_au16WbCalibGain1[pipe] = pstInitAttr->u16WbCalibGain1;
    g_au16WbCalibGain2[pipe] = pstInitAttr->u16WbCalibGain2;
    return 0;
}

// Context defaults: the standard frame, linear mode, nothing started, and the
// default data of the 17 list entries. The rest of the list is built by the
// next hand-over, since bRegsReady is now 0.
void sensor_global_init(int32_t pipe)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (ctx == nullptr) {
        SNS_TRACE_NULL();
        return;
    }
    ctx->u32FrameLinesStd = kFrameLinesStd;
    ctx->au32FrameLines[0] = kFrameLinesStd;
    ctx->au32FrameLines[1] = kFrameLinesStd;
    ctx->bStarted = 0;
    ctx->bRegsReady = 0;
    ctx->u8ImgMode = 0;
    ctx->enWdrMode = 0;
    std::memset(ctx->astRegsList, 0, sizeof(ctx->astRegsList));
    for (uint32_t i = 0; i < REG_ENTRY_NUM; ++i) {
        reg_data(ctx, static_cast<RegEntry>(i)) = kRegEntries[i].u8Default;
    }
}

int32_t sensor_register_callback(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib)
{
    if (pstAeLib == nullptr || pstAwbLib == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    if (!pipe_valid(pipe)) {
        return -1;
    }
    int32_t ret = sensor_ctx_init(pipe);
    if (ret != 0) {
        return ret;
    }

    // The identity and the tables live for this call only: the platform
    // copies what it keeps.
    SnsIdent stSnsId = kSnsIdent;
    IspSnsCallbacks stIsp = g_stIspCallbacks;
    ret = QZ_API_ISP_SensorRegCallBack(pipe, &stSnsId, &stIsp);
    if (ret != 0) {
        SNS_TRACE("sensor register callback function failed!\n");
        return ret;
    }

    AeSnsCallbacks stAe = g_stAeCallbacks;
    ret = QZ_API_AE_SensorRegCallBack(pipe, pstAeLib, &stSnsId, &stAe);
    if (ret != 0) {
        SNS_TRACE("sensor register callback function to ae lib failed!\n");
        return ret;
    }

    AwbSnsCallbacks stAwb = g_stAwbCallbacks;
    ret = QZ_API_AWB_SensorRegCallBack(pipe, pstAwbLib, &stSnsId, &stAwb);
    if (ret != 0) {
        SNS_TRACE("sensor register callback function to awb lib failed!\n");
        return ret;
    }
    return 0;
}

int32_t sensor_unregister_callback(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib)
{
    if (pstAeLib == nullptr || pstAwbLib == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    if (!pipe_valid(pipe)) {
        return -1;
    }

    int32_t ret = QZ_API_ISP_SensorUnRegCallBack(pipe, kSnsIdent);
    if (ret != 0) {
        SNS_TRACE("sensor unregister callback function failed!\n");
        return ret;
    }
    ret = QZ_API_AE_SensorUnRegCallBack(pipe, pstAeLib, kSnsIdent);
    if (ret != 0) {
        SNS_TRACE("sensor unregister callback function to ae lib failed!\n");
        return ret;
    }
    ret = QZ_API_AWB_SensorUnRegCallBack(pipe, pstAwbLib, kSnsIdent);
    if (ret != 0) {
        SNS_TRACE("sensor unregister callback function to awb lib failed!\n");
        return ret;
    }

    std::free(g_pastSc2335[pipe]);
    g_pastSc2335[pipe] = nullptr;
    return 0;
}

} // namespace sc2335
