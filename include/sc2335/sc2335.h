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

/**
 * @file sc2335.h
 * @brief The SC2335 plug-in's exported interface: the sensor object, the
 *        pipe contexts, the initial attributes, the I2C and start-up functions.
 *
 * Call order for one pipe (0 to 3):
 * 1. the application: SnsObj::pfnSetBusInfo, then, if it has them,
 *    SnsObj::pfnSetInit, then SnsObj::pfnRegisterCallback;
 * 2. the platform, through the registered callback tables (sns_platform.h):
 *    global init, WDR and image mode, the ISP, AE and AWB defaults, start-up
 *    (sc2335_init), then frame after frame the AE callbacks and the hand-over
 *    of the register update list; at the end sc2335_exit;
 * 3. the application: SnsObj::pfnUnRegisterCallback.
 *
 * The bus must be stored before the platform calls sc2335_init, the initial
 * attributes before it fetches the AE and AWB defaults. Bus numbers and
 * initial attributes last for the life of the process. The plug-in starts
 * no thread and locks nothing: one caller at a time per pipe.
 */

/** @name Version of the plug-in
 * The release this header belongs to; the build takes its version from here.
 * @{ */
#define SC2335_VERSION_MAJOR 1        /**< Incompatible interface changes. */
#define SC2335_VERSION_MINOR 1        /**< Compatible additions. */
#define SC2335_VERSION_PATCH 0        /**< Fixes. */
#define SC2335_VERSION_STRING "1.1.0" /**< "MAJOR.MINOR.PATCH". */
/** The version as one number, for comparisons in the preprocessor:
 *  (MAJOR << 16) | (MINOR << 8) | PATCH. */
#define SC2335_VERSION ((SC2335_VERSION_MAJOR << 16) | (SC2335_VERSION_MINOR << 8) | SC2335_VERSION_PATCH)
/** @} */

SNS_EXTERN_C_BEGIN

/**
 * The application's initial attributes, handed to SnsObj::pfnSetInit. The
 * layout beyond the fields below belongs to the application; the plug-in
 * reads only these fields and copies them per pipe. They reach the AE and
 * AWB libraries at their next fetch of the defaults.
 */
typedef struct SnsInitAttr {
    uint8_t au8Reserved0[20]; /**< The application's, not read. */
    /** Initial exposure for the AE library (AeSnsDefault::u32InitExposure);
     *  0: the built-in 148859. */
    uint32_t u32InitExposure;
    uint8_t au8Reserved1[4]; /**< The application's, not read. */
    /** AE lines in 500 ms (AeSnsDefault::u32LinesPer500ms); 0: derived from
     *  the standard frame length, 33750 at 30 fps. */
    uint32_t u32LinesPer500ms;
    uint8_t au8Reserved2[4]; /**< The application's, not read. */
    /** Initial white-balance gains, passed unchanged to
     *  AwbSnsDefault::au16InitWbGain in the same order. */
    uint16_t au16InitWbGain[3];
    uint16_t u16WbCalibGain1; /**< Passed unchanged to AwbSnsDefault::u16WbCalibGain1. */
    uint16_t u16WbCalibGain2; /**< Passed unchanged to AwbSnsDefault::u16WbCalibGain2. */
} SnsInitAttr;

SNS_ASSERT_SIZE(SnsInitAttr, 48);
SNS_ASSERT_OFFSET(SnsInitAttr, u32InitExposure, 20);
SNS_ASSERT_OFFSET(SnsInitAttr, u32LinesPer500ms, 28);
SNS_ASSERT_OFFSET(SnsInitAttr, au16InitWbGain, 36);
SNS_ASSERT_OFFSET(SnsInitAttr, u16WbCalibGain1, 42);
SNS_ASSERT_OFFSET(SnsInitAttr, u16WbCalibGain2, 44);

/**
 * One registered pipe's state: one heap block per pipe, allocated at
 * registration (all zero), set to its defaults by sensor_global_init, freed
 * at unregistration. Reachable through g_pastSc2335; the plug-in owns it, so
 * outside code should only read it.
 */
