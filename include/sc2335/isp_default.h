/* SPDX-License-Identifier: MIT */
/* The ISP library's image-quality defaults and black-level records. */
/*
 * The ISP library's image-quality defaults as the plug-in fills them: the
 * default record (table addresses, the coefficients per sensitivity, the
 * sensor's identity and image mode, scalar settings) and the black-level
 * record. Both belong to the ISP library; the plug-in writes into them
 * during the callback and keeps no reference.
 */
#ifndef SC2335_ISP_DEFAULT_H
#define SC2335_ISP_DEFAULT_H

/* The typedef names of the records: sns_platform.h. */
#include "sns_platform.h"

/**
 * @file isp_default.h
 * @brief The ISP library's default record and black-level record, filled
 *        by cmos_get_isp_default and cmos_get_isp_black_level.
 */

SNS_EXTERN_C_BEGIN

/** Number of table slots in the default record. */
#define ISP_TABLE_SLOT_NUM 17

/** Rows of the sensitivity table; the first u32Count of them are valid. */
#define ISP_ISO_COEF_ROW_NUM 50

/** One sensitivity and its two noise coefficients. */
typedef struct IspIsoCoefRow {
    float f32Iso;   /**< Sensitivity: 100, 200, 400, 800, 1600. */
    float f32CoefA; /**< First coefficient, growing with the sensitivity. */
    float f32CoefB; /**< Second coefficient, growing with the sensitivity. */
} IspIsoCoefRow;

SNS_ASSERT_SIZE(IspIsoCoefRow, 12);
SNS_ASSERT_OFFSET(IspIsoCoefRow, f32Iso, 0);
SNS_ASSERT_OFFSET(IspIsoCoefRow, f32CoefA, 4);
SNS_ASSERT_OFFSET(IspIsoCoefRow, f32CoefB, 8);

/** The coefficients per sensitivity, copied whole into the default record. */
typedef struct IspIsoCoefTable {
    uint32_t u32Count;                          /**< Valid rows: 5. */
    IspIsoCoefRow astRow[ISP_ISO_COEF_ROW_NUM]; /**< The rows; those past u32Count are zero. */
} IspIsoCoefTable;

SNS_ASSERT_SIZE(IspIsoCoefTable, 604);
SNS_ASSERT_OFFSET(IspIsoCoefTable, u32Count, 0);
SNS_ASSERT_OFFSET(IspIsoCoefTable, astRow, 4);

/**
 * The ISP library's default record, 768 bytes on the 32-bit target. The
 * field meanings are the ISP library's; the plug-in supplies fixed values,
 * and every byte it does not name is zero.
 */
struct IspCmosDefault {
    uint8_t u8Head0;         /**< 0x7B. */
    uint8_t u8Head1;         /**< 0x6F. */
    uint8_t u8Head2;         /**< 0x00. */
    uint8_t au8Reserved0[5]; /**< 0. */
    /** Addresses of the plug-in's constant tuning tables, valid while the
     *  library is loaded; slots 12 and 13 are null. */
    const void *apTable[ISP_TABLE_SLOT_NUM];
    IspIsoCoefTable stIsoCoefTable; /**< The coefficients per sensitivity (a copy). */
    uint8_t au8Reserved1[8];        /**< 0. */
    uint32_t u32SensorId;           /**< #SC2335_ID. */
    uint8_t u8ImgMode;              /**< The pipe's image mode, 0. */
    uint8_t au8Reserved2[3];        /**< 0. */
    uint32_t u32Param0;             /**< 1. */
    uint8_t u8Param1;               /**< 10. */
    uint8_t u8Param2;               /**< 0. */
    uint8_t u8Param3;               /**< 1. */
    uint8_t u8Param4;               /**< 2. */
    uint32_t u32Param5;             /**< 1. */
    uint16_t u16Param6;             /**< 2. */
    uint16_t u16Param7;             /**< 2. */
    uint32_t u32Param8;             /**< 4095. */
    uint32_t u32Param9;             /**< 1. */
    uint32_t u32Param10;            /**< 1. */
    uint32_t u32Param11;            /**< 1. */
    uint32_t u32Param12;            /**< 1. */
    uint16_t u16Param13;            /**< 2. */
    uint16_t u16Param14;            /**< 2. */
    uint8_t u8Param15;              /**< 0. */
    uint8_t u8Param16;              /**< 1. */
    uint8_t u8Param17;              /**< 1. */
    uint8_t u8Param18;              /**< 2. */
    uint16_t aau16Triple[2][3];     /**< 378, 256, 430, then 439, 256, 439. */
    uint8_t au8Reserved3[16];       /**< 0. */
};

