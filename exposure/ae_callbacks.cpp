// The AE callback table, slot by slot, from the callbacks of this folder.
#include "exposure/exposure.h"

namespace sc2335 {

const AeSnsCallbacks g_stAeCallbacks = {
    g_stAeDefaultOps.pfnGetAeDefault,     // 0
    g_stFrameRateOps.pfnFpsSet,           // 1
    g_stFrameRateOps.pfnSlowFramerateSet, // 2
    g_stConversionOps.pfnInttimeUpdate,   // 3
    g_stGainsUpdateOps.pfnGainsUpdate,    // 4
    g_stConversionOps.pfnAgainCalcTable,  // 5
    g_stConversionOps.pfnDgainCalcTable,  // 6
    g_stAeDefaultOps.pfnAeNop,            // 7
    g_stAeDefaultOps.pfnFswdrAttrSet,     // 8
};

} // namespace sc2335
