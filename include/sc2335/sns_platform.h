/* SPDX-License-Identifier: MIT */
/* The ISP platform's records, callback tables and functions. */
/*
 * The ISP platform's side of the plug-in: the sensor identity, the library
 * descriptors, the three callback tables the platform calls, the exposure
 * information record, and the seven platform functions the plug-in calls.
 *
 * The platform functions are not linked into the plug-in: they stay undefined
 * and are resolved from the host process when the application loads it.
 */
#ifndef SC2335_SNS_PLATFORM_H
#define SC2335_SNS_PLATFORM_H

#include "sns_regs.h"

/**
 * @file sns_platform.h
 * @brief The ISP platform's side: sensor identity, library descriptors, the
 *        three callback tables the platform calls, the exposure information
 *        and the seven platform functions the plug-in calls.
 *
 * The seven QZ_API_ functions are not linked into the plug-in: they stay
 * undefined in libsc2335.so and are resolved from the host process when the
 * application loads it. A program that loads the plug-in therefore defines
 * them (or links the platform libraries that do) and exports them from its
 * executable: link with -rdynamic, or set ENABLE_EXPORTS on the CMake target.
 * Without that, dlopen fails with `undefined symbol: QZ_API_...`.
 *
 * Every callback takes the pipe (0 to 3) first and runs to completion on the
 * caller's thread; nothing is locked, so calls for one pipe must not overlap,
 * and gain updates (AeSnsCallbacks::pfnGainsUpdate) must not overlap at all.
 */

/** Symbols resolved across the library boundary keep default visibility. */
#define SNS_API __attribute__((visibility("default")))

SNS_EXTERN_C_BEGIN

/* Records the callbacks fill; each is declared in its own header. */
/** The platform's image-mode request: sns_image_mode.h. */
typedef struct SnsImageMode SnsImageMode;
/** The AE library's defaults record: ae_default.h. */
typedef struct AeSnsDefault AeSnsDefault;
/** The AWB library's defaults record: awb_default.h. */
typedef struct AwbSnsDefault AwbSnsDefault;
/** The ISP library's defaults record: isp_default.h. */
typedef struct IspCmosDefault IspCmosDefault;
/** The ISP library's black-level record: isp_default.h. */
typedef struct IspBlackLevel IspBlackLevel;

/** The sensor's identity, handed to the platform at registration and unregistration. */
typedef struct SnsIdent {
    uint32_t u32SensorId; /**< #SC2335_ID, 2335. */
} SnsIdent;

SNS_ASSERT_SIZE(SnsIdent, 4);
SNS_ASSERT_OFFSET(SnsIdent, u32SensorId, 0);

/**
 * The application's descriptor of an AE or AWB library instance. Its content
 * belongs to the application and the platform; the plug-in only tests the
 * address for null and passes it on.
 */
typedef struct LibDesc {
    int32_t s32Id;      /**< The library instance's ID, the platform's business. */
    char acLibName[20]; /**< The library's name, the platform's business. */
} LibDesc;

/**
 * The platform's exposure information, 5476 bytes, filled by
 * QZ_API_ISP_QueryExposureInfo at every gain update; the plug-in reads
 * u32ExpLevel only.
 */
typedef struct IspExpInfo {
    uint8_t au8Reserved0[4160]; /**< The platform's, not read. */
    /** The exposure level the platform reports. The gain update compares it
     *  with 3200 and 2400 to choose the compensation registers. */
    uint32_t u32ExpLevel;
    uint8_t au8Reserved1[1312]; /**< The platform's, not read. */
} IspExpInfo;

SNS_ASSERT_SIZE(IspExpInfo, 5476);
SNS_ASSERT_OFFSET(IspExpInfo, u32ExpLevel, 4160);

/**
 * ISP library callbacks, nine slots in this order. Handed to
 * QZ_API_ISP_SensorRegCallBack at registration; the ISP library decides
 * when to call each.
 */
