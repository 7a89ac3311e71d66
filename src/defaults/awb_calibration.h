// SPDX-License-Identifier: MIT
// The AWB calibration as the tuning file gives it, and the record's sign-magnitude coefficients.
//
// defaults/tuning/awb_default.inc, generated from the tuning file's `awb`
// section, is the designated initialiser of an AwbCalibration; the plug-in
// builds its AWB record from it, and the simulator tells a plug-in's tuning
// by it.
#ifndef SC2335_DEFAULTS_AWB_CALIBRATION_H
#define SC2335_DEFAULTS_AWB_CALIBRATION_H

#include <cstdint>

#include "sc2335/awb_default.h"

namespace sc2335 {

// A matrix coefficient in sign-magnitude form, 256 = 1.0: -225 -> 0x80E1.
constexpr uint16_t cc(int v) { return static_cast<uint16_t>(v < 0 ? 0x8000 | -v : v); }

// Its signed value again.
constexpr int cc_value(uint16_t w) { return (w & 0x8000) != 0 ? -(w & 0x7FFF) : w; }

static_assert(cc(-225) == 0x80E1 && cc(12) == 0x000C && cc(493) == 0x01ED, "sign-magnitude coding");

// The reference colour temperature (kelvin) and its gains (R, Gr, Gb, B;
// 256 = 1x), the AWB library's calibration coefficients and step table, and
// the colour matrices by falling colour temperature, entries past the count
// zero.
struct AwbCalibration {
    uint16_t u16RefColorTemp;
    uint16_t au16RefWbGain[4];
    int32_t as32WbCalibCoef[6];
    uint8_t au8WbStep[16];
    AwbColorMatrixTable stColorMatrixTable;
};

} // namespace sc2335

#endif // SC2335_DEFAULTS_AWB_CALIBRATION_H
