// SPDX-License-Identifier: MIT
// Tells the tuning of a loaded plug-in by comparing its tuned arrays and its
// AWB constants with the ones recorded at build time.
#include "tuning_id.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace sim {
namespace {

using namespace sc2335;

// One tuned array: its table slot, its offset there, where it sits in a
// recorded tuning, its size.
struct Tuned {
    int slot;
    size_t off;
    size_t refOff;
    size_t size;
};
#define SC2335_TUNED(slot, table, member, ref)                                                               \
    Tuned { slot, offsetof(table, member), offsetof(TuningRef, ref), sizeof(TuningRef::ref) }
const Tuned kTuned[] = {
    SC2335_TUNED(0, IspTable0, au16Curve, t0),         SC2335_TUNED(2, IspTable2, au32Curve, t2),
    SC2335_TUNED(3, IspTable3, au16Curve, t3),         SC2335_TUNED(4, IspTable4, aau16Table1, t4First),
    SC2335_TUNED(4, IspTable4, aau16Table2, t4Second), SC2335_TUNED(7, IspTable7, aaau16Grid, t7),
    SC2335_TUNED(11, IspTable11, au16Curve, t11),
};
#undef SC2335_TUNED

// The AWB record's constants, field by field as the calibration gives them.
bool holds(const AwbSnsDefault &awb, const AwbCalibration &c)
{
    return awb.u16RefColorTemp == c.u16RefColorTemp &&
           std::memcmp(awb.au16RefWbGain, c.au16RefWbGain, sizeof(c.au16RefWbGain)) == 0 &&
           std::memcmp(awb.as32WbCalibCoef, c.as32WbCalibCoef, sizeof(c.as32WbCalibCoef)) == 0 &&
           std::memcmp(awb.stWbStepTable.au8Value, c.au8WbStep, sizeof(c.au8WbStep)) == 0 &&
           std::memcmp(&awb.stColorMatrixTable, &c.stColorMatrixTable, sizeof(c.stColorMatrixTable)) == 0;
}

bool holds(const IspCmosDefault &isp, const TuningRef &ref)
{
    for (const Tuned &t : kTuned) {
        const auto *table = static_cast<const unsigned char *>(isp.apTable[t.slot]);
        const auto *want = reinterpret_cast<const unsigned char *>(&ref) + t.refOff;
        if (!table || std::memcmp(table + t.off, want, t.size) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TuningId identify_tuning(const IspCmosDefault &isp, const AwbSnsDefault &awb, const IspBlackLevel &black)
{
    for (const TuningRef *ref : {&kBuiltTuning, &kDefaultTuning}) {
        if (holds(isp, *ref) && holds(awb, ref->awb) &&
            std::memcmp(black.au16BlackLevel, ref->black, sizeof(ref->black)) == 0) {
            return {ref->name, ref->sha256};
        }
    }
    return {};
}

} // namespace sim
