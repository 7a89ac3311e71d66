/* SPDX-License-Identifier: MIT */
/* The register update list. */
/*
 * The register update list: the record through which every per-frame sensor
 * register reaches the sensor. The plug-in fills it, the platform writes the
 * flagged entries over I2C, each after its delay in frames. The record is
 * shared byte for byte with the platform.
 */
#ifndef SC2335_SNS_REGS_H
#define SC2335_SNS_REGS_H

#include "sns_types.h"

/**
 * @file sns_regs.h
 * @brief The register update list: every per-frame sensor register on its
 *        way to the sensor.
 *
 * The AE callbacks store register values as the data of the entries of the
 * pipe's current list; the platform fetches a copy with
 * IspSnsCallbacks::pfnGetSnsRegsInfo (cmos_get_sns_regs_info) and writes the
 * flagged entries over I2C, each after its delay in frames. The 17 entries,
 * in this fixed order (register: delay in frames, written by):
 * | Entry | Register | Delay | Data written by | Default |
 * |---|---|---|---|---|
 * | 0-2 | 0x3e00-0x3e02 | 0 | integration time, cmos_inttime_update | 0x00 0x8C 0x00 (2240 lines) |
 * | 3-4 | 0x3e06, 0x3e07 | 0 | digital gain code, high/low byte, cmos_gains_update | 0x00 0x80 |
 * | 5-6 | 0x3e08, 0x3e09 | 0 | analogue gain code, high/low byte, cmos_gains_update | 0x03 0x40 |
 * | 7-8 | 0x320e, 0x320f | 0 | frame length / 2, high/low byte, the frame-rate callbacks | 0x04 0x65 (2250) |
 * | 9 | 0x3812 | 1 | cmos_gains_update, always 0x00 | 0x00 |
 * | 10 | 0x363c | 1 | compensation, cmos_gains_update | 0x0E |
 * | 11-15 | 0x5787 0x5788 0x5790 0x5791 0x5799 | 1 | compensation, cmos_gains_update | 0x10 06 10 10 00 |
 * | 16 | 0x3812 | 1 | cmos_gains_update, always 0x30 | 0x30 |
 */

/** One pipe's I2C bus, passed by value to SnsObj::pfnSetBusInfo. */
typedef union SnsBusInfo {
    uint8_t u8I2cBus; /**< The N of /dev/i2c-N on which the pipe's sensor sits, 0 to 255. */
} SnsBusInfo;

SNS_ASSERT_SIZE(SnsBusInfo, 1);

/** Number of entries in the list. */
#define SNS_REG_ENTRY_NUM 17

/** One register write of the list, 24 bytes. */
typedef struct SnsI2cEntry {
    SnsBool bUpdate;       /**< 1: the platform writes this entry at this hand-over; 0: it skips it. */
    uint8_t u8DelayFrames; /**< Frames of delay before the write: 0 (entries 0 to 8) or 1 (9 to 16). */
    uint8_t u8Reserved0;   /**< Reserved, 0. */
    uint8_t u8DevAddr;     /**< 8-bit I2C device address of the sensor, 0x60 (0x30 in 7-bit form). */
    uint8_t u8Reserved1;   /**< Reserved, 0. */
    uint32_t u32RegAddr;   /**< Sensor register address, 16 bits used. */
    uint32_t u32AddrBytes; /**< Register address width in bytes, 2. */
    uint32_t u32Data;      /**< Value to write, 0 to 0xFF. */
    uint32_t u32DataBytes; /**< Data width in bytes, 1. */
} SnsI2cEntry;

SNS_ASSERT_SIZE(SnsI2cEntry, 24);
SNS_ASSERT_OFFSET(SnsI2cEntry, bUpdate, 0);
SNS_ASSERT_OFFSET(SnsI2cEntry, u8DelayFrames, 4);
SNS_ASSERT_OFFSET(SnsI2cEntry, u8Reserved0, 5);
SNS_ASSERT_OFFSET(SnsI2cEntry, u8DevAddr, 6);
SNS_ASSERT_OFFSET(SnsI2cEntry, u8Reserved1, 7);
SNS_ASSERT_OFFSET(SnsI2cEntry, u32RegAddr, 8);
SNS_ASSERT_OFFSET(SnsI2cEntry, u32AddrBytes, 12);
SNS_ASSERT_OFFSET(SnsI2cEntry, u32Data, 16);
SNS_ASSERT_OFFSET(SnsI2cEntry, u32DataBytes, 20);

/**
 * The whole list, 1056 bytes, shared byte for byte with the platform. The
 * platform passes its own record to cmos_get_sns_regs_info, which reads only
 * bIncremental and overwrites the whole record with the pipe's list.
 */
typedef struct SnsRegsInfo {
    uint32_t enBusType;                         /**< Bus type, always 0 (I2C). */
    uint32_t u32RegNum;                         /**< Number of valid entries: 17 once built, 0 before. */
    uint8_t u8DelayDepth;                       /**< Always 2. */
    SnsBusInfo unBusInfo;                       /**< The pipe's I2C bus, from g_aunSc2335BusInfo. */
    uint8_t au8Reserved0[2];                    /**< Reserved, 0. */
    SnsI2cEntry astI2cEntry[SNS_REG_ENTRY_NUM]; /**< The entries, in the order of the table above. */
    uint8_t au8Reserved1[632];                  /**< Reserved, 0; the plug-in never writes these bytes. */
    /** Set by the platform before the call: nonzero asks for the entries whose
     *  data changed since the last hand-over only (honoured once the list is
     *  built), 0 for the full list with every entry flagged. 0 in every
     *  record the plug-in hands back. */
    SnsBool bIncremental;
} SnsRegsInfo;

SNS_ASSERT_SIZE(SnsRegsInfo, 1056);
SNS_ASSERT_OFFSET(SnsRegsInfo, enBusType, 0);
SNS_ASSERT_OFFSET(SnsRegsInfo, u32RegNum, 4);
SNS_ASSERT_OFFSET(SnsRegsInfo, u8DelayDepth, 8);
SNS_ASSERT_OFFSET(SnsRegsInfo, unBusInfo, 9);
SNS_ASSERT_OFFSET(SnsRegsInfo, au8Reserved0, 10);
SNS_ASSERT_OFFSET(SnsRegsInfo, astI2cEntry, 12);
SNS_ASSERT_OFFSET(SnsRegsInfo, au8Reserved1, 420);
SNS_ASSERT_OFFSET(SnsRegsInfo, bIncremental, 1052);

#endif /* SC2335_SNS_REGS_H */
