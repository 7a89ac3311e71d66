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
        e.u8DevAddr = kI2cAddr8;
        e.u32AddrBytes = kRegAddrBytes;
        e.u32DataBytes = kRegDataBytes;
        e.u8DelayFrames = kRegEntries[i].u8DelayFrames;
        e.u32RegAddr = kRegEntries[i].u16Addr;
    }
}

// Flags the entries whose data changed since the last hand-over, and brings
// the reference up to date with them. The two 0x3812 writes go with any
// change of 0x363c, 0x5787 or 0x5799, and only then.
//
// Between hand-overs the two lists differ in nothing but the entries' data
// and flags: only this file writes their other bytes, and the full list that
// made the pair ready was copied whole. So bringing the data and the flags
// over makes the reference equal to the list handed over, without copying
// the other 1000-odd bytes again.
void flag_changes(SnsRegsInfo &list, SnsRegsInfo &last)
{
    SnsI2cEntry *e = list.astI2cEntry;
    SnsI2cEntry *r = last.astI2cEntry;
    uint32_t n = list.u32RegNum < REG_ENTRY_NUM ? list.u32RegNum : REG_ENTRY_NUM;
    uint32_t i = 0;
    for (; i < n; ++i) {
        uint32_t u32Data = e[i].u32Data;
        SnsBool bChanged = u32Data != r[i].u32Data;
        e[i].bUpdate = bChanged;
        r[i].bUpdate = bChanged;
        r[i].u32Data = u32Data;
    }
    for (; i < REG_ENTRY_NUM; ++i) {
        r[i].bUpdate = e[i].bUpdate;
        r[i].u32Data = e[i].u32Data;
    }

    SnsBool bCompensation = e[REG_363C].bUpdate || e[REG_5787].bUpdate || e[REG_5799].bUpdate;
    e[REG_3812_FIRST].bUpdate = r[REG_3812_FIRST].bUpdate = bCompensation;
    e[REG_3812_SECOND].bUpdate = r[REG_3812_SECOND].bUpdate = bCompensation;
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

    // The platform's record always gets the whole list; the reference
    // becomes a copy of it, whole after a build, entry by entry otherwise.
    SnsRegsInfo &list = ctx->astRegsList[0];
    if (ctx->bRegsReady && pstRegsInfo->bIncremental) {
        flag_changes(list, ctx->astRegsList[1]);
        std::memcpy(pstRegsInfo, &list, sizeof(list));
    } else {
        build_full_list(pipe, list);
        ctx->bRegsReady = 1;
        std::memcpy(pstRegsInfo, &list, sizeof(list));
        std::memcpy(&ctx->astRegsList[1], &list, sizeof(list));
    }
    ctx->au32FrameLines[1] = ctx->au32FrameLines[0];
    return 0;
}

} // namespace sc2335
