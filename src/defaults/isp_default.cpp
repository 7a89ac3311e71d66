// SPDX-License-Identifier: MIT
// ISP defaults: the image-quality defaults record and the sensor's black level.
//
// The record holds the tuning table addresses, the noise coefficients per
// sensitivity, the sensor's identity and image mode and scalar settings.
#include <cstring>

#include "defaults/defaults.h"
#include "defaults/isp_tables.h"
#include "sc2335/isp_default.h"

namespace sc2335 {
namespace {

// Noise coefficients of the sensor at five sensitivities, doubling from row
// to row; the remaining rows are unused and zero.
const IspIsoCoefTable g_stIsoCoefTable = {
    5,
    {
        {100.0f, 0.060231f, 0.233816f},
        {200.0f, 0.113017f, 0.44975f},
        {400.0f, 0.212748f, 0.937471f},
        {800.0f, 0.354252f, 2.216004f},
        {1600.0f, 0.65729f, 4.290183f},
    },
};
static_assert(sizeof(g_stIsoCoefTable) == 604, "sensitivity table size");

const uint16_t g_aau16IspTriple[2][3] = {
    {378, 256, 430},
    {439, 256, 439},
};
static_assert(sizeof(g_aau16IspTriple) == 12, "triple size");

// The black level per channel, R, Gr, Gb, B, from the tuning file.
constexpr uint16_t kBlackLevel[ISP_BLACK_LEVEL_NUM] = {
#include "defaults/tuning/black_level.inc"
};

} // namespace

int32_t cmos_get_isp_default(int32_t pipe, IspCmosDefault *pstIspDft)
{
    if (pstIspDft == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    const SnsCtx *ctx = ctx_of(pipe);
    if (ctx == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }

    std::memset(pstIspDft, 0, sizeof(*pstIspDft));
    pstIspDft->u8Head0 = 0x7B;
    pstIspDft->u8Head1 = 0x6F;
    pstIspDft->u8Head2 = 0x00;
    std::memcpy(pstIspDft->apTable, g_apIspTable, sizeof(pstIspDft->apTable));
    std::memcpy(&pstIspDft->stIsoCoefTable, &g_stIsoCoefTable, sizeof(g_stIsoCoefTable));
    pstIspDft->u32SensorId = SC2335_ID;
    pstIspDft->u8ImgMode = ctx->u8ImgMode;

    pstIspDft->u32Param0 = 1;
    pstIspDft->u8Param1 = 10;
    pstIspDft->u8Param2 = 0;
    pstIspDft->u8Param3 = 1;
    pstIspDft->u8Param4 = 2;
    pstIspDft->u32Param5 = 1;
    pstIspDft->u16Param6 = 2;
    pstIspDft->u16Param7 = 2;
    pstIspDft->u32Param8 = 4095;
    pstIspDft->u32Param9 = 1;
    pstIspDft->u32Param10 = 1;
    pstIspDft->u32Param11 = 1;
    pstIspDft->u32Param12 = 1;
    pstIspDft->u16Param13 = 2;
    pstIspDft->u16Param14 = 2;
    pstIspDft->u8Param15 = 0;
    pstIspDft->u8Param16 = 1;
    pstIspDft->u8Param17 = 1;
    pstIspDft->u8Param18 = 2;
    std::memcpy(pstIspDft->aau16Triple, g_aau16IspTriple, sizeof(g_aau16IspTriple));
    return 0;
}

// Only the first 12 bytes are the plug-in's: the ISP library keeps its own
// data after them, so the record is not cleared.
int32_t cmos_get_isp_black_level(int32_t pipe, IspBlackLevel *pstBlackLevel)
{
    if (pstBlackLevel == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    if (ctx_of(pipe) == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }

    pstBlackLevel->u32Param = 0;
    // Element by element from the constant, which the compiler folds into stores.
    for (size_t i = 0; i < ISP_BLACK_LEVEL_NUM; ++i) {
        pstBlackLevel->au16BlackLevel[i] = kBlackLevel[i];
    }
    return 0;
}

} // namespace sc2335
