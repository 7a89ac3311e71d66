// SPDX-License-Identifier: MIT
// The body of the sensor's start-up sequence: linear 1080p30, 27 MHz input, two MIPI lanes.
//
// The sequence (sc2335_linear_1080P30_init) resets the sensor, waits, writes
// this body, switches streaming on and waits again: 118 writes in all. The
// body's 116 writes keep one fixed order; several registers are written more
// than once and every write keeps its place. The registers that other parts
// of the plug-in also handle stand here by their names. The frame length is
// not in the body: it reaches the sensor through the register update list.
#ifndef SC2335_CONTROL_STARTUP_TABLE_H
#define SC2335_CONTROL_STARTUP_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/sensor_regs.h"

namespace sc2335 {

// Settling time after the software reset, in µs.
constexpr uint32_t kResetSettleUs = 5000;
// Settling time after streaming is switched on, in µs.
constexpr uint32_t kStreamSettleUs = 10000;

constexpr uint8_t kSoftwareReset = 0x01;
constexpr uint8_t kStreamOn = 0x01;
constexpr uint8_t kStreamOff = 0x00;

// One register write of the body.
struct StartupWrite {
    uint16_t u16Addr;
    uint8_t u8Value;
};

// The integration time's middle and low bytes.
constexpr uint16_t kIntTimeMid = reg_byte_addr(kRegIntTime, 1);
constexpr uint16_t kIntTimeLow = reg_byte_addr(kRegIntTime, 2);

// clang-format off
constexpr std::array<StartupWrite, 116> kStartupBody = {{
    {reg_addr(kRegStream), kStreamOff},
    {0x36e9, 0x80}, {0x36f9, 0x80}, {0x3f00, 0x0D}, {0x3f04, 0x02}, {0x3f05, 0x0E},
    {0x3316, 0x00}, {0x3338, 0x80}, {0x337e, 0x00}, {0x3271, 0x00}, {0x3273, 0x03},
    {0x3249, 0x0F}, {0x330f, 0x03}, {0x333a, 0x02}, {0x330d, 0x18}, {0x3301, 0x22},
    {0x3302, 0x09}, {0x3304, 0x20}, {0x331e, 0x19}, {0x330b, 0xB0}, {0x330c, 0x08},
    {0x332b, 0x08}, {0x3366, 0x62}, {0x33a2, 0x07}, {0x337c, 0x05}, {0x337d, 0x09},
    {0x335f, 0x04}, {0x3207, 0x3F}, {0x4505, 0x0A}, {0x3f09, 0x48},
    {kIntTimeMid, 0x20}, {kIntTimeLow, 0x00},
    {0x3637, 0x20}, {0x330b, 0x88}, {0x391f, 0x18}, {0x3637, 0x20}, {0x3614, 0x00},
    {0x3908, 0x82},
    {kIntTimeMid, 0x8C}, {kIntTimeLow, 0x20},
    {0x3333, 0x10}, {0x3306, 0x2E}, {0x330b, 0x84}, {0x3304, 0x28}, {0x331e, 0x21},
    {0x33ac, 0x04}, {0x33ae, 0x14}, {0x330e, 0x14}, {0x334c, 0x04}, {0x3310, 0x06},
    {0x330f, 0x05}, {0x333a, 0x04}, {0x3630, 0x68}, {0x481d, 0x0A}, {0x4827, 0x03},
    {reg_addr(kReg5787), 0x10}, {reg_addr(kReg5788), 0x06},
    {0x578a, 0x10}, {0x578b, 0x06},
    {reg_addr(kReg5790), 0x10}, {reg_addr(kReg5791), 0x10},
    {0x5792, 0x00}, {0x5793, 0x10}, {0x5794, 0x10}, {0x5795, 0x00},
    {reg_addr(kReg5799), 0x00},
    {0x57c7, 0x10}, {0x57c8, 0x06}, {0x57ca, 0x10}, {0x57cb, 0x06}, {0x57d1, 0x10},
    {0x57d4, 0x10}, {0x57d9, 0x00}, {0x3364, 0x17}, {0x3390, 0x08}, {0x3391, 0x18},
    {0x3392, 0x38}, {0x3301, 0x06}, {0x3393, 0x09}, {0x3394, 0x20}, {0x3395, 0x20},
    {0x3670, 0x08}, {0x369c, 0x08}, {0x369d, 0x38}, {0x3690, 0x32}, {0x3691, 0x32},
    {0x3692, 0x44}, {0x3670, 0x0C}, {0x367e, 0x08}, {0x367f, 0x18}, {0x3677, 0x84},
    {0x3678, 0x85}, {0x3679, 0x87}, {0x3670, 0x0E}, {0x367c, 0x18}, {0x367d, 0x38},
    {0x3674, 0xA1}, {0x3675, 0x9C}, {0x3676, 0x9E}, {0x301f, 0x02},
    {reg_addr(kReg363c), 0x0D},
    {0x3306, 0x2E}, {0x3631, 0x84}, {0x3622, 0x16},
    {reg_addr(kReg363c), 0x0E},
    {0x3253, 0x08}, {0x330b, 0x94}, {0x4509, 0x20}, {0x3314, 0x96}, {0x363a, 0x1F},
    {kIntTimeMid, 0x8C}, {kIntTimeLow, 0x00},
    {0x3306, 0x30}, {0x3802, 0x00}, {0x36e9, 0x20}, {0x36f9, 0x27},
}};
// clang-format on

// How often the body writes a register.
constexpr size_t body_writes_of(uint16_t u16Addr)
{
    size_t n = 0;
    for (const StartupWrite &w : kStartupBody) {
        n += (w.u16Addr == u16Addr) ? 1 : 0;
    }
    return n;
}

// The reset and the switch to streaming are the sequence's own steps, and
// the frame length is left to the register update list.
static_assert(body_writes_of(reg_addr(kRegSoftwareReset)) == 0, "no reset inside the body");
static_assert(kStartupBody.front().u16Addr == reg_addr(kRegStream) &&
                  kStartupBody.front().u8Value == kStreamOff && body_writes_of(reg_addr(kRegStream)) == 1,
              "streaming off first, and left off through the body");
static_assert(body_writes_of(reg_byte_addr(kRegFrameLength, 0)) == 0 &&
                  body_writes_of(reg_byte_addr(kRegFrameLength, 1)) == 0,
              "no frame length in the body");

} // namespace sc2335

#endif // SC2335_CONTROL_STARTUP_TABLE_H
