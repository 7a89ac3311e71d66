// SPDX-License-Identifier: MIT
// What a run prints: the table's header and rows, the CSV's, the register
// dump and the summary.
#ifndef SC2335_SIM_ROWS_H
#define SC2335_SIM_ROWS_H

#include <cstdio>
#include <string>

#include "records.h"
#include "text_out.h"

namespace sim {

// Every table column is as wide as its widest value. A row is written
// straight into its stream (the string forms are for callers that keep
// them).
std::string table_header();
void table_row(std::FILE *out, const Frame &f);
std::string table_row(const Frame &f);
std::string csv_header();
void csv_row(TextOut &out, const Frame &f);
std::string csv_row(const Frame &f);
std::string dump_text(const RegList &dump);
std::string summary(const Options &opt, const Result &res);

} // namespace sim

#endif // SC2335_SIM_ROWS_H
