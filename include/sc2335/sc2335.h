/* SPDX-License-Identifier: MIT */
/* The plug-in's exported interface. */
/*
 * The SC2335 sensor plug-in: its exported sensor object, pipe contexts,
 * initial attributes and the sensor-control functions it exports.
 *
 * The application finds stSnsSC2335Obj, stores each pipe's I2C bus
 * (slot 2) and, if it has them, initial attributes (slot 8), then registers
 * the pipe with the platform (slot 0). From then on the platform drives the
 * plug-in through the callback tables of sns_platform.h.
 */
#ifndef SC2335_SC2335_H
#define SC2335_SC2335_H

#include "sns_platform.h"
#include "sns_regs.h"

SNS_EXTERN_C_BEGIN

/*
 * The application's initial attributes. The layout beyond the fields below
 * belongs to the application; the plug-in reads only these fields.
 */
typedef struct SnsInitAttr {
    uint8_t au8Reserved0[20];
    uint32_t u32InitExposure; /* initial exposure for the AE library; 0: built-in */
    uint8_t au8Reserved1[4];
    uint32_t u32LinesPer500ms; /* AE lines in 500 ms; 0: derived from the frame length */
    uint8_t au8Reserved2[4];
    uint16_t au16InitWbGain[3];
    uint16_t u16WbCalibGain1;
    uint16_t u16WbCalibGain2;
} SnsInitAttr;

SNS_ASSERT_SIZE(SnsInitAttr, 48);
SNS_ASSERT_OFFSET(SnsInitAttr, u32InitExposure, 20);
SNS_ASSERT_OFFSET(SnsInitAttr, u32LinesPer500ms, 28);
SNS_ASSERT_OFFSET(SnsInitAttr, au16InitWbGain, 36);
SNS_ASSERT_OFFSET(SnsInitAttr, u16WbCalibGain1, 42);
SNS_ASSERT_OFFSET(SnsInitAttr, u16WbCalibGain2, 44);

/* One registered pipe's state: one heap block per pipe. */
typedef struct SnsCtx {
    SnsBool bStarted;           /* the start-up sequence has run on the sensor */
    SnsBool bRegsReady;         /* the fixed parts of astRegsList[0] are built */
    uint8_t u8ImgMode;          /* 0: linear 1080p at up to 30 fps, the only mode */
    uint32_t enWdrMode;         /* 0: linear, the only mode */
    SnsRegsInfo astRegsList[2]; /* [0] current list, [1] as last handed over */
    uint32_t au32FrameLines[2]; /* [0] current frame length, [1] at last hand-over */
    uint32_t u32FrameLinesStd;  /* frame length at the current frame rate, AE lines */
    uint32_t au32WdrIntTime[4];
} SnsCtx;

SNS_ASSERT_SIZE(SnsCtx, 2156);
SNS_ASSERT_OFFSET(SnsCtx, bStarted, 0);
SNS_ASSERT_OFFSET(SnsCtx, bRegsReady, 4);
SNS_ASSERT_OFFSET(SnsCtx, u8ImgMode, 8);
SNS_ASSERT_OFFSET(SnsCtx, enWdrMode, 12);
SNS_ASSERT_OFFSET(SnsCtx, astRegsList, 16);
SNS_ASSERT_OFFSET(SnsCtx, au32FrameLines, 2128);
SNS_ASSERT_OFFSET(SnsCtx, u32FrameLinesStd, 2136);
SNS_ASSERT_OFFSET(SnsCtx, au32WdrIntTime, 2140);

/* The sensor object: nine operation slots in this order. */
typedef struct SnsObj {
    int32_t (*pfnRegisterCallback)(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib);
    int32_t (*pfnUnRegisterCallback)(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib);
    int32_t (*pfnSetBusInfo)(int32_t pipe, SnsBusInfo unBusInfo);
    void (*pfnStandby)(int32_t pipe);
    void (*pfnRestart)(int32_t pipe);
    void (*pfnReserved)(void); /* always null */
    int32_t (*pfnWriteReg)(int32_t pipe, uint32_t u32Addr, uint32_t u32Data);
    int32_t (*pfnReadReg)(int32_t pipe, uint32_t u32Addr);
    int32_t (*pfnSetInit)(int32_t pipe, const SnsInitAttr *pstInitAttr);
} SnsObj;

SNS_STATIC_ASSERT(sizeof(SnsObj) == 9 * sizeof(void (*)(void)), "sensor object has nine slots");
SNS_ASSERT_OFFSET(SnsObj, pfnRegisterCallback, 0 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnUnRegisterCallback, 1 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnSetBusInfo, 2 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnStandby, 3 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnRestart, 4 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnReserved, 5 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnWriteReg, 6 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnReadReg, 7 * sizeof(void *));
SNS_ASSERT_OFFSET(SnsObj, pfnSetInit, 8 * sizeof(void *));

/* The exported sensor object. */
SNS_API extern const SnsObj stSnsSC2335Obj;

/* Each pipe's context; null while the pipe is not registered. */
SNS_API extern SnsCtx *g_pastSc2335[SNS_PIPE_NUM];

/* Each pipe's I2C bus: pipe 0 starts at 0, pipes 1 to 3 at 0xFF. */
SNS_API extern SnsBusInfo g_aunSc2335BusInfo[SNS_PIPE_NUM];

/* The sensor's I2C device as the register update list carries it. */
SNS_API extern const uint8_t sc2335_i2c_addr;   /* 0x60: 0x30 in 8-bit form */
SNS_API extern const uint32_t sc2335_addr_byte; /* 2: register address width */
SNS_API extern const uint32_t sc2335_data_byte; /* 1: data width */

/* I2C register access; pipe first. */
SNS_API int32_t sc2335_i2c_init(int32_t pipe);
SNS_API int32_t sc2335_i2c_exit(int32_t pipe);
SNS_API int32_t sc2335_read_register(int32_t pipe, uint32_t u32Addr);
SNS_API int32_t sc2335_write_register(int32_t pipe, uint32_t u32Addr, uint32_t u32Data);

/* Start-up and power operations. */
SNS_API void sc2335_init(int32_t pipe);
SNS_API int32_t sc2335_exit(int32_t pipe);
SNS_API void sc2335_linear_1080P30_init(int32_t pipe);
SNS_API void sc2335_standby(int32_t pipe);
SNS_API void sc2335_restart(int32_t pipe);

SNS_EXTERN_C_END

#endif /* SC2335_SC2335_H */
