// SPDX-License-Identifier: MIT
// The sensor-state model: register values to integration time, gains,
// frame length and streaming.
#include <gtest/gtest.h>

#include "ae.h"
#include "scene.h"
#include "vsensor/model.h"

namespace {

using Regs = std::vector<std::pair<uint16_t, uint8_t>>;

Regs exposure_regs(uint8_t e0, uint8_t e1, uint8_t e2, uint16_t again, uint16_t dgain, uint16_t frame)
{
    return {{0x3e00, e0},
            {0x3e01, e1},
            {0x3e02, e2},
            {0x3e08, static_cast<uint8_t>(again >> 8)},
            {0x3e09, static_cast<uint8_t>(again)},
            {0x3e06, static_cast<uint8_t>(dgain >> 8)},
            {0x3e07, static_cast<uint8_t>(dgain)},
            {0x320e, static_cast<uint8_t>(frame >> 8)},
            {0x320f, static_cast<uint8_t>(frame)},
            {0x0100, 0x01}};
}

TEST(Model, DecodesTheExposureRegisters)
{
    struct Case {
        Regs regs;
        uint32_t lines, again, dgain, frame, fpsCenti;
    };
    for (const Case &c : {
             Case{exposure_regs(0x00, 0x8c, 0x00, 0x0340, 0x0080, 0x0465), 2240, 1024, 1024, 2250, 3000},
             Case{exposure_regs(0x00, 0x00, 0x10, 0x0341, 0x0082, 0x0546), 1, 1040, 1040, 2700, 2500},
             Case{exposure_regs(0x03, 0x4b, 0x20, 0x037f, 0x00fe, 0x1a5e), 13490, 2032, 2032, 13500, 500},
             Case{exposure_regs(0x0f, 0xff, 0x40, 0x1f7f, 0x07fe, 0x7fff), 65524, 16256, 16256, 65534, 103},
             Case{exposure_regs(0x00, 0x01, 0x00, 0x0740, 0x0180, 0x0466), 16, 2048, 2048, 2252, 2997},
         }) {
        vsensor::SensorState s = vsensor::decode(c.regs);
        EXPECT_TRUE(s.hasIntTime && s.hasAgain && s.hasDgain && s.hasFrame && s.hasStream);
        EXPECT_EQ(s.intTimeLines, c.lines);
        EXPECT_EQ(s.againLin, c.again);
        EXPECT_EQ(s.dgainLin, c.dgain);
        EXPECT_EQ(s.frameLines, c.frame);
        EXPECT_EQ(vsensor::fps_centi(s.frameLines), c.fpsCenti);
        EXPECT_TRUE(s.streaming);
    }
    EXPECT_EQ(vsensor::lines_to_us(2240), 33185u);
    EXPECT_EQ(vsensor::lines_to_us(67500), 1000000u);
    EXPECT_NEAR(vsensor::gain_db(2048), 6.02, 0.01);
}

// A register missing from a dump leaves its quantity unknown, and says so;
// the last value of a register given twice counts.
TEST(Model, MissingRegistersAreUnknown)
{
    vsensor::SensorState s =
        vsensor::decode(Regs{{0x3e01, 0x8c}, {0x3e02, 0x00}, {0x0100, 0x01}, {0x0100, 0x00}});
    EXPECT_FALSE(s.hasIntTime);
    EXPECT_FALSE(s.hasAgain || s.hasDgain || s.hasFrame);
    EXPECT_TRUE(s.hasStream);
    EXPECT_FALSE(s.streaming);
    EXPECT_EQ(vsensor::describe(s), "integration time: unknown (not in the register file)\n"
                                    "analogue gain:    unknown (not in the register file)\n"
                                    "digital gain:     unknown (not in the register file)\n"
                                    "frame length:     unknown (not in the register file)\n"
                                    "streaming:        off\n");
    EXPECT_EQ(vsensor::describe(vsensor::decode(exposure_regs(0x00, 0x8c, 0x00, 0x0740, 0x0080, 0x0465))),
              "integration time: 2240 lines (33.185 ms)\n"
              "analogue gain:    0x0740 = 2.000x (6.02 dB)\n"
              "digital gain:     0x0080 = 1.000x (0.00 dB)\n"
              "frame length:     2250 lines (30.00 fps)\n"
              "streaming:        on\n");
}

TEST(Scene, BuiltInScenesAndFile)
{
    sim::Scene ramp;
    EXPECT_EQ(ramp.at(0, 301), 1u << 20);
    EXPECT_EQ(ramp.at(150, 301), 16u);
    EXPECT_EQ(ramp.at(300, 301), 1u << 20);
    EXPECT_EQ(ramp.at(0, 1), 1u << 20);
    EXPECT_EQ(ramp.at(75, 301), 4096u) << "8 octaves down at a quarter";
    for (uint32_t n = 1; n <= 150; ++n) {
        EXPECT_LE(ramp.at(n, 301), ramp.at(n - 1, 301)) << n;
        EXPECT_EQ(ramp.at(n, 301), ramp.at(300 - n, 301)) << n;
    }
    sim::Scene step;
    step = sim::Scene::named("step");
    EXPECT_EQ(step.at(99, 300), 65536u);
    EXPECT_EQ(step.at(100, 300), 256u);
    EXPECT_EQ(step.at(199, 300), 256u);
    EXPECT_EQ(step.at(200, 300), 65536u);
    sim::Scene file;
    file = sim::Scene::named("file");
    file.values = {5, 7};
    EXPECT_EQ(file.at(1, 10), 7u);
    EXPECT_EQ(file.at(9, 10), 7u);
}

// The hold band: within ±target/40 (at least ±1) of the target, but never
// at black or at saturation, whatever the target.
TEST(AeStandIn, HoldBandNeverHoldsBlackOrSaturation)
{
    struct Case {
        uint32_t brightness, target;
        bool holds;
    };
    for (const Case &c :
         {Case{125, 128, true}, Case{131, 128, true}, Case{124, 128, false}, Case{132, 128, false},
          Case{248, 254, true}, Case{254, 254, true}, Case{255, 254, false}, Case{255, 250, false},
          Case{255, 240, false}, Case{0, 1, false}, Case{1, 1, true}, Case{2, 1, true}, Case{3, 1, false}}) {
        EXPECT_EQ(sim::holds(c.brightness, c.target), c.holds) << c.brightness << " for " << c.target;
        uint64_t next = sim::next_exposure(80000, c.brightness, c.target);
        EXPECT_EQ(next == 80000, c.holds) << c.brightness << " for " << c.target;
    }
}

// After a saturated frame the exposure falls by a bounded step: a frame
// that was just at 255 comes back above half the target, for every target.
TEST(AeStandIn, SaturationAnsweredWithABoundedStep)
{
    constexpr uint64_t kE = 1000000;
    for (uint32_t target = 1; target <= 254; ++target) {
        uint64_t next = sim::next_exposure(kE, 255, target);
        EXPECT_LT(next, kE) << target;
        EXPECT_GE(next * 255 * 2, kE * target) << target;
        EXPECT_GE(next * 4, kE) << target; // still a real step down
    }
}

// The loop's policy: integration time first, then analogue gain, then
// digital gain; a longer frame only once the standard frame with the whole
// analogue gain is not enough.
TEST(AeStandIn, HoldsThenSplitsIntegrationFirst)
{
    EXPECT_EQ(sim::next_exposure(80000, 64, 128), 80000u + 60000u);  // 3/4 of the way to 160000
    EXPECT_EQ(sim::next_exposure(80000, 255, 128), 80000u - 37412u); // aims at 128/340 of it
    EXPECT_EQ(sim::next_exposure(1000, 0, 128), 1000u + 191250u);    // as if 1/2 was measured

    sim::AeLimits lim; // 3..2240 lines, longer frames up to 6740 lines, gains to 16256
    lim.intMaxSlow = 6740;
    struct Case {
        uint64_t e;
        uint32_t intMax, lines, again, wantIntMax;
    };
    for (const Case &c : {
             Case{1000, 2240, 3, 1024, 2240},                    // below the shortest time: 3 lines at 1x
             Case{500 * 1024, 2240, 500, 1024, 2240},            // integration alone
             Case{2240 * 4096, 2240, 2240, 4096, 2240},          // then analogue gain
             Case{2240ull * 16256, 2240, 2240, 16256, 2240},     // the whole analogue gain: still standard
             Case{2241ull * 16256, 2240, 2240, 16256, 2241},     // a little more: a longer frame
             Case{8000ull * 16256 * 2, 6740, 6740, 16256, 6740}, // the longest frame, then digital gain
         }) {
        sim::Split sp = sim::split(c.e, c.intMax, lim);
        EXPECT_EQ(sp.lines, c.lines) << c.e;
        EXPECT_EQ(sp.againWant, c.again) << c.e;
        EXPECT_EQ(sim::wanted_int_max(c.e, lim), c.wantIntMax) << c.e;
    }
    sim::Split sp = sim::split(8000ull * 16256 * 2, 6740, lim);
    EXPECT_EQ(sim::dgain_wanted(sp, 16256, lim), 8000u * 2 * 1024 / 6740);
    EXPECT_EQ(sim::dgain_wanted(sim::split(2240 * 4096, 2240, lim), 4096, lim), 1024u);
    EXPECT_EQ(sim::measure(16384, 256, 1024, 1024), 128u);
    EXPECT_EQ(sim::measure(16384, 65524, 16256, 16256), sim::kSaturated);
}

} // namespace
