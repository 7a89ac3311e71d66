// SPDX-License-Identifier: MIT
// What a run prints: the table's header and rows, the CSV's, the register
// dump and the summary.
#ifndef SC2335_SIM_ROWS_H
#define SC2335_SIM_ROWS_H

#include <string>

#include "run.h"

namespace sim {

// Every table column is as wide as its widest value.
std::string table_header();
std::string table_row(const Frame &f);
std::string csv_header();
std::string csv_row(const Frame &f);
std::string dump_text(const RegList &dump);
std::string summary(const Options &opt, const Result &res);

} // namespace sim

#endif // SC2335_SIM_ROWS_H
