// SPDX-License-Identifier: MIT
// Stand-in for the report writers until they land: the same interface.
#ifndef SC2335_SIM_STUB_REPORT_H
#define SC2335_SIM_STUB_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "sc2335/ae_default.h"
#include "sc2335/awb_default.h"
#include "sc2335/isp_default.h"

namespace sim {

// Plain data for the writers below: DefaultRecords holds the four records by value, and PlotSpec
// carries the series that render_svg walks.
struct DefaultRecords {
    IspCmosDefault isp;
    IspBlackLevel black;
    AeSnsDefault ae;
    AwbSnsDefault awb;
};

struct Series {
    std::string name, unit;
    std::vector<double> values;
    std::string color;
};

struct PlotSpec {
    std::string title, x_label;
    // The outer vector is the panels and the inner one the series within a panel; either may be
    // empty.
    std::vector<std::vector<Series>> panels;
};

void write_defaults_text(std::ostream &os, const DefaultRecords &d);
void write_defaults_json(std::ostream &os, const DefaultRecords &d);
std::string render_svg(const PlotSpec &spec);

} // namespace sim

#endif
