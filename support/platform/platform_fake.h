// SPDX-License-Identifier: MIT
// The ISP platform played by the program: the seven platform functions.
//
// The seven functions the plug-in calls are defined in the program that
// links this (tests, benchmarks, the simulator). Each call is recorded with its
// arguments; each function returns a programmable status; the callback
// tables handed over at registration are copied, so that tests call every
// callback through them, as the platform does.
#ifndef SC2335_SUPPORT_PLATFORM_FAKE_H
#define SC2335_SUPPORT_PLATFORM_FAKE_H

#include <cstdint>
#include <vector>

#include "sc2335/sc2335.h"

namespace platform {

enum class Fn { IspReg, AeReg, AwbReg, IspUnReg, AeUnReg, AwbUnReg, QueryExpInfo };

struct Call {
    Fn fn;
    int32_t pipe;
    const LibDesc *lib; // AE or AWB descriptor, where the function takes one
    uint32_t sensorId;  // the identity passed (by address or by value)
};

// Forgets calls, tables and statuses (all back to 0) and the exposure info.
void reset();

const std::vector<Call> &calls();
// Forgets the calls only (a long run clears them as it goes).
void clear_calls();
std::vector<Fn> fns(); // the functions called, in order

// The status the function returns from now on.
void set_status(Fn fn, int32_t status);

// Copies of the tables registered for a pipe; a table that was never handed
// over (or was withdrawn) is all null.
const IspSnsCallbacks &isp(int32_t pipe);
const AeSnsCallbacks &ae(int32_t pipe);
const AwbSnsCallbacks &awb(int32_t pipe);

// What the exposure query writes into the plug-in's record: the level at
// byte 4160. With fill off the query writes nothing (and still returns its
// status).
void set_exp_level(uint32_t level);
void set_exp_fill(bool fill);
// The level word as the plug-in's record held it when the last query came in.
uint32_t exp_level_on_entry();

} // namespace platform

#endif // SC2335_SUPPORT_PLATFORM_FAKE_H
