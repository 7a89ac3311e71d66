// SPDX-License-Identifier: MIT
// Internal interface of the exposure control: the AE library's callbacks and the constants they share.
//
// The callbacks reach the AE library through the AE callback table of the
// plug-in's wiring (wiring/sc2335_wiring.cpp).
#ifndef SC2335_EXPOSURE_EXPOSURE_H
#define SC2335_EXPOSURE_EXPOSURE_H

#include "core/sns_core.h"
#include "sc2335/ae_default.h"

namespace sc2335 {

// The longest integration time the sensor is given, in AE lines.
constexpr uint32_t kIntTimeMax = kFrameLinesMax - kIntTimeMargin;
static_assert(kIntTimeMax == 65524, "longest frame less the margin");

// AE defaults (ae_default.cpp).
int32_t cmos_get_ae_default(int32_t pipe, AeSnsDefault *pstAeDft);
void cmos_ae_nop(int32_t pipe, void *pvArg);
void cmos_ae_fswdr_attr_set(int32_t pipe, const void *pvAttr);

// Frame rate and slow frame rate (frame_rate.cpp).
void cmos_fps_set(int32_t pipe, float f32Fps, AeSnsDefault *pstAeDft);
void cmos_slow_framerate_set(int32_t pipe, uint32_t u32WantedLines, AeSnsDefault *pstAeDft);

// Integration time and gain snapping (conversion.cpp).
void cmos_inttime_update(int32_t pipe, uint32_t u32IntTime);
void cmos_again_calc_table(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
void cmos_dgain_calc_table(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);

// Gain update with the sensor's compensation registers (gains_update.cpp).
void cmos_gains_update(int32_t pipe, uint32_t u32Again, uint32_t u32Dgain);

} // namespace sc2335

#endif // SC2335_EXPOSURE_EXPOSURE_H
