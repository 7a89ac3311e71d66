// SPDX-License-Identifier: MIT
// Hand-over of the register update list to the platform.
//
// The AE callbacks only store data in the pipe's current list. Here the list
// gets its fixed parts (once after every reset), each entry is flagged for the
// platform to write, and the list is copied into the platform's record and
// kept as the reference for the next changes-only hand-over.
#include <cstring>

#include "core/sns_core.h"

namespace sc2335 {
namespace {

// Header, addresses, widths, delays, and every entry flagged. The entries'
// data stay as the defaults and the AE callbacks left them.
void build_full_list(int32_t pipe, SnsRegsInfo &list)
{
    list.enBusType = 0;
    list.u32RegNum = REG_ENTRY_NUM;
    list.u8DelayDepth = kRegsDelayDepth;
    list.unBusInfo = g_aunSc2335BusInfo[pipe];
    for (uint32_t i = 0; i < REG_ENTRY_NUM; ++i) {
        SnsI2cEntry &e = list.astI2cEntry[i];
        e.bUpdate = 1;
        e.u8DevAddr = sc2335_i2c_addr;
        e.u32AddrBytes = sc2335_addr_byte;
        e.u32DataBytes = sc2335_data_byte;
        e.u8DelayFrames = kRegEntries[i].u8DelayFrames;
        e.u32RegAddr = kRegEntries[i].u16Addr;
    }
}

// Flags the entries whose data changed since the last hand-over. The two
// 0x3812 writes go with any change of 0x363c, 0x5787 or 0x5799, and only then.
void flag_changes(SnsRegsInfo &list, const SnsRegsInfo &last)
{
    uint32_t n = list.u32RegNum < REG_ENTRY_NUM ? list.u32RegNum : REG_ENTRY_NUM;
    for (uint32_t i = 0; i < n; ++i) {
        list.astI2cEntry[i].bUpdate = list.astI2cEntry[i].u32Data != last.astI2cEntry[i].u32Data;
    }

    SnsI2cEntry *e = list.astI2cEntry;
    SnsBool bCompensation = e[REG_363C].bUpdate || e[REG_5787].bUpdate || e[REG_5799].bUpdate;
    e[REG_3812_FIRST].bUpdate = bCompensation;
    e[REG_3812_SECOND].bUpdate = bCompensation;
    if (bCompensation) {
        std::printf("R5787 = 0x%x, R5799 = 0x%x\n", e[REG_5787].u32Data, e[REG_5799].u32Data);
    }
}

} // namespace

int32_t cmos_get_sns_regs_info(int32_t pipe, SnsRegsInfo *pstRegsInfo)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (pstRegsInfo == nullptr || ctx == nullptr) {
        SNS_TRACE_NULL();
        return SNS_ERR_NULL_PTR;
    }

    SnsRegsInfo &list = ctx->astRegsList[0];
    if (ctx->bRegsReady && pstRegsInfo->bIncremental) {
        flag_changes(list, ctx->astRegsList[1]);
    } else {
        build_full_list(pipe, list);
        ctx->bRegsReady = 1;
    }

    std::memcpy(pstRegsInfo, &list, sizeof(list));
    std::memcpy(&ctx->astRegsList[1], &list, sizeof(list));
    ctx->au32FrameLines[1] = ctx->au32FrameLines[0];
    return 0;
}

} // namespace sc2335
