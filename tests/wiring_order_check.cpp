// SPDX-License-Identifier: MIT
// Compiled, never run, by the wiring.* tests: callback tables with two slots of one type swapped.
//
// The wiring fills its tables by field name, in the fields' order. With the
// library's compiler settings a table whose names come out of that order
// must not compile, so that the two calc-table or the standby and restart
// slots cannot trade places unnoticed.
#include "core/sns_core.h"
#include "exposure/exposure.h"

namespace sc2335 {

#if defined(SWAP_GAIN_CALC)
extern const AeSnsCallbacks kSwapped;
const AeSnsCallbacks kSwapped = {
    .pfnDgainCalcTable = cmos_dgain_calc_table,
    .pfnAgainCalcTable = cmos_again_calc_table,
};
#elif defined(SWAP_STANDBY_RESTART)
extern const SnsObj kSwapped;
const SnsObj kSwapped = {
    .pfnRestart = sc2335_restart,
    .pfnStandby = sc2335_standby,
};
#else
#error "name the swap to compile"
#endif

} // namespace sc2335
