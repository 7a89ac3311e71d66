// SPDX-License-Identifier: MIT
// sc2335-sim --page: the defaults page of the loaded plug-in, optionally
// compared with another plug-in or a saved defaults JSON.
#ifndef SC2335_SIM_PAGE_CMD_H
#define SC2335_SIM_PAGE_CMD_H

#include <string>

#include "run.h"

namespace sim {

// Writes the page to `path` (whole or not at all). `compare`: empty, a
// plug-in to load, or a file of `--defaults --json` output (*.json).
bool write_page(const Options &opt, const std::string &path, const std::string &compare, std::string &error);

} // namespace sim

#endif // SC2335_SIM_PAGE_CMD_H