/**
 * Offsets after the address slots move with the width of an address: the
 * layout binds on the 32-bit target, 64-bit hosts keep the natural one.
 * Used by the layout checks below only, and undefined after them.
 */
#define ISP_DFT_OFF(off32, off64) (sizeof(void *) == 4 ? (size_t)(off32) : (size_t)(off64))

SNS_ASSERT_SIZE(IspCmosDefault, ISP_DFT_OFF(768, 840));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Head0, 0);
SNS_ASSERT_OFFSET(IspCmosDefault, u8Head1, 1);
SNS_ASSERT_OFFSET(IspCmosDefault, u8Head2, 2);
SNS_ASSERT_OFFSET(IspCmosDefault, au8Reserved0, 3);
SNS_ASSERT_OFFSET(IspCmosDefault, apTable, 8);
SNS_ASSERT_OFFSET(IspCmosDefault, stIsoCoefTable, ISP_DFT_OFF(76, 144));
SNS_ASSERT_OFFSET(IspCmosDefault, au8Reserved1, ISP_DFT_OFF(680, 748));
SNS_ASSERT_OFFSET(IspCmosDefault, u32SensorId, ISP_DFT_OFF(688, 756));
SNS_ASSERT_OFFSET(IspCmosDefault, u8ImgMode, ISP_DFT_OFF(692, 760));
SNS_ASSERT_OFFSET(IspCmosDefault, au8Reserved2, ISP_DFT_OFF(693, 761));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param0, ISP_DFT_OFF(696, 764));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param1, ISP_DFT_OFF(700, 768));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param2, ISP_DFT_OFF(701, 769));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param3, ISP_DFT_OFF(702, 770));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param4, ISP_DFT_OFF(703, 771));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param5, ISP_DFT_OFF(704, 772));
SNS_ASSERT_OFFSET(IspCmosDefault, u16Param6, ISP_DFT_OFF(708, 776));
SNS_ASSERT_OFFSET(IspCmosDefault, u16Param7, ISP_DFT_OFF(710, 778));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param8, ISP_DFT_OFF(712, 780));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param9, ISP_DFT_OFF(716, 784));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param10, ISP_DFT_OFF(720, 788));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param11, ISP_DFT_OFF(724, 792));
SNS_ASSERT_OFFSET(IspCmosDefault, u32Param12, ISP_DFT_OFF(728, 796));
SNS_ASSERT_OFFSET(IspCmosDefault, u16Param13, ISP_DFT_OFF(732, 800));
SNS_ASSERT_OFFSET(IspCmosDefault, u16Param14, ISP_DFT_OFF(734, 802));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param15, ISP_DFT_OFF(736, 804));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param16, ISP_DFT_OFF(737, 805));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param17, ISP_DFT_OFF(738, 806));
SNS_ASSERT_OFFSET(IspCmosDefault, u8Param18, ISP_DFT_OFF(739, 807));
SNS_ASSERT_OFFSET(IspCmosDefault, aau16Triple, ISP_DFT_OFF(740, 808));
SNS_ASSERT_OFFSET(IspCmosDefault, au8Reserved3, ISP_DFT_OFF(752, 820));

#undef ISP_DFT_OFF

/** Number of black-level channels. */
#define ISP_BLACK_LEVEL_NUM 4

/**
 * The start of the ISP library's black-level record: the 12 bytes the
 * plug-in writes. The ISP library's record continues beyond them; the rest
 * is the ISP library's own and the plug-in never touches it.
 */
struct IspBlackLevel {
    uint32_t u32Param; /**< 0. */
    /** Black level per channel, the same 260 in all four, so the channel
     *  order does not matter; on the ISP library's pixel scale. */
    uint16_t au16BlackLevel[ISP_BLACK_LEVEL_NUM];
};

SNS_ASSERT_SIZE(IspBlackLevel, 12);
SNS_ASSERT_OFFSET(IspBlackLevel, u32Param, 0);
SNS_ASSERT_OFFSET(IspBlackLevel, au16BlackLevel, 4);

SNS_EXTERN_C_END

#endif /* SC2335_ISP_DEFAULT_H */
