// ISP and AWB default callbacks.
// (Placeholders until the image-quality defaults land: they report a null
// status and write nothing.)
#include "core/sns_core.h"

namespace sc2335 {
namespace {

int32_t cmos_get_isp_default(int32_t, IspCmosDefault *) { return SNS_ERR_NULL_PTR; }
int32_t cmos_get_isp_black_level(int32_t, IspBlackLevel *) { return SNS_ERR_NULL_PTR; }
int32_t cmos_get_awb_default(int32_t, AwbSnsDefault *) { return SNS_ERR_NULL_PTR; }

} // namespace

const IspDefaultOps g_stIspDefaultOps = {cmos_get_isp_default, cmos_get_isp_black_level};
const AwbSnsCallbacks g_stAwbCallbacks = {cmos_get_awb_default, nullptr};

} // namespace sc2335
