// SPDX-License-Identifier: MIT
// AWB defaults: the sensor's white-balance calibration for the AWB library.
//
// The pipe's calibration and initial gains come from the initial attributes.
#include <cstring>

#include "defaults/defaults.h"
#include "sc2335/awb_default.h"

namespace sc2335 {
namespace {

// Reference point of the calibration: the colour temperature and its gains.
constexpr uint16_t kRefColorTemp = 5232;
constexpr uint16_t kRefWbGain[4] = {441, 256, 256, 404};

// Calibration coefficients of the sensor's white-point curve.
constexpr int32_t kWbCalibCoef[6] = {145, -67, -177, 233167, 128, -187295};

// A matrix coefficient in sign-magnitude form, 256 = 1.0: -225 -> 0x80E1.
constexpr uint16_t cc(int v) { return static_cast<uint16_t>(v < 0 ? 0x8000 | -v : v); }

// Its signed value again.
constexpr int cc_value(uint16_t w) { return (w & 0x8000) != 0 ? -(w & 0x7FFF) : w; }

static_assert(cc(-225) == 0x80E1 && cc(12) == 0x000C && cc(493) == 0x01ED, "sign-magnitude coding");

const AwbWbStepTable g_stWbStepTable = {
    1,
    {128, 120, 115, 100, 83, 80, 73, 72, 72, 64, 56, 56, 56, 56, 56, 56},
};
static_assert(sizeof(g_stWbStepTable) == 20, "step table size");

// Colour matrices by falling colour temperature; entry 1 is the reference
// temperature. Entries 4 to 6 are unused and zero.
constexpr AwbColorMatrixTable g_stColorMatrixTable = {
    4,
    {
        {7783, {cc(493), cc(-225), cc(-12), cc(-119), cc(505), cc(-130), cc(-61), cc(-115), cc(432)}},
        {5232, {cc(480), cc(-198), cc(-26), cc(-137), cc(521), cc(-128), cc(-78), cc(-197), cc(531)}},
        {3213, {cc(474), cc(-184), cc(-34), cc(-181), cc(546), cc(-109), cc(-126), cc(-430), cc(812)}},
        {2570, {cc(567), cc(-323), cc(12), cc(-152), cc(497), cc(-89), cc(-215), cc(-464), cc(935)}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    },
};
static_assert(sizeof(g_stColorMatrixTable) == 142, "colour matrix table size");

// Every row of a valid matrix keeps white white: it sums to 1.0.
constexpr bool rows_sum_to_unity(const AwbColorMatrixTable &t)
{
    for (unsigned e = 0; e < t.u16Count; ++e) {
        for (unsigned r = 0; r < 3; ++r) {
            const uint16_t *row = &t.astMatrix[e].au16Coef[3 * r];
            if (cc_value(row[0]) + cc_value(row[1]) + cc_value(row[2]) != 256) {
                return false;
            }
        }
    }
    return true;
}
static_assert(rows_sum_to_unity(g_stColorMatrixTable), "matrix rows sum to 256");
static_assert(g_stColorMatrixTable.astMatrix[1].u16ColorTemp == kRefColorTemp,
              "entry 1 is the reference colour temperature");

} // namespace

int32_t cmos_get_awb_default(int32_t pipe, AwbSnsDefault *pstAwbDft)
{
    if (pstAwbDft == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }
    if (ctx_of(pipe) == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }

    std::memset(pstAwbDft, 0, sizeof(*pstAwbDft));
    pstAwbDft->u16RefColorTemp = kRefColorTemp;
    std::memcpy(pstAwbDft->au16RefWbGain, kRefWbGain, sizeof(kRefWbGain));
    std::memcpy(pstAwbDft->as32WbCalibCoef, kWbCalibCoef, sizeof(kWbCalibCoef));
    pstAwbDft->u16WbCalibGain1 = g_au16WbCalibGain1[pipe];
    pstAwbDft->u16WbCalibGain2 = g_au16WbCalibGain2[pipe];
    std::memcpy(&pstAwbDft->stWbStepTable, &g_stWbStepTable, sizeof(g_stWbStepTable));
    std::memcpy(&pstAwbDft->stColorMatrixTable, &g_stColorMatrixTable, sizeof(g_stColorMatrixTable));
    std::memcpy(pstAwbDft->au16InitWbGain, g_au16InitWbGain[pipe], sizeof(pstAwbDft->au16InitWbGain));
    return 0;
}

} // namespace sc2335
