// SPDX-License-Identifier: MIT
// Which tuning a loaded plug-in was built from, told by its tables' contents.
#ifndef SC2335_SIM_TUNING_ID_H
#define SC2335_SIM_TUNING_ID_H

#include <string>

#include "defaults/awb_calibration.h"
#include "defaults/isp_tables.h"
#include "sc2335/awb_default.h"
#include "sc2335/isp_default.h"
#include "tuning_note.h"

namespace sim {

// The tuned arrays and the AWB calibration of one tuning file as a plug-in
// built from it holds them, with the file's name and SHA-256. The build records two: the committed
// default tuning and the one this build's plug-in was made from.
struct TuningRef {
    const char *name;
    const char *sha256;
    decltype(sc2335::IspTable0::au16Curve) t0;
    decltype(sc2335::IspTable2::au32Curve) t2;
    decltype(sc2335::IspTable3::au16Curve) t3;
    decltype(sc2335::IspTable4::aau16Table1) t4First;
    decltype(sc2335::IspTable4::aau16Table2) t4Second;
    decltype(sc2335::IspTable7::aaau16Grid) t7;
    decltype(sc2335::IspTable11::au16Curve) t11;
    sc2335::AwbCalibration awb;
    decltype(IspBlackLevel::au16BlackLevel) black;
};
extern const TuningRef kDefaultTuning;
extern const TuningRef kBuiltTuning;

// The recorded tuning whose arrays the ISP record's tables, whose AWB
// calibration the AWB record and whose black level the black-level record
// hold byte for byte; else the tuning the plug-in's file names in its note
// (the library holding the tables); "unknown" for a plug-in built from any
// other file without one. The plug-in exports no name for this, so its
// contents come first.
TuningId identify_tuning(const IspCmosDefault &isp, const AwbSnsDefault &awb, const IspBlackLevel &black);

} // namespace sim

#endif // SC2335_SIM_TUNING_ID_H