typedef struct IspSnsCallbacks {
    /** sc2335_init: brings the sensor up. Opens /dev/i2c-N (N the bus stored
     *  before), writes the 118-write start-up table (linear 1080p30, two MIPI
     *  lanes) with waits of 5 and 10 ms, prints the three-line banner, waits
     *  10 ms, replays the current register update list straight to the sensor
     *  and marks the pipe started. Blocks about 25 ms plus up to 135 register
     *  writes. I2C failures are reported by the I2C functions and never stop
     *  the sequence. Call only for a registered pipe. */
    void (*pfnSnsInit)(int32_t pipe);
    /** sc2335_exit: closes the pipe's I2C device. Returns 0 (closed) or -1
     *  (it was not open; no report). The context is unchanged. */
    int32_t (*pfnSnsExit)(int32_t pipe);
    /** sensor_global_init: puts the context into its defaults: frame length
     *  2250 AE lines (30 fps), image and WDR mode 0, not started, the list's
     *  data at its defaults (integration time 2240 lines, gains 1x) and the
     *  list to be rebuilt at the next hand-over. No context: reports
     *  "Null Pointer!" and changes nothing. */
    void (*pfnSnsGlobalInit)(int32_t pipe);
    /** cmos_set_image_mode: accepts the one mode, linear, at most 1920 x 1080
     *  at at most 30 fps. At 30 fps or below it sets the standard frame of
     *  2250 lines; above 30 fps nothing is tested. Every call makes the next
     *  hand-over a full one. Returns 0 (mode set), -1 (width above 1920,
     *  height above 1080, or WDR mode not linear: reports
     *  "Not support! Width:%d, Height:%d, Fps:%f, WDRMode:%d"), -2 (the
     *  sensor has been started in this mode already: nothing to switch) or
     *  #SNS_ERR_NULL_PTR (null request or no context: "Null Pointer!"). */
    int32_t (*pfnSetImageMode)(int32_t pipe, const SnsImageMode *pstMode);
    /** cmos_set_wdr_mode: accepts 0, linear: prints "linear mode" on standard
     *  output and returns 0. Any other mode: reports "NOT support this mode!"
     *  and returns -1. Either way the next hand-over is a full one. No
     *  context: #SNS_ERR_NULL_PTR. */
    int32_t (*pfnSetWdrMode)(int32_t pipe, uint32_t enMode);
    /** cmos_get_isp_default: fills the ISP library's IspCmosDefault (clears
     *  it, then the tuning-table addresses, the sensitivity coefficients, the
     *  sensor ID and the pipe's image mode). Returns 0, or #SNS_ERR_NULL_PTR
     *  for a null record or no context, with the record untouched. */
    int32_t (*pfnGetIspDefault)(int32_t pipe, IspCmosDefault *pstIspDft);
    /** cmos_get_isp_black_level: writes the first 12 bytes of the ISP
     *  library's IspBlackLevel: 0, then 260 for each of the four channels.
     *  Returns 0, or #SNS_ERR_NULL_PTR for a null record or no context. */
    int32_t (*pfnGetIspBlackLevel)(int32_t pipe, IspBlackLevel *pstBlackLevel);
    /** cmos_get_sns_regs_info: the hand-over of the register update list,
     *  once per frame. Reads bIncremental of the platform's record: nonzero
     *  (and the list built) flags only the entries whose data changed since
     *  the last hand-over, plus both 0x3812 entries when 0x363c, 0x5787 or
     *  0x5799 changed (then printing "R5787 = 0x%x, R5799 = 0x%x" on standard
     *  output); otherwise every entry is flagged. Overwrites the whole record
     *  with the list. The platform writes the flagged entries, each after its
     *  delay in frames. Returns 0, or #SNS_ERR_NULL_PTR for a null record or
     *  no context, with nothing changed. */
    int32_t (*pfnGetSnsRegsInfo)(int32_t pipe, SnsRegsInfo *pstRegsInfo);
    /** cmos_set_pixel_detect: nonzero starts defect-pixel detection: writes a
     *  fixed long exposure straight to the sensor over I2C (frame of 13500
     *  lines, integration time 13490 lines, both gains 1x). 0 ends it: writes
     *  the standard frame length back and makes the next hand-over a full
     *  one. Does nothing outside image mode 0. No context: "Null Pointer!". */
    void (*pfnSetPixelDetect)(int32_t pipe, SnsBool bEnable);
} IspSnsCallbacks;

/**
 * AE library callbacks, nine slots in this order. Handed to
 * QZ_API_AE_SensorRegCallBack at registration. Frame lengths and
 * integration times are in AE lines (67500 per second: 2250 per frame at
 * 30 fps); gains are linear, 1024 = 1x. None of these writes to the sensor:
 * they store register values in the pipe's register update list, which the
 * platform fetches with IspSnsCallbacks::pfnGetSnsRegsInfo.
 */
