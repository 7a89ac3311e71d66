// SPDX-License-Identifier: MIT
// sc2335-sim's options as one table (cli_table.cpp), which --help, the
// manual page and the tests read.
#ifndef SC2335_SIM_CLI_TABLE_H
#define SC2335_SIM_CLI_TABLE_H

#include "option_table.h"

namespace sim {

const support::OptionTable &options();

} // namespace sim

#endif // SC2335_SIM_CLI_TABLE_H
