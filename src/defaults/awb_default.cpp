// SPDX-License-Identifier: MIT
// AWB defaults: the sensor's white-balance calibration for the AWB library.
//
// The calibration is the tuning file's `awb` section, generated into
// defaults/tuning/awb_default.inc; the pipe's calibration and initial gains
// come from the initial attributes.
#include <array>
#include <cstring>

#include "defaults/awb_calibration.h"
#include "defaults/defaults.h"
#include "sc2335/awb_default.h"

namespace sc2335 {
namespace {

// clang-format off
constexpr AwbCalibration kCalibration = {
#include "defaults/tuning/awb_default.inc"
};
// clang-format on

// The record's groups, made from it at compile time (only these reach the
// library's data).
constexpr uint16_t kRefColorTemp = kCalibration.u16RefColorTemp;
constexpr std::array<uint16_t, 4> kRefWbGain = std::to_array(kCalibration.au16RefWbGain);
constexpr std::array<int32_t, 6> kWbCalibCoef = std::to_array(kCalibration.as32WbCalibCoef);

constexpr AwbWbStepTable step_table(const AwbCalibration &c)
{
    AwbWbStepTable t{1, {}};
    for (size_t i = 0; i < sizeof(t.au8Value); ++i) {
        t.au8Value[i] = c.au8WbStep[i];
    }
    return t;
}

const AwbWbStepTable g_stWbStepTable = step_table(kCalibration);
static_assert(sizeof(g_stWbStepTable) == 20, "step table size");

constexpr AwbColorMatrixTable g_stColorMatrixTable = kCalibration.stColorMatrixTable;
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

// 1 to 7 entries in strictly falling colour temperature, one of them at the
// reference temperature, and the unused entries zero.
constexpr bool entries_in_order(const AwbColorMatrixTable &t, uint16_t refColorTemp)
{
    if (t.u16Count < 1 || t.u16Count > AWB_COLOR_MATRIX_NUM) {
        return false;
    }
    bool hasRef = false;
    for (unsigned e = 0; e < AWB_COLOR_MATRIX_NUM; ++e) {
        const AwbColorMatrix &m = t.astMatrix[e];
        if (e >= t.u16Count) {
            for (uint16_t w : m.au16Coef) {
                if (w != 0) {
                    return false;
                }
            }
            if (m.u16ColorTemp != 0) {
                return false;
            }
            continue;
        }
        if (e > 0 && m.u16ColorTemp >= t.astMatrix[e - 1].u16ColorTemp) {
            return false;
        }
        hasRef = hasRef || m.u16ColorTemp == refColorTemp;
    }
    return hasRef;
}
static_assert(rows_sum_to_unity(g_stColorMatrixTable), "matrix rows sum to 256");
static_assert(entries_in_order(g_stColorMatrixTable, kRefColorTemp),
              "entries by falling colour temperature, one at the reference temperature");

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
    std::memcpy(pstAwbDft->au16RefWbGain, kRefWbGain.data(), sizeof(kRefWbGain));
    std::memcpy(pstAwbDft->as32WbCalibCoef, kWbCalibCoef.data(), sizeof(kWbCalibCoef));
    pstAwbDft->u16WbCalibGain1 = g_au16WbCalibGain1[pipe];
    pstAwbDft->u16WbCalibGain2 = g_au16WbCalibGain2[pipe];
    std::memcpy(&pstAwbDft->stWbStepTable, &g_stWbStepTable, sizeof(g_stWbStepTable));
    std::memcpy(&pstAwbDft->stColorMatrixTable, &g_stColorMatrixTable, sizeof(g_stColorMatrixTable));
    std::memcpy(pstAwbDft->au16InitWbGain, g_au16InitWbGain[pipe], sizeof(pstAwbDft->au16InitWbGain));
    return 0;
}

} // namespace sc2335
