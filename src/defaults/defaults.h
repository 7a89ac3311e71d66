// SPDX-License-Identifier: MIT
// Internal interface of the image-quality defaults: the ISP and AWB libraries' default callbacks.
//
// They reach the libraries through the ISP and AWB callback tables of the
// plug-in's wiring (wiring/sc2335_wiring.cpp).
#ifndef SC2335_DEFAULTS_DEFAULTS_H
#define SC2335_DEFAULTS_DEFAULTS_H

#include "core/sns_core.h"

namespace sc2335 {

// ISP defaults and black level (isp_default.cpp).
int32_t cmos_get_isp_default(int32_t pipe, IspCmosDefault *pstIspDft);
int32_t cmos_get_isp_black_level(int32_t pipe, IspBlackLevel *pstBlackLevel);

// AWB defaults (awb_default.cpp).
int32_t cmos_get_awb_default(int32_t pipe, AwbSnsDefault *pstAwbDft);

} // namespace sc2335

#endif // SC2335_DEFAULTS_DEFAULTS_H
