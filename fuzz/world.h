// SPDX-License-Identifier: MIT
// The plug-in fuzzer's model of the world around the plug-in: what the
// library, the device and the platform held before a call, and the checks
// that what a call did to them is what the plug-in may do.
#ifndef SC2335_FUZZ_WORLD_H
#define SC2335_FUZZ_WORLD_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "sc2335/sc2335.h"
#include "vsensor/vsensor.h"

namespace fuzz {

struct PipeModel {
    int fd = -1; // the virtual descriptor the pipe's device is open on
};

// What a call may ask of the platform.
enum class Reach { None, Register, Unregister, ExpQuery };

struct World {
    PipeModel pipes[SNS_PIPE_NUM];
    SnsCtx *ctxPtr[SNS_PIPE_NUM] = {};
    std::vector<uint8_t> ctxBytes[SNS_PIPE_NUM];
    SnsBusInfo bus[SNS_PIPE_NUM] = {};
    size_t platformCalls = 0;
    bool trafficDone = false; // the device calls of this call are checked
    Reach reach = Reach::None;
};

// The state before a call: the library's contexts and bus numbers, the
// platform's call count.
void remember(World &w);

bool valid_pipe(int32_t pipe);
bool has_ctx(int32_t pipe);
bool ctx_unchanged(const World &w, int p);
// The context as it was before the call.
const SnsCtx &ctx_before(const World &w, int p);
// The pipe's device is open.
bool device_open(const World &w, int32_t pipe);

// Nothing of the library's state, the device or the platform changed.
void check_nothing_changed(const World &w, const char *why);
// Only `pipe`'s context and bus may have changed.
void check_other_pipes(const World &w, int32_t pipe);

// A register read: a plain read, or one combined I2C_RDWR transfer in the
// build that reads that way; and the address it carried (0x10000: none).
bool is_read(const vsensor::Event &e);
uint32_t read_addr(const vsensor::Event &e);
// The device traffic of one call on `pipe`; updates the model.
void check_traffic(World &w, int32_t pipe);
// The platform calls of this call are the ones w.reach allows.
void check_platform_calls(const World &w, int32_t pipe);
// Registration handed over the same tables as the first one.
void check_tables(int32_t pipe);

// A list the plug-in holds or hands over has its fixed content.
void check_list(const SnsRegsInfo &l, const char *what, bool handedOver);
// Invariants that hold between any two calls.
void check_state();

// Every line on standard error is a report of a known form from one of the
// functions `allowed`; returns the number of reports.
size_t check_reports(std::string_view err, std::initializer_list<const char *> allowed);
// Every line on standard output is one the plug-in prints.
void check_stdout(std::string_view out);
// A null-pointer path: one report from the callee, and nothing else
// anywhere (nor in the record, if given).
void check_refused(const World &w, std::string_view err, const char *callee, const Record *rec = nullptr);

} // namespace fuzz

#endif // SC2335_FUZZ_WORLD_H
