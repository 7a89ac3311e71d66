// SPDX-License-Identifier: MIT
// One run of the virtual camera: the plug-in loaded as a camera application
// loads it, driven through the platform's sequence and an AE loop, with the
// sensor on the virtual device or on the kernel's /dev/i2c-N; and the same
// sequence up to the default records alone.
#ifndef SC2335_SIM_RUN_H
#define SC2335_SIM_RUN_H

#include <functional>
#include <optional>
#include <string>

#include "defaults_report.h"
#include "records.h"
#include "sc2335/ae_default.h"
#include "sc2335/awb_default.h"
#include "sc2335/isp_default.h"
#include "sc2335/sc2335.h"

namespace sim {

// The application's initial attributes from the options; none when no
// option sets them.
std::optional<SnsInitAttr> init_attr(const Options &opt);

// The first slot the run calls that the sensor object (with the initial
// attributes: `withInit`) or the callback tables (with pixel detection:
// `withDetect`) leave empty, as "Table::pfnName"; null when none is.
const char *empty_object_slot(const SnsObj &obj, bool withInit);
const char *empty_callback_slot(const IspSnsCallbacks &isp, const AeSnsCallbacks &ae,
                                const AwbSnsCallbacks &awb, bool withDetect);

// Runs the camera. On failure returns false with one line in `error`
// (the plug-in, an empty slot, the bus, or a platform call that failed,
// with what it returned).
bool run(const Options &opt, Result &res, std::string &error);

// The four default records of the plug-in, fetched as the platform does,
// handed to `use` while the plug-in is loaded (the ISP record points into
// its tables). Failure as for run().
bool with_defaults(const Options &opt, const std::function<void(const DefaultRecords &)> &use,
                   std::string &error);

} // namespace sim

#endif // SC2335_SIM_RUN_H
