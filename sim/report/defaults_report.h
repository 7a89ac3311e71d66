// SPDX-License-Identifier: MIT
// The ISP, AE and AWB default records and the black level, decoded for a
// person (text) and for a diff between two builds (JSON).
#ifndef SC2335_SIM_DEFAULTS_REPORT_H
#define SC2335_SIM_DEFAULTS_REPORT_H

#include <nlohmann/json.hpp>
#include <ostream>

#include "sc2335/ae_default.h"
#include "sc2335/awb_default.h"
#include "sc2335/isp_default.h"

namespace sim {

// The records as the plug-in filled them. The table addresses in `isp` must
// point at the loaded plug-in's tables: the report reads the tables through
// them (and never prints the addresses, so two builds' reports compare).
struct DefaultRecords {
    IspCmosDefault isp;
    IspBlackLevel black;
    AeSnsDefault ae;
    AwbSnsDefault awb;
};

// Every field with its meaning and unit where known: integration times and
// frame lengths in AE lines and microseconds (one AE line is 1/67500 s),
// gains as stored (1024 = 1x), as factors and in dB, the colour matrices as
// signed factors, the tuning tables' contents.
void write_defaults_text(const DefaultRecords &r, std::ostream &os);

// The same as JSON: the records' field names as keys (sorted), the stored
// values, decoded values beside them under "<field>_<unit>" keys. dump(2)
// and a final newline.
void write_defaults_json(const DefaultRecords &r, std::ostream &os);
nlohmann::json defaults_json(const DefaultRecords &r);

} // namespace sim

#endif // SC2335_SIM_DEFAULTS_REPORT_H
