// SPDX-License-Identifier: MIT
// sc2335-sim --page: the defaults page of the loaded plug-in, optionally
// compared with another plug-in or a saved defaults JSON.
#ifndef SC2335_SIM_PAGE_CMD_H
#define SC2335_SIM_PAGE_CMD_H

#include <string>

#include "outputs.h"
#include "run.h"

namespace sim {

// What --page asks for. `compare`: empty, a plug-in to load, or a file of
// `--defaults --json` output (*.json); the before side unless
// `compareIsAfter`.
struct PageRequest {
    std::string path;
    std::string compare;
    bool compareIsAfter = false;
};

// Writes the page into `file` and finishes it (whole or not at all); the
// caller places it (OutputFile::place), once its other outputs, standard
// output among them, are complete too.
bool write_page(const Options &opt, const PageRequest &req, OutputFile &file, std::string &error);

} // namespace sim

#endif // SC2335_SIM_PAGE_CMD_H
