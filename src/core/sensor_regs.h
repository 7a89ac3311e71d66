// SPDX-License-Identifier: MIT
// The sensor as the whole plug-in sees it: bus identity, shared registers by name and width, shared facts.
//
// A register is its address and its width in bytes, in one word, as the
// kernel's CCI helpers write it (CCI_REG16(0x320e)). A register wider than
// a byte spans consecutive addresses, most significant byte at the lowest
// address; each byte travels as one 8-bit register write.
#ifndef SC2335_CORE_SENSOR_REGS_H
#define SC2335_CORE_SENSOR_REGS_H

#include <cstdint>

namespace sc2335 {

// The sensor on its bus: 7-bit address 0x30, which the platform's register
// list carries in its 8-bit form; 16-bit register addresses, 8-bit data.
constexpr uint8_t kI2cAddr = 0x30;
constexpr uint8_t kI2cAddr8 = kI2cAddr << 1;
constexpr uint32_t kRegAddrBytes = 2;
constexpr uint32_t kRegDataBytes = 1;

using SnsReg = uint32_t;

constexpr SnsReg reg8(uint16_t u16Addr) { return (1u << 16) | u16Addr; }
constexpr SnsReg reg16(uint16_t u16Addr) { return (2u << 16) | u16Addr; }
constexpr SnsReg reg24(uint16_t u16Addr) { return (3u << 16) | u16Addr; }

constexpr uint32_t reg_bytes(SnsReg reg) { return reg >> 16; }
constexpr uint16_t reg_addr(SnsReg reg) { return static_cast<uint16_t>(reg); }

// The address of byte i of the register, 0 the most significant.
constexpr uint16_t reg_byte_addr(SnsReg reg, uint32_t i) { return static_cast<uint16_t>(reg_addr(reg) + i); }

// Byte i of a value of the register, 0 the most significant: what is
// written to reg_byte_addr(reg, i). Bits above the register's width are
// dropped.
constexpr uint8_t reg_byte_value(SnsReg reg, uint32_t value, uint32_t i)
{
    return static_cast<uint8_t>(value >> (8 * (reg_bytes(reg) - 1 - i)));
}

// Start-up and streaming.
constexpr SnsReg kRegSoftwareReset = reg8(0x0103); // 1: reset
constexpr SnsReg kRegStream = reg8(0x0100);        // 1: streaming on, 0: off

// Exposure. The integration time holds 16 times the time in AE lines (20
// bits used); the gains hold the codes of the gain tables; the frame length
// counts units of two AE lines.
constexpr SnsReg kRegIntTime = reg24(0x3e00);
constexpr SnsReg kRegDigitalGain = reg16(0x3e06);
constexpr SnsReg kRegAnalogGain = reg16(0x3e08);
constexpr SnsReg kRegFrameLength = reg16(0x320e);

// The gain-dependent compensation registers, and 0x3812, written before and
// after them.
constexpr SnsReg kReg3812 = reg8(0x3812);
constexpr SnsReg kReg363c = reg8(0x363c);
constexpr SnsReg kReg5787 = reg8(0x5787);
constexpr SnsReg kReg5788 = reg8(0x5788);
constexpr SnsReg kReg5790 = reg8(0x5790);
constexpr SnsReg kReg5791 = reg8(0x5791);
constexpr SnsReg kReg5799 = reg8(0x5799);

// The integration-time register's value for a time in AE lines.
constexpr uint32_t int_time_reg(uint32_t u32Lines) { return u32Lines << 4; }

// The gain registers' codes for gain 1: the first row of the gain tables.
constexpr uint32_t kAnalogGainCode1x = 0x0340;
constexpr uint32_t kDigitalGainCode1x = 0x0080;

// The frame length in AE lines is twice the frame-length register's value.
// The standard frame at the standard rate, and the longest frame the
// register can hold.
constexpr uint32_t kFpsStd = 30;
constexpr uint32_t kFrameRegStd = 1125;
constexpr uint32_t kFrameLinesStd = 2 * kFrameRegStd;
constexpr uint32_t kFrameRegMax = 0x7FFF;
constexpr uint32_t kFrameLinesMax = 2 * kFrameRegMax;

// The integration time stays this many lines below the frame length.
constexpr uint32_t kIntTimeMargin = 10;

} // namespace sc2335

#endif // SC2335_CORE_SENSOR_REGS_H
