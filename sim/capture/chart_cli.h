// SPDX-License-Identifier: MIT
// The chart scene's and the raw captures' command-line options.
#ifndef SC2335_SIM_CAPTURE_CHART_CLI_H
#define SC2335_SIM_CAPTURE_CHART_CLI_H

#include <CLI/CLI.hpp>

#include <string>
#include <utility>
#include <vector>

#include "capture/chart_options.h"

namespace sim {

void add_chart_options(CLI::App &app, ChartOptions &chart);

// After parsing: the chart options need --scene chart, --capture-every and
// --dark need --capture, a capture needs a frame, and --capture is a FILE.dng
// or a folder and no other output's path. Throws CLI::ValidationError (a
// bad option, status 2).
void check_chart_options(const CLI::App &app, ChartOptions &chart, bool chartScene, uint32_t frames,
                         const std::vector<std::pair<const char *, std::string>> &outputs);

} // namespace sim

#endif // SC2335_SIM_CAPTURE_CHART_CLI_H
