// SPDX-License-Identifier: MIT
// The AWB record a plug-in hands over, against the tuning file's limits.
#ifndef SC2335_SIM_AWB_LIMITS_H
#define SC2335_SIM_AWB_LIMITS_H

#include <string>
#include <vector>

#include "sc2335/awb_default.h"

namespace sim {

// One line "FIELD: must lie in LO to HI, got V" for each value outside the
// tuning file's limits: the reference colour temperature and gains, the
// matrices' count, their colour temperatures and coefficients, and each
// row's sum. Empty when the record is within them.
std::vector<std::string> awb_limit_problems(const AwbSnsDefault &awb);

} // namespace sim

#endif // SC2335_SIM_AWB_LIMITS_H
