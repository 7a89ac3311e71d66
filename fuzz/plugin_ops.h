// SPDX-License-Identifier: MIT
// The plug-in fuzzer's operations: one call decoded from the input, made and
// checked.
#ifndef SC2335_FUZZ_PLUGIN_OPS_H
#define SC2335_FUZZ_PLUGIN_OPS_H

#include <cstdint>

#include "harness.h"
#include "world.h"

namespace fuzz {

// Decodes the next operation of the input, runs it and checks it and the
// state it leaves.
void run_call(Input &in, World &w);

} // namespace fuzz

#endif // SC2335_FUZZ_PLUGIN_OPS_H
