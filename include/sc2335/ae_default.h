/* SPDX-License-Identifier: MIT */
/* The AE library's record of sensor defaults. */
/*
 * The AE library's record of sensor defaults. The AE library owns it and
 * passes its address to the plug-in, which fills in the frame-length and
 * integration-time limits, the gain ranges, the lines in 500 ms, the initial
 * exposure and a set of constants that only the AE library interprets; the
 * frame-rate callbacks later update its frame-rate and frame-length fields.
 *
 * The plug-in writes only the named fields below. The reserved bytes, and
 * everything of the record the AE library keeps beyond 3568 bytes, stay as
 * the AE library put them. Offsets are bytes, multi-byte fields are in native
 * byte order.
 */
#ifndef SC2335_AE_DEFAULT_H
#define SC2335_AE_DEFAULT_H

#include "sns_platform.h"

/**
 * @file ae_default.h
 * @brief The AE library's record of sensor defaults, filled by
 *        cmos_get_ae_default and updated by the frame-rate callbacks.
 */

SNS_EXTERN_C_BEGIN

/**
 * A range the AE library works within: seven 32-bit words. Integration
 * time in AE lines: 3 to the standard frame length - 10 (second bounds 3 and
 * 65535). Gains linear, 1024 = 1x: 1024 to 16256 (both bounds).
 */
typedef struct AeRangeAttr {
    uint32_t u32Max;    /**< Upper bound. */
    uint32_t u32Min;    /**< Lower bound. */
    uint32_t u32AltMax; /**< Second upper bound. */
    uint32_t u32AltMin; /**< Second lower bound. */
    uint32_t u32Kind;   /**< 1 for the integration time, 2 for a gain; the AE library's. */
    float f32Factor;    /**< 1.0. */
    uint32_t u32Extra;  /**< 0 for the integration time; not written for the gains. */
} AeRangeAttr;

SNS_ASSERT_SIZE(AeRangeAttr, 28);
SNS_ASSERT_OFFSET(AeRangeAttr, u32Max, 0);
SNS_ASSERT_OFFSET(AeRangeAttr, u32Min, 4);
SNS_ASSERT_OFFSET(AeRangeAttr, u32AltMax, 8);
SNS_ASSERT_OFFSET(AeRangeAttr, u32AltMin, 12);
SNS_ASSERT_OFFSET(AeRangeAttr, u32Kind, 16);
SNS_ASSERT_OFFSET(AeRangeAttr, f32Factor, 20);
SNS_ASSERT_OFFSET(AeRangeAttr, u32Extra, 24);

/** Number of bytes of the AE library's constant block that the plug-in clears. */
#define AE_LIB_ZERO_BLOCK_BYTES 268

/**
 * The AE library's defaults record, at least 3568 bytes; the AE library owns
 * it and passes its address to cmos_get_ae_default, cmos_fps_set and
 * cmos_slow_framerate_set. Frame lengths and integration times are in AE
 * lines (67500 per second). Bytes not named here keep what the AE library
 * put there.
 */
struct AeSnsDefault {
    uint8_t au8LibParam[5];  /**< 0: constants for the AE library: 13, 40, 96, 128, 64. */
    uint8_t au8Reserved0[3]; /**< The AE library's, not written. */
    /** 8: AE lines in 500 ms: the initial attribute, else 15 x the standard
     *  frame length (33750 at 30 fps). */
    uint32_t u32LinesPer500ms;
    uint32_t u32LibParam12;  /**< 12: constant for the AE library, 12800. */
    float f32Fps;            /**< 16: current frame rate in fps, written by cmos_fps_set only. */
    uint8_t au8Reserved1[4]; /**< The AE library's, not written. */
    /** 24: initial exposure: the initial attribute, else 148859. */
    uint32_t u32InitExposure;
    uint8_t au8Reserved2[8]; /**< The AE library's, not written. */
    uint32_t u32FrameLenStd; /**< 36: frame length at the frame rate, AE lines (2250 at 30 fps). */
    uint32_t u32FrameLenMax; /**< 40: longest frame, 65534 AE lines. */
    /** 44: current frame length, AE lines; written by cmos_fps_set and
     *  cmos_slow_framerate_set only. */
    uint32_t u32FrameLen;
    AeRangeAttr stIntTimeRange;  /**< 48: integration time, AE lines; u32Max = frame length - 10. */
    AeRangeAttr stAgainRange;    /**< 76: analogue gain, 1024 = 1x: 1024 to 16256. */
    AeRangeAttr stDgainRange;    /**< 104: digital gain, 1024 = 1x: 1024 to 16256. */
    uint32_t au32LibParam132[3]; /**< 132: constants for the AE library: 512, 256, 8. */
    uint8_t au8Reserved3[12];    /**< The AE library's, not written. */
    uint8_t au8LibZero156[AE_LIB_ZERO_BLOCK_BYTES]; /**< 156: cleared for the AE library. */
    uint8_t au8Reserved4[3132];                     /**< The AE library's, not written. */
    uint32_t au32LibParam3556[3];                   /**< 3556: constants for the AE library: 10, 0, 0. */
};

SNS_ASSERT_SIZE(AeSnsDefault, 3568);
SNS_ASSERT_OFFSET(AeSnsDefault, au8LibParam, 0);
SNS_ASSERT_OFFSET(AeSnsDefault, au8Reserved0, 5);
SNS_ASSERT_OFFSET(AeSnsDefault, u32LinesPer500ms, 8);
SNS_ASSERT_OFFSET(AeSnsDefault, u32LibParam12, 12);
SNS_ASSERT_OFFSET(AeSnsDefault, f32Fps, 16);
SNS_ASSERT_OFFSET(AeSnsDefault, au8Reserved1, 20);
SNS_ASSERT_OFFSET(AeSnsDefault, u32InitExposure, 24);
SNS_ASSERT_OFFSET(AeSnsDefault, au8Reserved2, 28);
SNS_ASSERT_OFFSET(AeSnsDefault, u32FrameLenStd, 36);
SNS_ASSERT_OFFSET(AeSnsDefault, u32FrameLenMax, 40);
SNS_ASSERT_OFFSET(AeSnsDefault, u32FrameLen, 44);
SNS_ASSERT_OFFSET(AeSnsDefault, stIntTimeRange, 48);
SNS_ASSERT_OFFSET(AeSnsDefault, stAgainRange, 76);
SNS_ASSERT_OFFSET(AeSnsDefault, stDgainRange, 104);
SNS_ASSERT_OFFSET(AeSnsDefault, au32LibParam132, 132);
SNS_ASSERT_OFFSET(AeSnsDefault, au8Reserved3, 144);
SNS_ASSERT_OFFSET(AeSnsDefault, au8LibZero156, 156);
SNS_ASSERT_OFFSET(AeSnsDefault, au8Reserved4, 424);
SNS_ASSERT_OFFSET(AeSnsDefault, au32LibParam3556, 3556);

SNS_EXTERN_C_END

#endif /* SC2335_AE_DEFAULT_H */
