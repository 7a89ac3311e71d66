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

/* One pipe's I2C bus: the N of /dev/i2c-N. Passed by value. */
typedef union SnsBusInfo {
    uint8_t u8I2cBus;
} SnsBusInfo;

SNS_ASSERT_SIZE(SnsBusInfo, 1);

/* Number of entries in the list. */
#define SNS_REG_ENTRY_NUM 17

/* One register write of the list, 24 bytes. */
typedef struct SnsI2cEntry {
    SnsBool bUpdate;       /* 1: the platform writes this entry at this hand-over */
    uint8_t u8DelayFrames; /* frames of delay before the write */
    uint8_t u8Reserved0;
    uint8_t u8DevAddr; /* 8-bit I2C device address, 0x60 */
    uint8_t u8Reserved1;
    uint32_t u32RegAddr;   /* sensor register address */
    uint32_t u32AddrBytes; /* register address width in bytes, 2 */
    uint32_t u32Data;      /* value to write, 0 to 0xFF */
    uint32_t u32DataBytes; /* data width in bytes, 1 */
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

/* The whole list, 1056 bytes. */
typedef struct SnsRegsInfo {
    uint32_t enBusType;   /* bus type, always 0 (I2C) */
    uint32_t u32RegNum;   /* number of valid entries, 17 once built */
    uint8_t u8DelayDepth; /* always 2 */
    SnsBusInfo unBusInfo; /* the pipe's I2C bus */
    uint8_t au8Reserved0[2];
    SnsI2cEntry astI2cEntry[SNS_REG_ENTRY_NUM];
    uint8_t au8Reserved1[632];
    SnsBool bIncremental; /* set by the platform: nonzero asks for changes only */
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
