// SPDX-License-Identifier: MIT
// Rendering the chart's raw frames for calibrate's tests.
#include "render.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "colour/sensor_model.h"

namespace caltest {

namespace {

// Paints a flat-lit chart photosite by photosite. The colours are worked out once per frame, then
// each photosite's centre is carried back into chart coordinates to pick one of them, and its
// filter's component gets noise and the black level. Both render overloads end here and differ in
// what they fix: one leaves the bench at its defaults, the other fixes black at 260 and the noise
// on.
cal::BayerFrame draw(uint32_t width, uint32_t height, const colour::Placement &p, double kelvin,
                     double exposure, double noise, unsigned seed, double black, const Bench &bench)
{
    // Loaded on the first call and shared by later ones.
    static colour::ChartReference ref = [] {
        colour::ChartReference r;
        std::string error;
        colour::load_reference(colour::kDefaultReference, r, error);
        return r;
    }();
    cal::BayerFrame f;
    f.width = width;
    f.height = height;
    f.bits = 12;
    f.white = 4095;
    f.cfa = {cal::kR, cal::kGr, cal::kGb, cal::kB};
    f.data.resize(size_t{f.width} * f.height);
    colour::Vec3 white;
    colour::white_from_temp(kelvin, white);
    std::array<colour::Vec3, colour::kPatchCount> patch;
    for (int i = 0; i < colour::kPatchCount; ++i) {
        patch[size_t(i)] = colour::patch_camera(ref, i, white) * exposure;
    }
    colour::Vec3 frame = colour::neutral_camera(colour::kChartFrameL, white) * exposure;
    colour::Vec3 surround = colour::neutral_camera(55, white) * exposure;
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 1);
    for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
            colour::Point c = colour::to_chart(p, colour::Point(x + 0.5, y + 0.5));
            // Flipping the chart coordinate and not the frame keeps the outline where p puts it: a
            // photosite at 0.1 across shows what lies at 0.9.
            if (bench.mirrored) {
                c[0] = 1 - c[0];
            }
            int k = colour::patch_at(c);
            bool on = c[0] >= 0 && c[0] < 1 && c[1] >= 0 && c[1] < 1;
            const colour::Vec3 &v = k >= 0 ? patch[size_t(k)] : on ? frame : surround;
            cal::Channel ch = f.channel(x, y);
            double s = v[ch == cal::kR ? 0 : ch == cal::kB ? 2 : 1];
            // noise only switches this on; bench.gain sets the strength. At gain 1, a signal of
            // 2600 has variance 2600 / 4 + 9 = 659, about 26 codes, and a signal of 0 has 3 codes.
            // The max keeps a negative signal from reaching the square root.
            if (noise > 0) {
                s += n(rng) * std::sqrt(std::max(0.0, s) / 4 * bench.gain + 9 * bench.gain * bench.gain);
            }
            // Clamped after black is added, so noise below black survives (260 - 5 = 255), and
            // before the cast, which would wrap a negative code to a large one.
            f.data[size_t{y} * f.width + x] =
                static_cast<uint16_t>(std::clamp(std::lround(black + s), 0L, 4095L));
        }
    }
    return f;
}

} // namespace

cal::BayerFrame render(uint32_t width, uint32_t height, const colour::Placement &p, double kelvin,
                       double exposure, bool noisy, unsigned seed, double black)
{
    return draw(width, height, p, kelvin, exposure, noisy ? 1 : 0, seed, black, Bench{});
}

cal::BayerFrame render(uint32_t width, uint32_t height, const colour::Placement &p, double kelvin,
                       double exposure, unsigned seed, const Bench &bench)
{
    return draw(width, height, p, kelvin, exposure, 1, seed, 260, bench);
}

std::string dump16(const cal::BayerFrame &f)
{
    std::string s;
    s.reserve(f.data.size() * 2);
    // Shifts and masks give the low byte first on any host: 4095 becomes FF 0F.
    for (uint16_t v : f.data) {
        s += static_cast<char>(v & 255);
        s += static_cast<char>(v >> 8);
    }
    return s;
}

} // namespace caltest
