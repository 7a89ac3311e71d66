// AE callbacks.
// (Placeholder callbacks until the exposure-control work lands: they do
// nothing, or report a null status.)
#include "core/sns_core.h"

namespace sc2335 {
namespace {

int32_t cmos_get_ae_default(int32_t, AeSnsDefault *) { return SNS_ERR_NULL_PTR; }
void cmos_fps_set(int32_t, float, AeSnsDefault *) {}
void cmos_slow_framerate_set(int32_t, uint32_t, AeSnsDefault *) {}
void cmos_inttime_update(int32_t, uint32_t) {}
void cmos_gains_update(int32_t, uint32_t, uint32_t) {}
void cmos_again_calc_table(int32_t, uint32_t *, uint32_t *) {}
void cmos_dgain_calc_table(int32_t, uint32_t *, uint32_t *) {}
void cmos_ae_nop(int32_t, void *) {}
void cmos_ae_fswdr_attr_set(int32_t, const void *) {}

} // namespace

const AeSnsCallbacks g_stAeCallbacks = {
    cmos_get_ae_default,   cmos_fps_set,          cmos_slow_framerate_set,
    cmos_inttime_update,   cmos_gains_update,     cmos_again_calc_table,
    cmos_dgain_calc_table, cmos_ae_nop,           cmos_ae_fswdr_attr_set,
};

} // namespace sc2335
