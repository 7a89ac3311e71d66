// SPDX-License-Identifier: MIT
// The platform stand-in: call log, programmable statuses, copied tables.
#include "platform/platform_fake.h"

#include <cstring>
#include <map>

namespace platform {
namespace {

// Plays the platform from one shared state. Each entry point logs its call through record and
// returns the status set for that function; the registration ones copy or clear the pipe's
// callback table only when that status is 0. A test therefore sets statuses and exposure values
// first, drives the plug-in, then reads the log and calls through the stored tables. There is no
// locking.
struct Pipe {
    IspSnsCallbacks isp{};
    AeSnsCallbacks ae{};
    AwbSnsCallbacks awb{};
};

struct State {
    std::vector<Call> calls;
    std::map<Fn, int32_t> status;
    std::map<int32_t, Pipe> pipes;
    uint32_t expLevel = 0;
    bool expFill = true;
    uint32_t expLevelOnEntry = 0;
};

State &state()
{
    // Built at first use, so calls made while other static objects are being constructed find it
    // ready.
    static State s;
    return s;
}

int32_t record(Fn fn, int32_t pipe, const LibDesc *lib, uint32_t id)
{
    // Logged whatever the status, so calls that are set to fail show up in calls() too.
    state().calls.push_back({fn, pipe, lib, id});
    // The lookup inserts 0 for a function that was never given a status, which makes success the
    // default.
    return state().status[fn];
}

} // namespace

// Drops the map's entries, so references obtained from isp, ae or awb must not be used afterwards.
void reset() { state() = State{}; }
const std::vector<Call> &calls() { return state().calls; }
void clear_calls() { state().calls.clear(); }

std::vector<Fn> fns()
{
    std::vector<Fn> v;
    for (const Call &c : state().calls) {
        v.push_back(c.fn);
    }
    return v;
}

void set_status(Fn fn, int32_t status) { state().status[fn] = status; }
// An unknown pipe gets an entry with empty tables here. Adding further pipes does not move it, so
// the reference holds until reset.
const IspSnsCallbacks &isp(int32_t pipe) { return state().pipes[pipe].isp; }
const AeSnsCallbacks &ae(int32_t pipe) { return state().pipes[pipe].ae; }
const AwbSnsCallbacks &awb(int32_t pipe) { return state().pipes[pipe].awb; }
void set_exp_level(uint32_t level) { state().expLevel = level; }
void set_exp_fill(bool fill) { state().expFill = fill; }
uint32_t exp_level_on_entry() { return state().expLevelOnEntry; }

} // namespace platform

using platform::Fn;
using platform::record;
using platform::state;

extern "C" {

int32_t QZ_API_ISP_SensorRegCallBack(int32_t pipe, SnsIdent *pstSnsId, IspSnsCallbacks *pstCallbacks)
{
    // The identity is read even when the call is set to fail; the callback table is read only on
    // success.
    int32_t ret = record(Fn::IspReg, pipe, nullptr, pstSnsId->u32SensorId);
    if (ret == 0) {
        state().pipes[pipe].isp = *pstCallbacks;
    }
    return ret;
}

int32_t QZ_API_AE_SensorRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent *pstSnsId,
                                    AeSnsCallbacks *pstCallbacks)
{
    int32_t ret = record(Fn::AeReg, pipe, pstAeLib, pstSnsId->u32SensorId);
    if (ret == 0) {
        state().pipes[pipe].ae = *pstCallbacks;
    }
    return ret;
}

int32_t QZ_API_AWB_SensorRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent *pstSnsId,
                                     AwbSnsCallbacks *pstCallbacks)
{
    int32_t ret = record(Fn::AwbReg, pipe, pstAwbLib, pstSnsId->u32SensorId);
    if (ret == 0) {
        state().pipes[pipe].awb = *pstCallbacks;
    }
    return ret;
}

int32_t QZ_API_ISP_SensorUnRegCallBack(int32_t pipe, SnsIdent stSnsId)
{
    // The identity is logged but not compared with the registered one: the pipe number alone
    // selects the table to clear.
    int32_t ret = record(Fn::IspUnReg, pipe, nullptr, stSnsId.u32SensorId);
    if (ret == 0) {
        state().pipes[pipe].isp = IspSnsCallbacks{};
    }
    return ret;
}

int32_t QZ_API_AE_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent stSnsId)
{
    int32_t ret = record(Fn::AeUnReg, pipe, pstAeLib, stSnsId.u32SensorId);
    if (ret == 0) {
        state().pipes[pipe].ae = AeSnsCallbacks{};
    }
    return ret;
}

int32_t QZ_API_AWB_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent stSnsId)
{
    int32_t ret = record(Fn::AwbUnReg, pipe, pstAwbLib, stSnsId.u32SensorId);
    if (ret == 0) {
        state().pipes[pipe].awb = AwbSnsCallbacks{};
    }
    return ret;
}

int32_t QZ_API_ISP_QueryExposureInfo(int32_t pipe, IspExpInfo *pstExpInfo)
{
    int32_t ret = record(Fn::QueryExpInfo, pipe, nullptr, 0);
    // Has to be read before the memset below wipes it.
    state().expLevelOnEntry = pstExpInfo->u32ExpLevel;
    // The fill does not depend on ret, so a failing query can still write the record.
    if (state().expFill) {
        std::memset(pstExpInfo, 0, sizeof(*pstExpInfo));
        pstExpInfo->u32ExpLevel = state().expLevel;
    }
    return ret;
}

} // extern "C"