typedef struct SnsCtx {
    SnsBool bStarted;           /**< 1 once sc2335_init has run the start-up sequence. */
    SnsBool bRegsReady;         /**< 1 once astRegsList[0] is built; 0 forces a full hand-over. */
    uint8_t u8ImgMode;          /**< Image mode: 0, linear 1080p at up to 30 fps, the only mode. */
    uint32_t enWdrMode;         /**< WDR mode: 0, linear, the only mode. */
    SnsRegsInfo astRegsList[2]; /**< [0] the current register update list, [1] as last handed over. */
    uint32_t au32FrameLines[2]; /**< [0] current frame length, [1] at the last hand-over, AE lines. */
    uint32_t u32FrameLinesStd;  /**< Frame length at the current frame rate, AE lines: 2250 at 30 fps. */
    uint32_t au32WdrIntTime[4]; /**< Cleared when linear WDR mode is set; not otherwise used. */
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

/** The sensor object: nine operation slots in this order, called by the application. */
typedef struct SnsObj {
    /** sensor_register_callback: creates the pipe's context (or zeroes the
     *  existing one in place) and registers the ISP, AE and AWB callback
     *  tables with the platform, in that order, each only after the previous
     *  one succeeded. Returns 0; #SNS_ERR_NULL_PTR for a null AE or AWB
     *  descriptor ("Null Pointer!", nothing changed); -1 when the context
     *  cannot be allocated ("Isp[%d] SnsCtx malloc memory failed!"); or the
     *  status of the platform call that failed ("sensor register callback
     *  function failed!", "sensor register callback function to ae lib
     *  failed!", "sensor register callback function to awb lib failed!").
     *  A failure undoes nothing: the context and the earlier registrations
     *  stay. */
    int32_t (*pfnRegisterCallback)(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib);
    /** sensor_unregister_callback: withdraws the three registrations (ISP,
     *  AE, AWB) and, when all three succeed, frees the context. Does not
     *  close the I2C device (sc2335_exit does). Returns 0, #SNS_ERR_NULL_PTR
     *  for a null descriptor, or the status of the platform call that failed
     *  ("sensor unregister callback function failed!", "sensor unregister
     *  callback function to ae lib failed!", "sensor unregister callback
     *  function to awb lib failed!"); then the context stays. */
    int32_t (*pfnUnRegisterCallback)(int32_t pipe, LibDesc *pstAeLib, LibDesc *pstAwbLib);
    /** sensor_set_bus_info: stores the pipe's I2C bus (the N of /dev/i2c-N),
     *  read when sc2335_init opens the device. Needs no context; returns 0,
     *  or -1 for a pipe outside 0 to 3. */
    int32_t (*pfnSetBusInfo)(int32_t pipe, SnsBusInfo unBusInfo);
    void (*pfnStandby)(int32_t pipe); /**< sc2335_standby: does nothing. */
    void (*pfnRestart)(int32_t pipe); /**< sc2335_restart: does nothing. */
    void (*pfnReserved)(void);        /**< Always null. */
    /** sc2335_write_register: writes one sensor register over the pipe's
     *  open I2C device; see sc2335_write_register(). */
    int32_t (*pfnWriteReg)(int32_t pipe, uint32_t u32Addr, uint32_t u32Data);
    /** sc2335_read_register: reads one sensor register; see
     *  sc2335_read_register(). */
    int32_t (*pfnReadReg)(int32_t pipe, uint32_t u32Addr);
    /** sensor_set_init: copies the initial attributes for the pipe. Needs no
     *  context, so it works before registration. Returns 0, or
     *  #SNS_ERR_NULL_PTR for a null record ("Null Pointer!"). */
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

/** The exported sensor object, the application's entry: find it with dlsym. */
SNS_API extern const SnsObj stSnsSC2335Obj;

/** Each pipe's context; null while the pipe is not registered. */
SNS_API extern SnsCtx *g_pastSc2335[SNS_PIPE_NUM];

/** Each pipe's I2C bus, set by SnsObj::pfnSetBusInfo: pipe 0 starts at 0,
 *  pipes 1 to 3 at 0xFF. Never reset. */
SNS_API extern SnsBusInfo g_aunSc2335BusInfo[SNS_PIPE_NUM];

/* The sensor's I2C device as the register update list carries it. */
SNS_API extern const uint8_t sc2335_i2c_addr;   /**< 0x60: the 7-bit address 0x30 in 8-bit form. */
SNS_API extern const uint32_t sc2335_addr_byte; /**< 2: register address width in bytes. */
SNS_API extern const uint32_t sc2335_data_byte; /**< 1: register data width in bytes. */

/* I2C register access; pipe first. */

/**
 * Opens the pipe's I2C device /dev/i2c-N (N the bus in g_aunSc2335BusInfo)
 * and binds it to the sensor's address 0x30 with I2C_SLAVE_FORCE. An open
 * device is not reopened, even after the bus has changed.
 * @param pipe the pipe, 0 to 3
 * @return 0 when open (already, or now); -1 when the open fails (reports
 *         "Open /dev/i2c_drv-%u error!"); the request's negative result
 *         when the binding fails (reports "I2C_SLAVE_FORCE error!"; the
 *         device is closed again).
 */
SNS_API int32_t sc2335_i2c_init(int32_t pipe);
/**
 * Closes the pipe's I2C device.
 * @param pipe the pipe, 0 to 3
 * @return 0 when closed; -1 when it was not open (no report).
 */
SNS_API int32_t sc2335_i2c_exit(int32_t pipe);
/**
 * Reads one sensor register with one 3-byte read call (or, in the combined
 * variant, one I2C_RDWR write-then-read transfer).
 * @param pipe    the pipe, 0 to 3
 * @param u32Addr the register address, bits 15 to 0 used
 * @return the value, 0 to 255; -1 when the device is not open (reports
 *         "sc2335_read_register fd not opened!") or the read fails (no report).
 */
SNS_API int32_t sc2335_read_register(int32_t pipe, uint32_t u32Addr);
/**
 * Writes one sensor register with one 3-byte write call: address high byte,
 * address low byte, value.
 * @param pipe    the pipe, 0 to 3
 * @param u32Addr the register address, bits 15 to 0 used
 * @param u32Data the value, bits 7 to 0 used
 * @return 0 when written, and also when the device is not open (nothing is
 *         sent); -1 when the write fails (reports "I2C_WRITE error!").
 */
SNS_API int32_t sc2335_write_register(int32_t pipe, uint32_t u32Addr, uint32_t u32Data);

/* Start-up and power operations. */

/**
 * Brings the pipe's sensor up; ISP callback slot 0
 * (IspSnsCallbacks::pfnSnsInit), called by the platform for a registered
 * pipe. Opens the device, writes the start-up table, waits 10 ms, replays
 * the register update list and marks the pipe started, whatever the writes
 * gave.
 * @param pipe the pipe, 0 to 3
 */
SNS_API void sc2335_init(int32_t pipe);
/**
 * Closes the pipe's I2C device; ISP callback slot 1.
 * @param pipe the pipe, 0 to 3
 * @return the result of sc2335_i2c_exit(): 0 closed, -1 not open.
 */
SNS_API int32_t sc2335_exit(int32_t pipe);
/**
 * Writes the 118-write start-up table for linear 1080p at 30 fps over two
 * MIPI lanes (a 5 ms wait after the first write, 10 ms after the last),
 * then prints the three-line banner on standard output. Needs no context.
 * @param pipe the pipe, 0 to 3
 */
SNS_API void sc2335_linear_1080P30_init(int32_t pipe);
/**
 * Does nothing (sensor object slot 3).
 * @param pipe the pipe, 0 to 3
 */
SNS_API void sc2335_standby(int32_t pipe);
/**
 * Does nothing (sensor object slot 4).
 * @param pipe the pipe, 0 to 3
 */
SNS_API void sc2335_restart(int32_t pipe);

SNS_EXTERN_C_END

#endif /* SC2335_SC2335_H */
