// SPDX-License-Identifier: MIT
// sc2335-calibrate's options as one table (cli_table.cpp), which --help,
// the manual page and the tests read.
#ifndef SC2335_CALIBRATE_CLI_TABLE_H
#define SC2335_CALIBRATE_CLI_TABLE_H

#include "option_table.h"

namespace cal {

const support::OptionTable &options();

} // namespace cal

#endif // SC2335_CALIBRATE_CLI_TABLE_H
