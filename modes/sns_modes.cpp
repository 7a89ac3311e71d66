// Image mode, WDR mode and defect-pixel detection mode.
// (Placeholder callbacks until the mode-control work lands: they refuse or
// do nothing.)
#include "core/sns_core.h"

namespace sc2335 {
namespace {

int32_t cmos_set_image_mode(int32_t pipe, const SnsImageMode *pstMode)
{
    (void)pipe;
    (void)pstMode;
    return -1;
}

int32_t cmos_set_wdr_mode(int32_t pipe, uint32_t enMode)
{
    (void)pipe;
    (void)enMode;
    return -1;
}

void cmos_set_pixel_detect(int32_t pipe, SnsBool bEnable)
{
    (void)pipe;
    (void)bEnable;
}

} // namespace

const ModeOps g_stModeOps = {cmos_set_image_mode, cmos_set_wdr_mode, cmos_set_pixel_detect};

} // namespace sc2335
