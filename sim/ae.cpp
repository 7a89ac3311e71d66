// SPDX-License-Identifier: MIT
// The AE stand-in's measurement and decisions.
#include "ae.h"

#include <algorithm>

namespace sim {

uint64_t exposure(uint32_t intLines, uint32_t againLin, uint32_t dgainLin)
{
    return uint64_t{intLines} * (uint64_t{againLin} * dgainLin >> 10);
}

uint32_t measure(uint32_t scene, uint32_t intLines, uint32_t againLin, uint32_t dgainLin)
{
    uint64_t b = uint64_t{scene} * exposure(intLines, againLin, dgainLin) >> 25;
    return static_cast<uint32_t>(std::min<uint64_t>(b, kSaturated));
}

namespace {
// The half-width of the hold band.
uint32_t hold_band(uint32_t target) { return std::max<uint32_t>(1, target / 40); }
} // namespace

bool holds(uint32_t brightness, uint32_t target)
{
    uint32_t band = hold_band(target);
    return brightness != 0 && brightness < kSaturated && brightness + band >= target &&
           brightness <= target + band;
}

uint64_t next_exposure(uint64_t current, uint32_t brightness, uint32_t target)
{
    if (holds(brightness, target)) {
        return current;
    }
    uint64_t want;
    if (brightness >= kSaturated) {
        // A saturated frame read as a third over full scale: a bounded step
        // down (to 1/4 of the exposure at the lowest target, about 4/5 at
        // the highest), so that the next frame, if the light was just at
        // saturation, stays above half the target.
        want = current * target / kSaturatedAs;
    } else if (brightness == 0) {
        want = current * target * 2; // as if half a unit had been measured
    } else {
        want = current * target / brightness;
    }
    if (want >= current) {
        return current + (want - current) * 3 / 4;
    }
    return current - (current - want) * 3 / 4;
}

uint32_t wanted_int_max(uint64_t e, const AeLimits &lim)
{
    // Lines needed with the whole analogue gain, rounded up.
    uint64_t lines = (e + lim.againMax - 1) / lim.againMax;
    if (lines <= lim.intMaxStd) {
        return lim.intMaxStd;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(lines, std::max(lim.intMaxSlow, lim.intMaxStd)));
}

Split split(uint64_t e, uint32_t intMax, const AeLimits &lim)
{
    uint64_t emin = uint64_t{lim.intMin} * 1024;
    uint64_t emax = exposure(intMax, lim.againMax, lim.dgainMax);
    e = std::clamp(e, emin, emax);
    Split s{};
    s.e = e;
    s.lines = static_cast<uint32_t>(std::clamp<uint64_t>(e / 1024, lim.intMin, intMax));
    uint64_t gain = std::max<uint64_t>(e / s.lines, 1024);
    s.againWant = static_cast<uint32_t>(std::min<uint64_t>(gain, lim.againMax));
    return s;
}

uint32_t dgain_wanted(const Split &s, uint32_t againSnapped, const AeLimits &lim)
{
    uint64_t gain = std::max<uint64_t>(s.e / s.lines, 1024);
    uint64_t d = gain * 1024 / std::max<uint32_t>(againSnapped, 1024);
    return static_cast<uint32_t>(std::clamp<uint64_t>(d, 1024, lim.dgainMax));
}

} // namespace sim
