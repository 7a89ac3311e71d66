// The fixed content of the register update list: for each entry its
// register, its delay in frames and the data sensor_global_init gives it.
#ifndef SC2335_CORE_REGS_LIST_H
#define SC2335_CORE_REGS_LIST_H

#include <array>

#include "core/sns_core.h"

namespace sc2335 {

struct RegEntryDef {
    uint16_t u16Addr;
    uint8_t u8DelayFrames;
    uint8_t u8Default;
};

// In list order. The integration time (0x3e00..0x3e02), the gains
// (0x3e06..0x3e09) and the frame length (0x320e/0x320f) take effect at once;
// the compensation registers, enclosed by the two 0x3812 writes, one frame
// later. The defaults are 2240 lines of integration time, both gains at 1 and
// a frame of 2250 lines (register value 1125).
// clang-format off
constexpr std::array<RegEntryDef, REG_ENTRY_NUM> kRegEntries = {{
    {0x3e00, 0, 0x00}, {0x3e01, 0, 0x8C}, {0x3e02, 0, 0x00}, {0x3e06, 0, 0x00},
    {0x3e07, 0, 0x80}, {0x3e08, 0, 0x03}, {0x3e09, 0, 0x40}, {0x320e, 0, 0x04},
    {0x320f, 0, 0x65}, {0x3812, 1, 0x00}, {0x363c, 1, 0x0E}, {0x5787, 1, 0x10},
    {0x5788, 1, 0x06}, {0x5790, 1, 0x10}, {0x5791, 1, 0x10}, {0x5799, 1, 0x00},
    {0x3812, 1, 0x30},
}};
// clang-format on

static_assert(kRegEntries[REG_3E00].u16Addr == 0x3e00 && kRegEntries[REG_3E09].u16Addr == 0x3e09);
static_assert(kRegEntries[REG_320E].u16Addr == 0x320e && kRegEntries[REG_320F].u16Addr == 0x320f);
static_assert(kRegEntries[REG_3812_FIRST].u16Addr == 0x3812 &&
              kRegEntries[REG_3812_SECOND].u16Addr == 0x3812);
static_assert(kRegEntries[REG_363C].u16Addr == 0x363c && kRegEntries[REG_5799].u16Addr == 0x5799);
static_assert(kRegEntries[REG_320F].u8DelayFrames == 0 && kRegEntries[REG_3812_FIRST].u8DelayFrames == 1);
static_assert(((kRegEntries[REG_320E].u8Default << 8) | kRegEntries[REG_320F].u8Default) == kFrameRegStd,
              "default frame length register value: 2250 AE lines");
static_assert(((kRegEntries[REG_3E00].u8Default << 12) | (kRegEntries[REG_3E01].u8Default << 4) |
               (kRegEntries[REG_3E02].u8Default >> 4)) == 2240,
              "default integration time: 2240 AE lines");

// The list's header and entry widths.
constexpr uint8_t kRegsDelayDepth = 2;

// The ISP callback that hands the list over; defined in regs_list.cpp.
struct RegsListOps {
    int32_t (*pfnGetSnsRegsInfo)(int32_t pipe, SnsRegsInfo *pstRegsInfo);
};
extern const RegsListOps g_stRegsListOps;

} // namespace sc2335

#endif // SC2335_CORE_REGS_LIST_H
