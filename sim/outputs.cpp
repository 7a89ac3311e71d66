// SPDX-License-Identifier: MIT
// The plot of a run.
#include "outputs.h"

#include <cmath>
#include <cstdint>

#include "vsensor/vsensor.h"

namespace sim {

namespace {

// log2(x) for x >= 1, by integer steps alone (16 fraction bits), so the plot
// is the same on every machine.
double log2_exact(uint32_t x)
{
    // The whole part is the position of the highest set bit: 6 is binary 110 and gives 2. Zero has
    // no such bit and the loop would not end, so callers must keep it out.
    int whole = 31;
    while ((x >> whole) == 0) {
        --whole;
    }
    // x / 2^whole in [1, 2), 1/2^30 fixed point.
    uint64_t m = whole >= 30 ? uint64_t{x} >> (whole - 30) : uint64_t{x} << (30 - whole);
    uint32_t frac = 0;
    for (int bit = 15; bit >= 0; --bit) {
        // Squaring doubles the logarithm, so each round yields one more fraction bit: 1.5 squared
        // is 2.25, which sets the bit for 1/2 and goes on as 1.125. As m stays below 2^31, its
        // square fits in 64 bits.
        m = m * m >> 30;
        if (m >= (uint64_t{2} << 30)) {
            m >>= 1;
            frac |= 1u << bit;
        }
    }
    return whole + frac / 65536.0;
}

} // namespace

RunPlot::RunPlot(const Options &opt, size_t frames)
    : title_("sc2335-sim: scene " + opt.scene.name() + ", " + std::to_string(frames) +
             " frames, target brightness " + std::to_string(opt.target)),
      target_(opt.target), scene_(frames), bright_(frames), goal_(frames), inttime_(frames), again_(frames),
      dgain_(frames), fps_(frames)
{
}

void RunPlot::add(const Frame &f)
{
    // Zero has no logarithm, so it becomes NaN. A point is still added, which keeps all series at
    // one point per frame.
    scene_.add(f.scene > 0 ? log2_exact(f.scene) : std::nan(""));
    bright_.add(f.brightness);
    goal_.add(target_);
    inttime_.add(vsensor::lines_to_us(f.state.intTimeLines) / 1000.0);
    // A linear gain of 1024 is 1x, so 2048 is plotted as 2.
    again_.add(f.state.againLin / 1024.0);
    dgain_.add(f.state.dgainLin / 1024.0);
    fps_.add(vsensor::fps_centi(f.state.frameLines) / 100.0);
}

PlotSpec RunPlot::spec() const
{
    PlotSpec p;
    p.title = title_;
    p.x_label = "frame";
    // Series in one panel share a unit.
    p.panels = {
        {scene_.series("scene", "log2 of units", "#7f7f7f")},
        {bright_.series("brightness", "0-255", "#1f77b4"), goal_.series("target", "0-255", "#bbbbbb")},
        {inttime_.series("integration time", "ms", "#2ca02c")},
        {again_.series("analogue gain", "x", "#d62728"), dgain_.series("digital gain", "x", "#9467bd")},
        {fps_.series("frame rate", "fps", "#ff7f0e")}};
    return p;
}

} // namespace sim
