// SPDX-License-Identifier: MIT
// The tests' oracle, from the workbench's facts.
#include "support/oracle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "text_format.h"
#include "vsensor/facts.h"

namespace sc2335test {

// flagged walks SNS_REG_ENTRY_NUM entries while the loops in this namespace count to kEntryCount;
// the equality keeps them covering the same entries.
static_assert(SNS_REG_ENTRY_NUM == vsensor::kEntryCount, "the shared record holds the whole list");

namespace {

using support::format;

std::string header_fault(const SnsRegsInfo &l, ListForm form)
{
    bool built = l.u32RegNum == vsensor::kEntryCount;
    // A count of 0 passes only under EmptyOrBuilt. Anything else but kEntryCount fails in both
    // forms, so a count of 5 gives "u32RegNum 5".
    if (!built && (form == ListForm::Built || l.u32RegNum != 0)) {
        return format("u32RegNum %u", l.u32RegNum);
    }
    if (l.bIncremental != 0 || l.enBusType != 0) {
        return format("bIncremental %u enBusType %u", l.bIncremental, l.enBusType);
    }
    if (!all_zero(l.au8Reserved0, sizeof(l.au8Reserved0)) ||
        !all_zero(l.au8Reserved1, sizeof(l.au8Reserved1))) {
        return "reserved bytes written";
    }
    // The expected depth follows the count: a list that is still empty must hold 0 here too.
    uint8_t depth = built ? vsensor::kListDelayDepth : 0;
    return l.u8DelayDepth == depth ? "" : format("u8DelayDepth %u", l.u8DelayDepth);
}

std::string entry_fault(const SnsI2cEntry &e, int i, bool built)
{
    if (e.u32Data > 0xFF || e.u8Reserved0 != 0 || e.u8Reserved1 != 0) {
        return format("entry %d data 0x%x reserved %u/%u", i, e.u32Data, e.u8Reserved0, e.u8Reserved1);
    }
    const vsensor::EntryFact &f = vsensor::kListEntries[i];
    // A built entry must match its row of facts, with bUpdate free to be 0 or 1. Before that all
    // these fields must be zero, while u32Data, checked above only for its range, may already hold
    // a default, as in defaults_list.
    bool ok = built ? e.u32RegAddr == f.reg && e.u8DelayFrames == f.delayFrames &&
                          e.u8DevAddr == vsensor::kDeviceAddr8 && e.u32AddrBytes == vsensor::kAddrBytes &&
                          e.u32DataBytes == vsensor::kDataBytes && e.bUpdate <= 1
                    : e.u32RegAddr == 0 && e.u8DelayFrames == 0 && e.u8DevAddr == 0 && e.u32AddrBytes == 0 &&
                          e.u32DataBytes == 0 && e.bUpdate == 0;
    if (ok) {
        return "";
    }
    return format("entry %d fixed parts {addr 0x%x delay %u dev 0x%x widths %u/%u update %u}%s", i,
                  e.u32RegAddr, e.u8DelayFrames, e.u8DevAddr, e.u32AddrBytes, e.u32DataBytes, e.bUpdate,
                  built ? "" : " before the list is built");
}

} // namespace

bool all_zero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::all_of(b, b + n, [](uint8_t c) { return c == 0; });
}

std::string list_fault(const SnsRegsInfo &l, ListForm form)
{
    std::string fault = header_fault(l, form);
    bool built = l.u32RegNum == vsensor::kEntryCount;
    // An entry is judged only once the header has passed, so the count is then exactly 0 or
    // kEntryCount and built cannot misread a half-filled list.
    for (int i = 0; fault.empty() && i < vsensor::kEntryCount; ++i) {
        fault = entry_fault(l.astI2cEntry[i], i, built);
    }
    return fault;
}

SnsRegsInfo defaults_list()
{
    // The braces zero the whole record, which the empty form needs: header, reserved bytes and the
    // entries' fixed parts are never set afterwards.
    SnsRegsInfo l{};
    for (int i = 0; i < vsensor::kEntryCount; ++i) {
        l.astI2cEntry[i].u32Data = vsensor::kListEntries[i].dflt;
    }
    return l;
}

const char kBannerRule[] = "============================================================================";
const char kBannerText[] = "===Smart Sc2335 27MInput 2lane 371.25Mbps 1080P30fps(MIPI) init success!=====";

std::string banner() { return std::string(kBannerRule) + "\n" + kBannerText + "\n" + kBannerRule + "\n"; }

} // namespace sc2335test
