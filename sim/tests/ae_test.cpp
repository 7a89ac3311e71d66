// SPDX-License-Identifier: MIT
// The AE stand-in over whole runs: settling for every allowed target, and
// saturation answered without the image falling away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ae.h"
#include "run.h"

namespace {

// Brightness of every frame of a run of `frames` frames.
std::vector<uint32_t> brightness(const char *scene, std::vector<uint32_t> file, uint32_t target,
                                 uint32_t frames)
{
    sim::Options o;
    o.plugin = SC2335_SIM_TEST_PLUGIN;
    o.scene = sim::Scene::named(scene);
    o.scene.values = std::move(file);
    o.frames = frames;
    o.target = target;
    o.out = nullptr;
    o.keepFrames = false;
    std::vector<uint32_t> b;
    o.each = [&b](const sim::Frame &f) { b.push_back(f.brightness); };
    sim::Result res;
    std::string error;
    testing::internal::CaptureStdout(); // the plug-in's own lines
    bool ok = sim::run(o, res, error);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << error;
    return b;
}

// In steady light every target from 1 to 254 settles, and stays, within
// target/40 of itself (at least 1): 3 % from 34 up, ±1 below.
TEST(AeSettling, EveryTargetWithinItsBand)
{
    for (uint32_t scene : {16384u, 32u}) {
        for (uint32_t target = 1; target <= 254; ++target) {
            std::vector<uint32_t> b = brightness("file", {scene}, target, 120);
            ASSERT_EQ(b.size(), 120u);
            uint32_t band = std::max<uint32_t>(1, target / 40);
            auto [lo, hi] = std::minmax_element(b.begin() + 80, b.end());
            EXPECT_EQ(*lo, *hi) << "scene " << scene << ", target " << target << ": not settled";
            EXPECT_LE(*hi, target + band) << "scene " << scene << ", target " << target;
            EXPECT_GE(*lo + band, target) << "scene " << scene << ", target " << target;
        }
    }
}

// On a slow ramp at high targets, a saturated frame is answered with a
// bounded step: no frame after a 255 falls below half the target.
TEST(AeSettling, SaturationOnASlowRampKeepsHalfTheTarget)
{
    for (uint32_t target : {128u, 200u, 230u, 254u}) {
        std::vector<uint32_t> b = brightness("ramp", {}, target, 1500);
        ASSERT_EQ(b.size(), 1500u);
        auto first = std::find(b.begin(), b.end(), sim::kSaturated);
        if (first != b.end()) {
            EXPECT_GE(*std::min_element(first, b.end()) * 2, target) << "target " << target;
        }
        EXPECT_GE(*std::min_element(b.begin() + 100, b.end()) * 2, target) << "target " << target;
    }
}

} // namespace
