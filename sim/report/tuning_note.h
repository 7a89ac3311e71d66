// SPDX-License-Identifier: MIT
// A tuning's identity, and the one a plug-in's file states in its note.
#ifndef SC2335_SIM_TUNING_NOTE_H
#define SC2335_SIM_TUNING_NOTE_H

#include <string>

namespace sim {

struct TuningId {
    std::string name = "unknown";
    std::string sha256 = "unknown";
};

// The tuning an ELF file names in its note .note.sc2335.tuning (owner
// "SC2335", type 1, the name and the SHA-256 as two strings), which the
// build writes into every plug-in and the loader never maps; "unknown"
// for a file without a sound one.
TuningId tuning_note(const std::string &path);

} // namespace sim

#endif // SC2335_SIM_TUNING_NOTE_H
