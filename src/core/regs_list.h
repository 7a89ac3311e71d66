// SPDX-License-Identifier: MIT
// The register update list's fixed content and the one way its entries' data are written.
//
// The list is the sensor's per-frame registers in a fixed order, one entry
// per byte: for each register its delay in frames and the data
// sensor_global_init gives it. The AE callbacks store a register's value
// with set_reg_data, which splits it into the data of the register's
// entries; the hand-over (regs_list.cpp) flags and copies them.
#ifndef SC2335_CORE_REGS_LIST_H
#define SC2335_CORE_REGS_LIST_H

#include <array>

#include "core/sensor_regs.h"
#include "sc2335/sc2335.h"

namespace sc2335 {

// Entries of the list, named by their register. 0x3812 has two entries,
// before and after the compensation entries.
enum RegEntry : uint32_t {
    REG_3E00 = 0,
    REG_3E01,
    REG_3E02,
    REG_3E06,
    REG_3E07,
    REG_3E08,
    REG_3E09,
    REG_320E,
    REG_320F,
    REG_3812_FIRST,
    REG_363C,
    REG_5787,
    REG_5788,
    REG_5790,
    REG_5791,
    REG_5799,
    REG_3812_SECOND,
    REG_ENTRY_NUM
};
static_assert(REG_ENTRY_NUM == SNS_REG_ENTRY_NUM, "entry names cover the list");

// 0x3812 before and after the compensation entries.
constexpr uint8_t kReg3812Open = 0x00;
constexpr uint8_t kReg3812Close = 0x30;

// One register of the list: the integration time, the gains and the frame
// length take effect at once; the compensation registers, enclosed by the
// two 0x3812 writes, one frame later. The defaults are the standard frame,
// the longest integration time it allows and both gains at 1.
struct ListReg {
    SnsReg reg;
    uint8_t u8DelayFrames;
    uint32_t u32Default;
};
constexpr ListReg kListRegs[] = {
    {kRegIntTime, 0, int_time_reg(kFrameLinesStd - kIntTimeMargin)},
    {kRegDigitalGain, 0, kDigitalGainCode1x},
    {kRegAnalogGain, 0, kAnalogGainCode1x},
    {kRegFrameLength, 0, kFrameRegStd},
    {kReg3812, 1, kReg3812Open},
    {kReg363c, 1, 0x0E},
    {kReg5787, 1, 0x10},
    {kReg5788, 1, 0x06},
    {kReg5790, 1, 0x10},
    {kReg5791, 1, 0x10},
    {kReg5799, 1, 0x00},
    {kReg3812, 1, kReg3812Close},
};

// One entry of the list: a byte of one of the registers above.
struct RegEntryDef {
    uint16_t u16Addr;
    uint8_t u8DelayFrames;
    uint8_t u8Default;
};

constexpr std::array<RegEntryDef, REG_ENTRY_NUM> list_entries()
{
    std::array<RegEntryDef, REG_ENTRY_NUM> a{};
    uint32_t e = 0;
    for (const ListReg &r : kListRegs) {
        for (uint32_t i = 0; i < reg_bytes(r.reg); ++i, ++e) {
            a[e] = {reg_byte_addr(r.reg, i), r.u8DelayFrames, reg_byte_value(r.reg, r.u32Default, i)};
        }
    }
    return a;
}
inline constexpr std::array<RegEntryDef, REG_ENTRY_NUM> kRegEntries = list_entries();

// The first entry of a register of the list (for 0x3812, the first one).
constexpr uint32_t list_entry_of(SnsReg reg)
{
    for (uint32_t e = 0; e < REG_ENTRY_NUM; ++e) {
        if (kRegEntries[e].u16Addr == reg_addr(reg)) {
            return e;
        }
    }
    return REG_ENTRY_NUM;
}

// The registers' bytes fill the list exactly, and each entry name stands
// for its register.
constexpr bool entries_named()
{
    uint32_t n = 0;
    for (const ListReg &r : kListRegs) {
        n += reg_bytes(r.reg);
    }
    return n == REG_ENTRY_NUM && list_entry_of(kRegIntTime) == REG_3E00 &&
           list_entry_of(kRegDigitalGain) == REG_3E06 && list_entry_of(kRegAnalogGain) == REG_3E08 &&
           list_entry_of(kRegFrameLength) == REG_320E && list_entry_of(kReg3812) == REG_3812_FIRST &&
           kRegEntries[REG_3812_SECOND].u16Addr == reg_addr(kReg3812) &&
           list_entry_of(kReg363c) == REG_363C && list_entry_of(kReg5787) == REG_5787 &&
           list_entry_of(kReg5788) == REG_5788 && list_entry_of(kReg5790) == REG_5790 &&
           list_entry_of(kReg5791) == REG_5791 && list_entry_of(kReg5799) == REG_5799;
}
static_assert(entries_named(), "entry names and registers agree");

// The list's delay depth: entries are written at once or one frame later.
constexpr uint8_t kRegsDelayDepth = 2;

// The data of one entry of the pipe's current list.
inline uint32_t &reg_data(SnsCtx *ctx, RegEntry e) { return ctx->astRegsList[0].astI2cEntry[e].u32Data; }

// Stores a value of register R in the pipe's current list: each of its
// bytes becomes the data of its entry, the most significant first.
template <SnsReg R> inline void set_reg_data(SnsCtx *ctx, uint32_t value)
{
    constexpr uint32_t first = list_entry_of(R);
    static_assert(first < REG_ENTRY_NUM, "the register is in the list");
    for (uint32_t i = 0; i < reg_bytes(R); ++i) {
        ctx->astRegsList[0].astI2cEntry[first + i].u32Data = reg_byte_value(R, value, i);
    }
}

// ISP callback: hands the list over to the platform.
int32_t cmos_get_sns_regs_info(int32_t pipe, SnsRegsInfo *pstRegsInfo);

} // namespace sc2335

#endif // SC2335_CORE_REGS_LIST_H