typedef struct AeSnsCallbacks {
    /** cmos_get_ae_default: fills the AE library's AeSnsDefault: frame and
     *  integration-time limits, gain ranges (1024 to 16256), lines in 500 ms
     *  and the initial exposure (the initial attributes, or built-in values).
     *  Returns 0, or #SNS_ERR_NULL_PTR for a null record or no context, with
     *  the record untouched. */
    int32_t (*pfnGetAeDefault)(int32_t pipe, AeSnsDefault *pstAeDft);
    /** cmos_fps_set: sets the frame rate, 1.5 to 30.0 fps: frame-length
     *  register R = 33750 / fps (truncated), frame 2R lines; updates the AE
     *  record's f32Fps, u32FrameLenStd, u32FrameLen and the integration-time
     *  limit (frame - 10 lines). A rate outside the range (or not a number)
     *  reports "Not support Fps: %f" and changes nothing. A null record or
     *  no context reports "Null Pointer!". */
    void (*pfnFpsSet)(int32_t pipe, float f32Fps, AeSnsDefault *pstAeDft);
    /** cmos_slow_framerate_set: sets a frame length asked for directly, in AE
     *  lines: frame 2 x ((lines + 10) / 2), at most 27000 lines; updates the
     *  AE record's u32FrameLen and the integration-time limit (frame - 10).
     *  The standard frame length and frame rate stay. A null record or no
     *  context reports "Null Pointer!". */
    void (*pfnSlowFramerateSet)(int32_t pipe, uint32_t u32WantedLines, AeSnsDefault *pstAeDft);
    /** cmos_inttime_update: the frame's integration time in AE lines, limited
     *  to 65524; stored as 16 x lines in registers 0x3e00 to 0x3e02. Not
     *  compared with the frame length: keeping it within the AE limits is the
     *  AE library's task. No context: "Null Pointer!". */
    void (*pfnInttimeUpdate)(int32_t pipe, uint32_t u32IntTime);
    /** cmos_gains_update: the frame's analogue and digital gain codes, as the
     *  two calc-table callbacks returned them (bits 0 to 15). Stores them in
     *  0x3e08/0x3e09 and 0x3e06/0x3e07 and sets the compensation registers
     *  (0x363c, 0x5787 to 0x5799, both 0x3812) from the analogue gain, the
     *  sensor's register 0x3040 (read once per process), the sensor's
     *  0x3974/0x3975 (read at every call from the fourth of the process on)
     *  and the platform's exposure level (QZ_API_ISP_QueryExposureInfo). No
     *  context: "Null Pointer!". Must not overlap with a gain update of any
     *  pipe. */
    void (*pfnGainsUpdate)(int32_t pipe, uint32_t u32Again, uint32_t u32Dgain);
    /** cmos_again_calc_table: snaps a wanted analogue gain to the sensor's
     *  steps. In: *pu32GainLin, the wanted linear gain. Out: *pu32GainLin,
     *  the gain applied (the largest step at or below the wanted one, 1024 to
     *  16256; anything below 1024 gives 1024), and *pu32GainCode, its
     *  register code (0x0340 to 0x1F7F). Needs no context. A null address
     *  reports "Null Pointer!" and writes nothing. */
    void (*pfnAgainCalcTable)(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
    /** cmos_dgain_calc_table: the same for the digital gain, codes 0x0080 to
     *  0x07FE. */
    void (*pfnDgainCalcTable)(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
    /** cmos_ae_nop: does nothing. */
    void (*pfnAeNop)(int32_t pipe, void *pvArg);
    /** cmos_ae_fswdr_attr_set: does nothing; a null address reports
     *  "Null Pointer!". */
    void (*pfnFswdrAttrSet)(int32_t pipe, const void *pvAttr);
} AeSnsCallbacks;

/** AWB library callbacks, handed to QZ_API_AWB_SensorRegCallBack at registration. */
typedef struct AwbSnsCallbacks {
    /** cmos_get_awb_default: fills the AWB library's AwbSnsDefault (all 232
     *  bytes): the white-balance calibration and the pipe's initial gains.
     *  Returns 0, or #SNS_ERR_NULL_PTR for a null record or no context, with
     *  the record untouched. */
    int32_t (*pfnGetAwbDefault)(int32_t pipe, AwbSnsDefault *pstAwbDft);
    int32_t (*pfnReserved)(int32_t pipe, void *pvArg); /**< Always null. */
} AwbSnsCallbacks;

SNS_STATIC_ASSERT(sizeof(IspSnsCallbacks) == 9 * sizeof(void (*)(void)), "ISP table has nine slots");
SNS_STATIC_ASSERT(sizeof(AeSnsCallbacks) == 9 * sizeof(void (*)(void)), "AE table has nine slots");
SNS_STATIC_ASSERT(sizeof(AwbSnsCallbacks) == 2 * sizeof(void (*)(void)), "AWB table has two slots");
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnSnsInit, 0 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnSnsExit, 1 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnSnsGlobalInit, 2 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnSetImageMode, 3 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnSetWdrMode, 4 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnGetIspDefault, 5 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnGetIspBlackLevel, 6 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnGetSnsRegsInfo, 7 * sizeof(void *));
SNS_ASSERT_OFFSET(IspSnsCallbacks, pfnSetPixelDetect, 8 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnGetAeDefault, 0 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnFpsSet, 1 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnSlowFramerateSet, 2 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnInttimeUpdate, 3 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnGainsUpdate, 4 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnAgainCalcTable, 5 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnDgainCalcTable, 6 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnAeNop, 7 * sizeof(void *));
SNS_ASSERT_OFFSET(AeSnsCallbacks, pfnFswdrAttrSet, 8 * sizeof(void *));
SNS_ASSERT_OFFSET(AwbSnsCallbacks, pfnGetAwbDefault, 0);
SNS_ASSERT_OFFSET(AwbSnsCallbacks, pfnReserved, sizeof(void *));

/* The platform functions the plug-in calls. Each returns 0 on success. */

/**
 * Registers the ISP callbacks; called 1st by SnsObj::pfnRegisterCallback.
 * The ID record and the table live only for the call: the platform copies
 * what it keeps.
 * @param pipe         the pipe, 0 to 3
 * @param pstSnsId     the sensor's identity, #SC2335_ID
 * @param pstCallbacks the ISP callback table
 * @return 0 when registered; any other status stops the registration and is
 *         passed back to the application.
 */
SNS_API int32_t QZ_API_ISP_SensorRegCallBack(int32_t pipe, SnsIdent *pstSnsId, IspSnsCallbacks *pstCallbacks);
/**
 * Registers the AE callbacks; called 2nd, after the ISP registration succeeded.
 * @param pipe         the pipe, 0 to 3
 * @param pstAeLib     the application's AE library descriptor, passed on
 * @param pstSnsId     the sensor's identity
 * @param pstCallbacks the AE callback table (for the duration of the call)
 * @return 0 when registered; else passed back to the application.
 */
SNS_API int32_t QZ_API_AE_SensorRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent *pstSnsId,
                                            AeSnsCallbacks *pstCallbacks);
