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

/* Symbols resolved across the library boundary keep default visibility. */
#define SNS_API __attribute__((visibility("default")))

SNS_EXTERN_C_BEGIN

/* Records the callbacks fill; each is declared in its own header. */
typedef struct SnsImageMode SnsImageMode;
typedef struct AeSnsDefault AeSnsDefault;
typedef struct AwbSnsDefault AwbSnsDefault;
typedef struct IspCmosDefault IspCmosDefault;
typedef struct IspBlackLevel IspBlackLevel;

/* The sensor's identity, one 32-bit word holding SC2335_ID. */
typedef struct SnsIdent {
    uint32_t u32SensorId;
} SnsIdent;

SNS_ASSERT_SIZE(SnsIdent, 4);
SNS_ASSERT_OFFSET(SnsIdent, u32SensorId, 0);

/*
 * The application's descriptor of an AE or AWB library instance. Its content
 * belongs to the application and the platform; the plug-in only tests the
 * address for null and passes it on.
 */
typedef struct LibDesc {
    int32_t s32Id;
    char acLibName[20];
} LibDesc;

/* The platform's exposure information; the plug-in reads u32ExpLevel only. */
typedef struct IspExpInfo {
    uint8_t au8Reserved0[4160];
    uint32_t u32ExpLevel;
    uint8_t au8Reserved1[1312];
} IspExpInfo;

SNS_ASSERT_SIZE(IspExpInfo, 5476);
SNS_ASSERT_OFFSET(IspExpInfo, u32ExpLevel, 4160);

/* ISP library callbacks, nine slots in this order. */
typedef struct IspSnsCallbacks {
    void (*pfnSnsInit)(int32_t pipe);
    int32_t (*pfnSnsExit)(int32_t pipe);
    void (*pfnSnsGlobalInit)(int32_t pipe);
    int32_t (*pfnSetImageMode)(int32_t pipe, const SnsImageMode *pstMode);
    int32_t (*pfnSetWdrMode)(int32_t pipe, uint32_t enMode);
    int32_t (*pfnGetIspDefault)(int32_t pipe, IspCmosDefault *pstIspDft);
    int32_t (*pfnGetIspBlackLevel)(int32_t pipe, IspBlackLevel *pstBlackLevel);
    int32_t (*pfnGetSnsRegsInfo)(int32_t pipe, SnsRegsInfo *pstRegsInfo);
    void (*pfnSetPixelDetect)(int32_t pipe, SnsBool bEnable);
} IspSnsCallbacks;

/* AE library callbacks, nine slots in this order. */
typedef struct AeSnsCallbacks {
    int32_t (*pfnGetAeDefault)(int32_t pipe, AeSnsDefault *pstAeDft);
    void (*pfnFpsSet)(int32_t pipe, float f32Fps, AeSnsDefault *pstAeDft);
    void (*pfnSlowFramerateSet)(int32_t pipe, uint32_t u32WantedLines, AeSnsDefault *pstAeDft);
    void (*pfnInttimeUpdate)(int32_t pipe, uint32_t u32IntTime);
    void (*pfnGainsUpdate)(int32_t pipe, uint32_t u32Again, uint32_t u32Dgain);
    void (*pfnAgainCalcTable)(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
    void (*pfnDgainCalcTable)(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
    void (*pfnAeNop)(int32_t pipe, void *pvArg);
    void (*pfnFswdrAttrSet)(int32_t pipe, const void *pvAttr);
} AeSnsCallbacks;

/* AWB library callbacks: the defaults, then a null slot. */
typedef struct AwbSnsCallbacks {
    int32_t (*pfnGetAwbDefault)(int32_t pipe, AwbSnsDefault *pstAwbDft);
    int32_t (*pfnReserved)(int32_t pipe, void *pvArg);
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
SNS_API int32_t QZ_API_ISP_SensorRegCallBack(int32_t pipe, SnsIdent *pstSnsId, IspSnsCallbacks *pstCallbacks);
SNS_API int32_t QZ_API_AE_SensorRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent *pstSnsId,
                                            AeSnsCallbacks *pstCallbacks);
SNS_API int32_t QZ_API_AWB_SensorRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent *pstSnsId,
                                             AwbSnsCallbacks *pstCallbacks);
SNS_API int32_t QZ_API_ISP_SensorUnRegCallBack(int32_t pipe, SnsIdent stSnsId);
SNS_API int32_t QZ_API_AE_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent stSnsId);
SNS_API int32_t QZ_API_AWB_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent stSnsId);
SNS_API int32_t QZ_API_ISP_QueryExposureInfo(int32_t pipe, IspExpInfo *pstExpInfo);

SNS_EXTERN_C_END

#endif /* SC2335_SNS_PLATFORM_H */
