// SPDX-License-Identifier: MIT
// The body of the sensor's start-up sequence: linear 1080p30, 27 MHz input, two MIPI lanes.
//
// The sequence (sc2335_linear_1080P30_init) resets the sensor, waits, writes
// this body, switches streaming on and waits again: 118 writes in all. The
// body's 116 byte writes keep one fixed order; several registers are written
// more than once and every write keeps its place. Here the body stands one
// register per line, in sections by register block; the registers that other
// parts of the plug-in also handle stand by their names. The frame length is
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

// One write of the body as written here: a register and its value. A
// register wider than a byte goes to the sensor as its bytes, the most
// significant first, one write each.
struct StartupReg {
    SnsReg reg;
    uint32_t value;
};

// One byte write, as the sequence sends it.
struct StartupWrite {
    uint16_t u16Addr;
    uint8_t u8Value;
};

// The integration time's two lower bytes as one register: the body sets
// them, never its top byte.
constexpr SnsReg kRegIntTimeLow16 = reg16(reg_byte_addr(kRegIntTime, 1));

// clang-format off
constexpr std::array kStartupRegs = std::to_array<StartupReg>({
    // Streaming off while the sensor is set up.
    {kRegStream, kStreamOff},

    // 0x36e9 and 0x36f9, set again last of all.
    {reg8(0x36e9), 0x80},
    {reg8(0x36f9), 0x80},

    // Block 0x3fxx.
    {reg8(0x3f00), 0x0D},
    {reg8(0x3f04), 0x02},
    {reg8(0x3f05), 0x0E},

    // Block 0x33xx.
    {reg8(0x3316), 0x00},
    {reg8(0x3338), 0x80},
    {reg8(0x337e), 0x00},

    // Block 0x32xx.
    {reg8(0x3271), 0x00},
    {reg8(0x3273), 0x03},
    {reg8(0x3249), 0x0F},

    // Block 0x33xx.
    {reg8(0x330f), 0x03},
    {reg8(0x333a), 0x02},
    {reg8(0x330d), 0x18},
    {reg8(0x3301), 0x22},
    {reg8(0x3302), 0x09},
    {reg8(0x3304), 0x20},
    {reg8(0x331e), 0x19},
    {reg8(0x330b), 0xB0},
    {reg8(0x330c), 0x08},
    {reg8(0x332b), 0x08},
    {reg8(0x3366), 0x62},
    {reg8(0x33a2), 0x07},
    {reg8(0x337c), 0x05},
    {reg8(0x337d), 0x09},
    {reg8(0x335f), 0x04},

    // One write each to blocks 0x32xx, 0x45xx and 0x3fxx.
    {reg8(0x3207), 0x3F},
    {reg8(0x4505), 0x0A},
    {reg8(0x3f09), 0x48},

    // The integration time's two lower bytes (first of three settings).
    {kRegIntTimeLow16, 0x2000},

    // Blocks 0x36xx, 0x33xx and 0x39xx, interleaved.
    {reg8(0x3637), 0x20},
    {reg8(0x330b), 0x88},
    {reg8(0x391f), 0x18},
    {reg8(0x3637), 0x20},
    {reg8(0x3614), 0x00},
    {reg8(0x3908), 0x82},

    // The integration time's two lower bytes (second setting).
    {kRegIntTimeLow16, 0x8C20},

    // Block 0x33xx.
    {reg8(0x3333), 0x10},
    {reg8(0x3306), 0x2E},
    {reg8(0x330b), 0x84},
    {reg8(0x3304), 0x28},
    {reg8(0x331e), 0x21},
    {reg8(0x33ac), 0x04},
    {reg8(0x33ae), 0x14},
    {reg8(0x330e), 0x14},
    {reg8(0x334c), 0x04},
    {reg8(0x3310), 0x06},
    {reg8(0x330f), 0x05},
    {reg8(0x333a), 0x04},

    // Block 0x36xx.
    {reg8(0x3630), 0x68},

    // Block 0x48xx.
    {reg8(0x481d), 0x0A},
    {reg8(0x4827), 0x03},

    // Block 0x57xx; the gain-dependent compensation registers among them by name.
    {kReg5787, 0x10},
    {kReg5788, 0x06},
    {reg8(0x578a), 0x10},
    {reg8(0x578b), 0x06},
    {kReg5790, 0x10},
    {kReg5791, 0x10},
    {reg8(0x5792), 0x00},
    {reg8(0x5793), 0x10},
    {reg8(0x5794), 0x10},
    {reg8(0x5795), 0x00},
    {kReg5799, 0x00},
    {reg8(0x57c7), 0x10},
    {reg8(0x57c8), 0x06},
    {reg8(0x57ca), 0x10},
    {reg8(0x57cb), 0x06},
    {reg8(0x57d1), 0x10},
    {reg8(0x57d4), 0x10},
    {reg8(0x57d9), 0x00},

    // Block 0x33xx.
    {reg8(0x3364), 0x17},
    {reg8(0x3390), 0x08},
    {reg8(0x3391), 0x18},
    {reg8(0x3392), 0x38},
    {reg8(0x3301), 0x06},
    {reg8(0x3393), 0x09},
    {reg8(0x3394), 0x20},
    {reg8(0x3395), 0x20},

    // Block 0x36xx; 0x3670 three times.
    {reg8(0x3670), 0x08},
    {reg8(0x369c), 0x08},
    {reg8(0x369d), 0x38},
    {reg8(0x3690), 0x32},
    {reg8(0x3691), 0x32},
    {reg8(0x3692), 0x44},
    {reg8(0x3670), 0x0C},
    {reg8(0x367e), 0x08},
    {reg8(0x367f), 0x18},
    {reg8(0x3677), 0x84},
    {reg8(0x3678), 0x85},
    {reg8(0x3679), 0x87},
    {reg8(0x3670), 0x0E},
    {reg8(0x367c), 0x18},
    {reg8(0x367d), 0x38},
    {reg8(0x3674), 0xA1},
    {reg8(0x3675), 0x9C},
    {reg8(0x3676), 0x9E},

    // Block 0x30xx.
    {reg8(0x301f), 0x02},

    // Compensation register 0x363c, twice, around blocks 0x33xx and 0x36xx.
    {kReg363c, 0x0D},
    {reg8(0x3306), 0x2E},
    {reg8(0x3631), 0x84},
    {reg8(0x3622), 0x16},
    {kReg363c, 0x0E},

    // Blocks 0x32xx, 0x33xx, 0x45xx and 0x36xx.
    {reg8(0x3253), 0x08},
    {reg8(0x330b), 0x94},
    {reg8(0x4509), 0x20},
    {reg8(0x3314), 0x96},
    {reg8(0x363a), 0x1F},

    // The integration time's two lower bytes (last setting).
    {kRegIntTimeLow16, 0x8C00},

    // Blocks 0x33xx and 0x38xx.
    {reg8(0x3306), 0x30},
    {reg8(0x3802), 0x00},

    // 0x36e9 and 0x36f9, last.
    {reg8(0x36e9), 0x20},
    {reg8(0x36f9), 0x27},
});
// clang-format on

// The body's byte writes, in order.
constexpr size_t kStartupBodyWrites = [] {
    size_t n = 0;
    for (const StartupReg &r : kStartupRegs) {
        n += reg_bytes(r.reg);
    }
    return n;
}();
constexpr std::array<StartupWrite, kStartupBodyWrites> kStartupBody = [] {
    std::array<StartupWrite, kStartupBodyWrites> bytes{};
    size_t k = 0;
    for (const StartupReg &r : kStartupRegs) {
        for (uint32_t i = 0; i < reg_bytes(r.reg); ++i) {
            bytes[k++] = {reg_byte_addr(r.reg, i), reg_byte_value(r.reg, r.value, i)};
        }
    }
    return bytes;
}();
static_assert(kStartupBody.size() == 116, "the body is 116 byte writes");

// Every value fits its register.
constexpr bool values_fit()
{
    for (const StartupReg &r : kStartupRegs) {
        if (reg_bytes(r.reg) < 4 && (r.value >> (8 * reg_bytes(r.reg))) != 0) {
            return false;
        }
    }
    return true;
}
static_assert(values_fit(), "a value wider than its register");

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