/**
 * Registers the AWB callbacks; called 3rd, after the AE registration succeeded.
 * @param pipe         the pipe, 0 to 3
 * @param pstAwbLib    the application's AWB library descriptor, passed on
 * @param pstSnsId     the sensor's identity
 * @param pstCallbacks the AWB callback table (for the duration of the call)
 * @return 0 when registered; else passed back to the application.
 */
SNS_API int32_t QZ_API_AWB_SensorRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent *pstSnsId,
                                             AwbSnsCallbacks *pstCallbacks);
/**
 * Withdraws the ISP callbacks; called 1st by SnsObj::pfnUnRegisterCallback.
 * @param pipe    the pipe, 0 to 3
 * @param stSnsId the sensor's identity, by value
 * @return 0 when withdrawn; else passed back to the application.
 */
SNS_API int32_t QZ_API_ISP_SensorUnRegCallBack(int32_t pipe, SnsIdent stSnsId);
/**
 * Withdraws the AE callbacks; called 2nd.
 * @param pipe     the pipe, 0 to 3
 * @param pstAeLib the application's AE library descriptor
 * @param stSnsId  the sensor's identity, by value
 * @return 0 when withdrawn; else passed back to the application.
 */
SNS_API int32_t QZ_API_AE_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent stSnsId);
/**
 * Withdraws the AWB callbacks; called 3rd.
 * @param pipe      the pipe, 0 to 3
 * @param pstAwbLib the application's AWB library descriptor
 * @param stSnsId   the sensor's identity, by value
 * @return 0 when withdrawn, which lets the pipe's context be freed; else
 *         passed back to the application, and the context stays.
 */
SNS_API int32_t QZ_API_AWB_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent stSnsId);
/**
 * Fills the exposure information; called once by every gain update
 * (AeSnsCallbacks::pfnGainsUpdate), before it writes anything.
 * @param pipe       the pipe, 0 to 3
 * @param pstExpInfo the plug-in's record of 5476 bytes, in its automatic storage
 * @return a status the plug-in does not examine; the level read is whatever
 *         the record holds.
 */
SNS_API int32_t QZ_API_ISP_QueryExposureInfo(int32_t pipe, IspExpInfo *pstExpInfo);

SNS_EXTERN_C_END

#endif /* SC2335_SNS_PLATFORM_H */
