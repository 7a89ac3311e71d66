// SPDX-License-Identifier: MIT
// Sensor start-up sequence and power operations.
//
// sc2335_init brings a pipe's sensor up: it opens the pipe's I2C device,
// runs the start-up sequence, then replays the pipe's current register update
// list straight to the sensor, so that integration time, gains, frame length
// and compensation registers hold what the list holds before the platform's
// first hand-over. No step stops the sequence: the I2C operations report
// their own failures.
#include <unistd.h>

#include <cstdio>

#include "control/sensor_io.h"
#include "control/startup_table.h"
#include "core/sns_core.h"

namespace sc2335 {
namespace {

// Settling time between the start-up table and the register list replay.
constexpr useconds_t kReplaySettleUs = 10000;

void print_startup_banner()
{
    std::fputs("============================================================================\n"
               "===Smart Sc2335 27MInput 2lane 371.25Mbps 1080P30fps(MIPI) init success!=====\n"
               "============================================================================\n",
               stdout);
}

// Writes every entry of the pipe's current list, in index order, whatever its
// update flag and delay. Before the list is first built its count is 0 and
// nothing is written.
void replay_regs_list(int32_t pipe, const SnsCtx &ctx)
{
    const SnsRegsInfo &list = ctx.astRegsList[0];
    // The context is reachable from the application; never go past the
    // entries the list has room for.
    uint32_t num = list.u32RegNum < SNS_REG_ENTRY_NUM ? list.u32RegNum : SNS_REG_ENTRY_NUM;
    for (uint32_t i = 0; i < num; ++i) {
        (void)sc2335_write_register(pipe, list.astI2cEntry[i].u32RegAddr, list.astI2cEntry[i].u32Data);
    }
}

} // namespace
} // namespace sc2335

extern "C" void sc2335_linear_1080P30_init(int32_t pipe)
{
    if (!sc2335::pipe_valid(pipe)) {
        return;
    }
    using namespace sc2335;
    write_reg(pipe, kRegSoftwareReset, kSoftwareReset);
    (void)usleep(kResetSettleUs);
    for (const StartupWrite &w : kStartupBody) {
        (void)sc2335_write_register(pipe, w.u16Addr, w.u8Value);
    }
    write_reg(pipe, kRegStream, kStreamOn);
    (void)usleep(kStreamSettleUs);
    print_startup_banner();
}

extern "C" void sc2335_init(int32_t pipe)
{
    if (!sc2335::pipe_valid(pipe)) {
        return;
    }
    // A failed open is reported by the open itself; the writes that follow
    // then send nothing.
    (void)sc2335_i2c_init(pipe);
    sc2335_linear_1080P30_init(pipe);
    (void)usleep(sc2335::kReplaySettleUs);

    // The platform starts only registered pipes; without a context there is
    // no list to replay and nothing to mark.
    SnsCtx *ctx = sc2335::ctx_of(pipe);
    if (ctx == nullptr) {
        return;
    }
    sc2335::replay_regs_list(pipe, *ctx);
    ctx->bStarted = 1;
}

extern "C" int32_t sc2335_exit(int32_t pipe) { return sc2335_i2c_exit(pipe); }

extern "C" void sc2335_standby(int32_t pipe) { (void)pipe; }

extern "C" void sc2335_restart(int32_t pipe) { (void)pipe; }
