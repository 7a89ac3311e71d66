// The sensor's start-up table: linear 1920 x 1080 at 30 frames per second
// from a 27 MHz input clock over two MIPI lanes at 371.25 Mbps each.
//
// 118 register writes in one fixed order, with two waits: after the software
// reset (0x0103) and after streaming is switched on (0x0100 = 1). Several
// registers are written more than once; every write keeps its place. The
// frame length (0x320e/0x320f) is not in the table: it reaches the sensor
// through the register update list.
#ifndef SC2335_CONTROL_STARTUP_TABLE_H
#define SC2335_CONTROL_STARTUP_TABLE_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace sc2335 {

// One register write, then a wait in µs before the next step (0: none).
struct StartupWrite {
    uint16_t u16Addr;
    uint8_t u8Value;
    uint16_t u16WaitUs = 0;
};

// Settling time after the software reset.
constexpr uint16_t kResetSettleUs = 5000;
// Settling time after streaming is switched on.
constexpr uint16_t kStreamSettleUs = 10000;

constexpr size_t kStartupWriteNum = 118;

// clang-format off
constexpr std::array<StartupWrite, kStartupWriteNum> kStartupTable = {{
    {0x0103, 0x01, kResetSettleUs},
    {0x0100, 0x00}, {0x36e9, 0x80}, {0x36f9, 0x80}, {0x3f00, 0x0D},
    {0x3f04, 0x02}, {0x3f05, 0x0E}, {0x3316, 0x00}, {0x3338, 0x80},
    {0x337e, 0x00}, {0x3271, 0x00}, {0x3273, 0x03}, {0x3249, 0x0F},
    {0x330f, 0x03}, {0x333a, 0x02}, {0x330d, 0x18}, {0x3301, 0x22},
    {0x3302, 0x09}, {0x3304, 0x20}, {0x331e, 0x19}, {0x330b, 0xB0},
    {0x330c, 0x08}, {0x332b, 0x08}, {0x3366, 0x62}, {0x33a2, 0x07},
    {0x337c, 0x05}, {0x337d, 0x09}, {0x335f, 0x04}, {0x3207, 0x3F},
    {0x4505, 0x0A}, {0x3f09, 0x48}, {0x3e01, 0x20}, {0x3e02, 0x00},
    {0x3637, 0x20}, {0x330b, 0x88}, {0x391f, 0x18}, {0x3637, 0x20},
    {0x3614, 0x00}, {0x3908, 0x82}, {0x3e01, 0x8C}, {0x3e02, 0x20},
    {0x3333, 0x10}, {0x3306, 0x2E}, {0x330b, 0x84}, {0x3304, 0x28},
    {0x331e, 0x21}, {0x33ac, 0x04}, {0x33ae, 0x14}, {0x330e, 0x14},
    {0x334c, 0x04}, {0x3310, 0x06}, {0x330f, 0x05}, {0x333a, 0x04},
    {0x3630, 0x68}, {0x481d, 0x0A}, {0x4827, 0x03}, {0x5787, 0x10},
    {0x5788, 0x06}, {0x578a, 0x10}, {0x578b, 0x06}, {0x5790, 0x10},
    {0x5791, 0x10}, {0x5792, 0x00}, {0x5793, 0x10}, {0x5794, 0x10},
    {0x5795, 0x00}, {0x5799, 0x00}, {0x57c7, 0x10}, {0x57c8, 0x06},
    {0x57ca, 0x10}, {0x57cb, 0x06}, {0x57d1, 0x10}, {0x57d4, 0x10},
    {0x57d9, 0x00}, {0x3364, 0x17}, {0x3390, 0x08}, {0x3391, 0x18},
    {0x3392, 0x38}, {0x3301, 0x06}, {0x3393, 0x09}, {0x3394, 0x20},
    {0x3395, 0x20}, {0x3670, 0x08}, {0x369c, 0x08}, {0x369d, 0x38},
    {0x3690, 0x32}, {0x3691, 0x32}, {0x3692, 0x44}, {0x3670, 0x0C},
    {0x367e, 0x08}, {0x367f, 0x18}, {0x3677, 0x84}, {0x3678, 0x85},
    {0x3679, 0x87}, {0x3670, 0x0E}, {0x367c, 0x18}, {0x367d, 0x38},
    {0x3674, 0xA1}, {0x3675, 0x9C}, {0x3676, 0x9E}, {0x301f, 0x02},
    {0x363c, 0x0D}, {0x3306, 0x2E}, {0x3631, 0x84}, {0x3622, 0x16},
    {0x363c, 0x0E}, {0x3253, 0x08}, {0x330b, 0x94}, {0x4509, 0x20},
    {0x3314, 0x96}, {0x363a, 0x1F}, {0x3e01, 0x8C}, {0x3e02, 0x00},
    {0x3306, 0x30}, {0x3802, 0x00}, {0x36e9, 0x20}, {0x36f9, 0x27},
    {0x0100, 0x01, kStreamSettleUs},
}};
// clang-format on

