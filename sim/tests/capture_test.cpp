// SPDX-License-Identifier: MIT
// The chart scene's raw frame against the sensor model: the noise-free codes exactly, the noise's size with
// the gains, a frame by its seed.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/capture.h"
#include "capture/render.h"
#include "vsensor/facts.h"

namespace {

namespace raw = vsensor::raw;

const colour::ChartReference &reference()
{
    static colour::ChartReference ref;
    static bool ok = [] {
        std::string error;
        return colour::load_reference(colour::kDefaultReference, ref, error);
    }();
    EXPECT_TRUE(ok);
    return ref;
}

// The samples of one channel within `radius` pixels of a chart point.
std::vector<uint16_t> samples_near(const sim::ChartRenderer &r, const colour::Point &chart, int channel,
                                   double radius)
{
    colour::Point c = colour::to_frame(r.scene().place, chart);
    std::vector<uint16_t> v;
    for (int y = static_cast<int>(c.y() - radius); y <= static_cast<int>(c.y() + radius); ++y) {
        for (int x = static_cast<int>(c.x() - radius); x <= static_cast<int>(c.x() + radius); ++x) {
            if (sim::bayer_channel(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == channel) {
                v.push_back(r.raw()[static_cast<size_t>(y) * raw::kWidth + static_cast<size_t>(x)]);
            }
        }
    }
    return v;
}

TEST(ChartRender, NoiseFreeCodesAreTheModels)
{
    // Turned and off-centre, at a gain above 1, under a blackbody and a
    // daylight white.
    for (uint32_t kelvin : {2570u, 7783u}) {
        sim::ChartScene s;
        s.kelvin = kelvin;
        s.lux = 700;
        s.place = {1000, 500, 900, -27};
        s.noise = false;
        sim::ChartRenderer r;
        std::string error;
        ASSERT_TRUE(r.init(s, reference(), error)) << error;
        sim::FrameExposure e{1200, 1536, 1024};
        r.render(5, e, false);
        colour::Vec3 w;
        ASSERT_TRUE(colour::white_from_temp(kelvin, w));
        for (int i = 0; i < colour::kPatchCount; ++i) {
            colour::Vec3 cam = colour::patch_camera(reference(), i, w);
            for (int c = 0; c < 3; ++c) {
                double want = raw::kBlackLevel + raw::kElectronsPerLuxSecond * s.lux * e.seconds() * cam[c] *
                                                     raw::kCodesPerElectron * e.gain();
                auto code = static_cast<uint16_t>(std::min(want, double{raw::kWhiteLevel}) + 0.5);
                for (uint16_t v : samples_near(r, colour::patch_centre(i), c, 20)) {
                    ASSERT_EQ(v, code) << kelvin << " K " << colour::patch_name(i) << " channel " << c;
                }
            }
        }
        // With the lens capped every sample is the black level.
        r.render(5, e, true);
        for (uint16_t v : r.raw()) {
            ASSERT_EQ(v, raw::kBlackLevel);
        }
    }
}

TEST(ChartRender, NoiseGrowsWithGainAndFollowsTheSeed)
{
    sim::ChartScene s;
    s.place = {960, 540, 1600, 0};
    s.seed = 42;
    sim::ChartRenderer r;
    std::string error;
    ASSERT_TRUE(r.init(s, reference(), error)) << error;
    // A grey patch (D03): mean and variance against shot + read noise, at
    // gain 1 and at 4x analogue x 2x digital with 1/8 of the time.
    const int grey = colour::kNeutralFirst + 2;
    for (sim::FrameExposure e : {sim::FrameExposure{1600, 1024, 1024}, sim::FrameExposure{200, 4096, 2048}}) {
        r.render(0, e, false);
        std::vector<uint16_t> v = samples_near(r, colour::patch_centre(grey), 1, 45);
        double sum = 0, sq = 0;
        for (uint16_t x : v) {
            sum += x;
            sq += static_cast<double>(x) * x;
        }
        double n = static_cast<double>(v.size());
        double mean = sum / n, var = sq / n - mean * mean;
        double sig = r.mean_codes(grey, 1, e);
        double cpe = raw::kCodesPerElectron * e.gain();
        double wantVar = sig * cpe + std::pow(raw::kReadNoiseElectrons * cpe, 2) + 1.0 / 12;
        EXPECT_NEAR(mean, raw::kBlackLevel + sig, 4 * std::sqrt(wantVar / n)) << e.gain();
        EXPECT_NEAR(var / wantVar, 1.0, 0.06) << e.gain();
    }
    // The same seed and frame give the same frame; another seed or frame another.
    r.render(3, {800, 1024, 1024}, false);
    std::vector<uint16_t> a = r.raw();
    r.render(3, {800, 1024, 1024}, false);
    EXPECT_EQ(a, r.raw());
    r.render(4, {800, 1024, 1024}, false);
    EXPECT_NE(a, r.raw());
    s.seed = 43;
    ASSERT_TRUE(r.init(s, reference(), error));
    r.render(3, {800, 1024, 1024}, false);
    EXPECT_NE(a, r.raw());
}

TEST(ChartRender, CaptureNames)
{
    EXPECT_EQ(sim::capture_name(5232, 500, false, false, 59), "5232k_500l.dng");
    EXPECT_EQ(sim::capture_name(2570, 80, false, true, 29), "2570k_80l_f000029.dng");
    EXPECT_EQ(sim::capture_name(7783, 1000, true, false, 0), "dark_7783k_1000l.dng");
}

} // namespace
