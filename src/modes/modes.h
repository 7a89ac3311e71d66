// SPDX-License-Identifier: MIT
// Internal interface of mode control: the ISP library's mode callbacks.
//
// They reach the ISP library through the ISP callback table of the
// plug-in's wiring (wiring/sc2335_wiring.cpp).
#ifndef SC2335_MODES_MODES_H
#define SC2335_MODES_MODES_H

#include "core/sns_core.h"

namespace sc2335 {

int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *pstMode);
int32_t cmos_set_wdr_mode(int32_t pipe, uint32_t enMode);
void cmos_set_pixel_detect(int32_t pipe, SnsBool bEnable);

} // namespace sc2335

#endif // SC2335_MODES_MODES_H
