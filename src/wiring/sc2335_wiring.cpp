// SPDX-License-Identifier: MIT
// The plug-in's wiring: the sensor object and the ISP, AE and AWB callback tables, slot by slot.
//
// Every table is one constant object, filled in at link time (no code runs
// at load), with each slot named by the field it fills. The names are in the
// fields' order: a slot filled out of place, such as two of the same type
// swapped, does not compile. The wiring depends
// on the subsystems and on core; none of them depends on it, except that
// registration (core) hands these tables over.
#include "core/sns_core.h"
#include "defaults/defaults.h"
#include "exposure/exposure.h"
#include "modes/modes.h"

namespace sc2335 {

const IspSnsCallbacks g_stIspCallbacks = {
    .pfnSnsInit = sc2335_init,
    .pfnSnsExit = sc2335_exit,
    .pfnSnsGlobalInit = sensor_global_init,
    .pfnSetImageMode = cmos_set_image_mode,
    .pfnSetWdrMode = cmos_set_wdr_mode,
    .pfnGetIspDefault = cmos_get_isp_default,
    .pfnGetIspBlackLevel = cmos_get_isp_black_level,
    .pfnGetSnsRegsInfo = cmos_get_sns_regs_info,
    .pfnSetPixelDetect = cmos_set_pixel_detect,
};

const AeSnsCallbacks g_stAeCallbacks = {
    .pfnGetAeDefault = cmos_get_ae_default,
    .pfnFpsSet = cmos_fps_set,
    .pfnSlowFramerateSet = cmos_slow_framerate_set,
    .pfnInttimeUpdate = cmos_inttime_update,
    .pfnGainsUpdate = cmos_gains_update,
    .pfnAgainCalcTable = cmos_again_calc_table,
    .pfnDgainCalcTable = cmos_dgain_calc_table,
    .pfnAeNop = cmos_ae_nop,
    .pfnFswdrAttrSet = cmos_ae_fswdr_attr_set,
};

const AwbSnsCallbacks g_stAwbCallbacks = {
    .pfnGetAwbDefault = cmos_get_awb_default,
    .pfnReserved = nullptr,
};

} // namespace sc2335

extern "C" const SnsObj stSnsSC2335Obj = {
    .pfnRegisterCallback = sc2335::sensor_register_callback,
    .pfnUnRegisterCallback = sc2335::sensor_unregister_callback,
    .pfnSetBusInfo = sc2335::sensor_set_bus_info,
    .pfnStandby = sc2335_standby,
    .pfnRestart = sc2335_restart,
    .pfnReserved = nullptr,
    .pfnWriteReg = sc2335_write_register,
    .pfnReadReg = sc2335_read_register,
    .pfnSetInit = sc2335::sensor_set_init,
};
