/* SPDX-License-Identifier: MIT */
/* The AWB library's defaults record. */
/*
 * The AWB library's defaults record as the plug-in fills it: the sensor's
 * white-balance calibration (reference colour temperature and gains,
 * calibration coefficients, a 16-column step table, the colour matrices per
 * colour temperature) and the pipe's initial gains. The record belongs to
 * the AWB library; the plug-in writes all of it during the callback.
 */
#ifndef SC2335_AWB_DEFAULT_H
#define SC2335_AWB_DEFAULT_H

/* The typedef names of the records: sns_platform.h. */
#include "sns_platform.h"

/**
 * @file awb_default.h
 * @brief The AWB library's defaults record, filled by cmos_get_awb_default.
 */

SNS_EXTERN_C_BEGIN

/** The 16-column step table, copied whole into the record. */
typedef struct AwbWbStepTable {
    uint32_t u32Flag;     /**< 1. */
    uint8_t au8Value[16]; /**< 128 falling to 56, never rising from one column to the next. */
} AwbWbStepTable;

SNS_ASSERT_SIZE(AwbWbStepTable, 20);
SNS_ASSERT_OFFSET(AwbWbStepTable, u32Flag, 0);
SNS_ASSERT_OFFSET(AwbWbStepTable, au8Value, 4);

/**
 * One colour matrix and the colour temperature it belongs to. The nine
 * coefficients are stored row by row in sign-magnitude form: bit 15 is the
 * sign (1 = negative), bits 14 to 0 the magnitude in units of 1/256
 * (256 = 1.0); each row of a valid matrix sums to 256.
 */
typedef struct AwbColorMatrix {
    uint16_t u16ColorTemp; /**< Colour temperature in kelvin; 0 in an unused entry. */
    uint16_t au16Coef[9];  /**< The 3 x 3 matrix, row by row, sign-magnitude, 1/256. */
} AwbColorMatrix;

SNS_ASSERT_SIZE(AwbColorMatrix, 20);
SNS_ASSERT_OFFSET(AwbColorMatrix, u16ColorTemp, 0);
SNS_ASSERT_OFFSET(AwbColorMatrix, au16Coef, 2);

/** Number of matrix entries; the first u16Count of them are valid. */
#define AWB_COLOR_MATRIX_NUM 7

/** The colour matrices, in order of falling colour temperature. */
typedef struct AwbColorMatrixTable {
    uint16_t u16Count;                              /**< Valid entries: 4 (7783, 5232, 3213, 2570 K). */
    AwbColorMatrix astMatrix[AWB_COLOR_MATRIX_NUM]; /**< The entries; those past u16Count are zero. */
} AwbColorMatrixTable;

SNS_ASSERT_SIZE(AwbColorMatrixTable, 142);
SNS_ASSERT_OFFSET(AwbColorMatrixTable, u16Count, 0);
SNS_ASSERT_OFFSET(AwbColorMatrixTable, astMatrix, 2);

/**
 * The AWB library's defaults record, 232 bytes; the plug-in clears it and
 * writes all of it. How each value is used (which channel a gain applies to,
 * the scale of the gains) is the AWB library's business; the plug-in passes
 * the values below.
 */
struct AwbSnsDefault {
    uint16_t u16RefColorTemp;     /**< Colour temperature of the reference gains: 5232 K. */
    uint16_t au16RefWbGain[4];    /**< Reference white-balance gains: 441, 256, 256, 404. */
    uint8_t au8Reserved0[2];      /**< 0. */
    int32_t as32WbCalibCoef[6];   /**< Calibration coefficients: 145, -67, -177, 233167, 128, -187295. */
    uint16_t u16Reserved1;        /**< 0. */
    uint16_t u16Reserved2;        /**< 0. */
    uint16_t u16WbCalibGain1;     /**< The pipe's, from the initial attributes (0 without). */
    uint16_t u16WbCalibGain2;     /**< The pipe's, from the initial attributes (0 without). */
    AwbWbStepTable stWbStepTable; /**< The 16-column step table. */
    AwbColorMatrixTable stColorMatrixTable; /**< The colour matrices per colour temperature. */
    /** The pipe's initial gains, from the initial attributes in the same
     *  order (0 without). */
    uint16_t au16InitWbGain[3];
    uint8_t au8Reserved3[20]; /**< 0. */
};

SNS_ASSERT_SIZE(AwbSnsDefault, 232);
SNS_ASSERT_OFFSET(AwbSnsDefault, u16RefColorTemp, 0);
SNS_ASSERT_OFFSET(AwbSnsDefault, au16RefWbGain, 2);
SNS_ASSERT_OFFSET(AwbSnsDefault, au8Reserved0, 10);
SNS_ASSERT_OFFSET(AwbSnsDefault, as32WbCalibCoef, 12);
SNS_ASSERT_OFFSET(AwbSnsDefault, u16Reserved1, 36);
SNS_ASSERT_OFFSET(AwbSnsDefault, u16Reserved2, 38);
SNS_ASSERT_OFFSET(AwbSnsDefault, u16WbCalibGain1, 40);
SNS_ASSERT_OFFSET(AwbSnsDefault, u16WbCalibGain2, 42);
SNS_ASSERT_OFFSET(AwbSnsDefault, stWbStepTable, 44);
SNS_ASSERT_OFFSET(AwbSnsDefault, stColorMatrixTable, 64);
SNS_ASSERT_OFFSET(AwbSnsDefault, au16InitWbGain, 206);
SNS_ASSERT_OFFSET(AwbSnsDefault, au8Reserved3, 212);

SNS_EXTERN_C_END

#endif /* SC2335_AWB_DEFAULT_H */
