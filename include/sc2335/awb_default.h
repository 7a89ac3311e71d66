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

#include "sns_types.h"

SNS_EXTERN_C_BEGIN

/* The 16-column step table, copied whole into the record. */
typedef struct AwbWbStepTable {
    uint32_t u32Flag;     /* 1 */
    uint8_t au8Value[16]; /* never rising from one column to the next */
} AwbWbStepTable;

SNS_ASSERT_SIZE(AwbWbStepTable, 20);
SNS_ASSERT_OFFSET(AwbWbStepTable, u32Flag, 0);
SNS_ASSERT_OFFSET(AwbWbStepTable, au8Value, 4);

/*
 * One colour matrix and the colour temperature it belongs to. The nine
 * coefficients are stored row by row in sign-magnitude form: bit 15 is the
 * sign (1 = negative), bits 14 to 0 the magnitude in units of 1/256.
 */
typedef struct AwbColorMatrix {
    uint16_t u16ColorTemp;
    uint16_t au16Coef[9];
} AwbColorMatrix;

SNS_ASSERT_SIZE(AwbColorMatrix, 20);
SNS_ASSERT_OFFSET(AwbColorMatrix, u16ColorTemp, 0);
SNS_ASSERT_OFFSET(AwbColorMatrix, au16Coef, 2);

/* Number of matrix entries; the first u16Count of them are valid. */
#define AWB_COLOR_MATRIX_NUM 7

/* The colour matrices, in order of falling colour temperature. */
typedef struct AwbColorMatrixTable {
    uint16_t u16Count;
    AwbColorMatrix astMatrix[AWB_COLOR_MATRIX_NUM];
} AwbColorMatrixTable;

SNS_ASSERT_SIZE(AwbColorMatrixTable, 142);
SNS_ASSERT_OFFSET(AwbColorMatrixTable, u16Count, 0);
SNS_ASSERT_OFFSET(AwbColorMatrixTable, astMatrix, 2);

/* The AWB library's defaults record, 232 bytes. */
typedef struct AwbSnsDefault {
    uint16_t u16RefColorTemp; /* colour temperature of the reference gains */
    uint16_t au16RefWbGain[4];
    uint8_t au8Reserved0[2];
    int32_t as32WbCalibCoef[6];
    uint16_t u16Reserved1;
    uint16_t u16Reserved2;
    uint16_t u16WbCalibGain1; /* the pipe's, from the initial attributes */
    uint16_t u16WbCalibGain2; /* the pipe's, from the initial attributes */
    AwbWbStepTable stWbStepTable;
    AwbColorMatrixTable stColorMatrixTable;
    uint16_t au16InitWbGain[3]; /* the pipe's, from the initial attributes */
    uint8_t au8Reserved3[20];
} AwbSnsDefault;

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
