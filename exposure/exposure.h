// Internal interface of the exposure control: the AE library's callbacks and
// the constants they share. Each source file of this folder contributes the
// callbacks it defines (internal linkage there) through one constant set;
// ae_callbacks.cpp puts them into the AE callback table.
#ifndef SC2335_EXPOSURE_EXPOSURE_H
#define SC2335_EXPOSURE_EXPOSURE_H

#include "core/sns_core.h"
#include "sc2335/ae_default.h"

namespace sc2335 {

// The integration time stays this many lines below the frame length.
constexpr uint32_t kIntTimeMargin = 10;
// The longest integration time the sensor is given, in AE lines.
constexpr uint32_t kIntTimeMax = kFrameLinesMax - kIntTimeMargin;
static_assert(kIntTimeMax == 65524, "longest frame less the margin");

// AE defaults (ae_default.cpp).
struct AeDefaultOps {
    int32_t (*pfnGetAeDefault)(int32_t pipe, AeSnsDefault *pstAeDft);
    void (*pfnAeNop)(int32_t pipe, void *pvArg);
    void (*pfnFswdrAttrSet)(int32_t pipe, const void *pvAttr);
};
// Frame rate and slow frame rate (frame_rate.cpp).
struct FrameRateOps {
    void (*pfnFpsSet)(int32_t pipe, float f32Fps, AeSnsDefault *pstAeDft);
    void (*pfnSlowFramerateSet)(int32_t pipe, uint32_t u32WantedLines, AeSnsDefault *pstAeDft);
};
// Integration time and gain snapping (conversion.cpp).
struct ConversionOps {
    void (*pfnInttimeUpdate)(int32_t pipe, uint32_t u32IntTime);
    void (*pfnAgainCalcTable)(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
    void (*pfnDgainCalcTable)(int32_t pipe, uint32_t *pu32GainLin, uint32_t *pu32GainCode);
};
// Gain update with the sensor's compensation registers (gains_update.cpp).
struct GainsUpdateOps {
    void (*pfnGainsUpdate)(int32_t pipe, uint32_t u32Again, uint32_t u32Dgain);
};

extern const AeDefaultOps g_stAeDefaultOps;
extern const FrameRateOps g_stFrameRateOps;
extern const ConversionOps g_stConversionOps;
extern const GainsUpdateOps g_stGainsUpdateOps;

} // namespace sc2335

#endif // SC2335_EXPOSURE_EXPOSURE_H