// How often the table writes a register.
constexpr size_t startup_writes_of(uint16_t u16Addr)
{
    size_t n = 0;
    for (const StartupWrite &w : kStartupTable) {
        n += (w.u16Addr == u16Addr) ? 1 : 0;
    }
    return n;
}

// Total wait inside the table, in µs.
constexpr uint32_t startup_table_wait_us()
{
    uint32_t us = 0;
    for (const StartupWrite &w : kStartupTable) {
        us += w.u16WaitUs;
    }
    return us;
}

// Registers the table writes more than once.
constexpr size_t startup_repeated_registers()
{
    size_t n = 0;
    for (size_t i = 0; i < kStartupWriteNum; ++i) {
        size_t before = 0;
        size_t after = 0;
        for (size_t j = 0; j < kStartupWriteNum; ++j) {
            if (kStartupTable[j].u16Addr == kStartupTable[i].u16Addr) {
                before += (j < i) ? 1 : 0;
                after += (j > i) ? 1 : 0;
            }
        }
        n += (before == 0 && after > 0) ? 1 : 0;
    }
    return n;
}

// Reset first, then a wait; streaming on last, then a wait; no other waits.
static_assert(kStartupTable.front().u16Addr == 0x0103 && kStartupTable.front().u8Value == 0x01 &&
              kStartupTable.front().u16WaitUs == kResetSettleUs);
static_assert(kStartupTable.back().u16Addr == 0x0100 && kStartupTable.back().u8Value == 0x01 &&
              kStartupTable.back().u16WaitUs == kStreamSettleUs);
static_assert(startup_table_wait_us() == kResetSettleUs + kStreamSettleUs, "two waits only");

// Registers written more than once, and no others.
static_assert(startup_repeated_registers() == 15);
static_assert(startup_writes_of(0x0100) == 2 && startup_writes_of(0x3301) == 2 &&
              startup_writes_of(0x3304) == 2 && startup_writes_of(0x330f) == 2 &&
              startup_writes_of(0x331e) == 2 && startup_writes_of(0x333a) == 2 &&
              startup_writes_of(0x3637) == 2 && startup_writes_of(0x363c) == 2 &&
              startup_writes_of(0x36e9) == 2 && startup_writes_of(0x36f9) == 2);
static_assert(startup_writes_of(0x3306) == 3 && startup_writes_of(0x3670) == 3 &&
              startup_writes_of(0x3e01) == 3 && startup_writes_of(0x3e02) == 3);
static_assert(startup_writes_of(0x330b) == 4);
// The frame length is left to the register update list.
static_assert(startup_writes_of(0x320e) == 0 && startup_writes_of(0x320f) == 0);

} // namespace sc2335

#endif // SC2335_CONTROL_STARTUP_TABLE_H
