// SPDX-License-Identifier: MIT
// The chart scene's raw frame: the scene's regions, the model's codes and the noise.
#include "render.h"

#include <algorithm>
#include <cmath>

#include "vsensor/facts.h"

namespace sim {

namespace {

namespace raw = vsensor::raw;

// Moves `s` on by a fixed odd step and returns a scrambled copy of it, so the sequence depends on
// the starting state alone and a run can be repeated.
uint64_t splitmix64(uint64_t &s)
{
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Standard normal deviates by table: entry i is the normal quantile of
// (i + 1/2) / 65536 (Abramowitz and Stegun 26.2.23, then two Newton steps),
// so that a 16-bit draw picks one and a 64-bit draw gives four.
constexpr int kNormalBits = 16;
// Computes the lower half and mirrors it, which makes the table exactly symmetric, with a mean of
// zero. The half step keeps the probability away from 0, where the logarithm would be infinite;
// the outermost entries are about -4.32 and 4.32, so no deviate is larger than that.
struct NormalTable {
    std::array<float, 1u << kNormalBits> q;
    NormalTable()
    {
        constexpr double kSqrt2Pi = 2.5066282746310002;
        const size_t n = q.size();
        for (size_t i = 0; i < n / 2; ++i) {
            double pr = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
            double t = std::sqrt(-2.0 * std::log(pr));
            double x = -(t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                                 (1.0 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t));
            for (int k = 0; k < 2; ++k) {
                // Newton's step: the error in probability divided by the normal density at x,
                // written as a multiplication by the density's inverse.
                double f = 0.5 * std::erfc(-x / std::sqrt(2.0)) - pr;
                x -= f * kSqrt2Pi * std::exp(0.5 * x * x);
            }
            q[i] = static_cast<float>(x);
            q[n - 1 - i] = static_cast<float>(-x);
        }
    }
};

// Built once, on the first call, and shared by all renderers after that.
const NormalTable &normal_table()
{
    static const NormalTable t;
    return t;
}

// Four deviates from each 64-bit draw.
struct Normals {
    // The generator's state; whoever creates the object sets it, and equal states give equal
    // noise.
    uint64_t state;
    uint64_t bits = 0;
    int left = 0;
    const float *q = normal_table().q.data();
    // Takes 16 bits at a time, lowest first, and draws a new word once the four are used up.
    // `left` starts at 0, so the first call draws.
    double next()
    {
        if (left == 0) {
            bits = splitmix64(state);
            left = 4;
        }
        --left;
        double v = q[bits & 0xffff];
        bits >>= kNormalBits;
        return v;
    }
};

} // namespace

double FrameExposure::seconds() const { return static_cast<double>(lines) / vsensor::kLinesPerSecond; }

// Both gains are in units of 1/1024: 2048 and 1024 give 2.0 x 1.0 = 2.0.
double FrameExposure::gain() const { return againLin / 1024.0 * (dgainLin / 1024.0); }

// Gives 0 for red, 1 for green, 2 for blue. Only the lowest bit of each coordinate counts: x = 1,
// y = 2 is site 1, which is green in RGGB. The table's rows must stay in the order of the values
// of `kBayer`.
int bayer_channel(uint32_t x, uint32_t y)
{
    int site = static_cast<int>((y & 1) * 2 + (x & 1)); // 0 top-left .. 3 bottom-right of the 2x2
    static constexpr int kOrder[4][4] = {
        {0, 1, 1, 2}, // RGGB
        {1, 0, 2, 1}, // GRBG
        {1, 2, 0, 1}, // GBRG
        {2, 1, 1, 0}, // BGGR
    };
    return kOrder[static_cast<int>(raw::kBayer)][site];
}

// The matrix model's way in: the light is made from the temperature first, and the other init runs
// only if that worked.
bool ChartRenderer::init(const ChartScene &scene, const colour::ChartReference &ref, std::string &error)
{
    colour::Light light;
    return colour::light_from_temp(scene.kelvin, light, error) &&
           init(scene, colour::Camera::matrix(ref), light, error);
}

// Does the work that stays the same from frame to frame, and must succeed before render: each
// region's camera response, the region under each pixel and the shading along x. A refusal comes
// after `scene_` has been replaced, so the renderer isn't usable then.
bool ChartRenderer::init(const ChartScene &scene, const colour::Camera &cam, const colour::Light &light,
                         std::string &error)
{
    scene_ = scene;
    for (double k : scene.channelShading) {
        // Written as a negation so that a NaN, for which each comparison is false, is refused too.
        if (!(k >= 0.0 && scene.shading * k < 1.0)) {
            error = "lens shading " + std::to_string(scene.shading) + " times a channel's share " +
                    std::to_string(k) + " must stay below 1";
            return false;
        }
    }
    // The patches take the first region numbers in chart order, matching row x columns + column in
    // the map below; the frame and the surround have their own entries.
    for (int i = 0; i < colour::kPatchCount; ++i) {
        camera_[static_cast<size_t>(i)] = cam.patch(light, i);
    }
    camera_[kRegionFrame] = cam.neutral(light, colour::kChartFrameL);
    // A flat field puts every pixel in the surround region, so giving that region the white
    // response lights the whole frame evenly.
    camera_[kRegionSurround] = scene.flat ? cam.white(light) : cam.neutral(light, kSurroundL);
    raw_.assign(size_t{raw::kWidth} * raw::kHeight, 0);
    // Which region each pixel's centre sees: the placement holds for the run.
    // Frame to chart, in patch pitches from the first patch's corner:
    // U = ax x + bx y + cx, V = ay x + by y + cy.
    const colour::Placement &p = scene.place;
    // The map runs from frame to chart, so it turns by the opposite angle to undo the chart's own
    // turn.
    double a = -p.angleDeg * 3.14159265358979323846 / 180.0;
    double ca = std::cos(a), sa = std::sin(a);
    double sx = colour::kChartWidthPitches / p.width, sy = colour::kChartHeightPitches / p.height();
    double ux = ca * sx, uy = -sa * sx, vx = sa * sy, vy = ca * sy;
    // The chart's centre measured from the first patch's corner: half the chart less the margin. A
    // pixel at the placement's centre thus lands in the middle of the chart.
    double u0 = colour::kChartWidthPitches / 2 - colour::kMarginPitches;
    double v0 = colour::kChartHeightPitches / 2 - colour::kMarginPitches;
    constexpr double kLoU = -colour::kMarginPitches;
    constexpr double kHiU = colour::kChartWidthPitches - colour::kMarginPitches;
    constexpr double kHiV = colour::kChartHeightPitches - colour::kMarginPitches;

    map_.resize(size_t{raw::kWidth} * raw::kHeight);
    uint8_t *m = map_.data();
    for (uint32_t y = 0; y < raw::kHeight; ++y) {
        double fx = 0.5 - p.cx, fy = y + 0.5 - p.cy;
        double u = ux * fx + uy * fy + u0;
        double v = vx * fx + vy * fy + v0;
        // Moving one pixel right adds a constant to u and v. Both start afresh on each row, so
        // rounding errors don't build up down the frame.
        for (uint32_t x = 0; x < raw::kWidth; ++x, u += ux, v += vx) {
            int region = kRegionSurround;
            if (!scene.flat && u >= kLoU && u < kHiU && v >= kLoU && v < kHiV) {
                region = kRegionFrame;
                // The tests against 0 come before the casts, which round towards zero: a u of -0.3
                // in the margin would otherwise count as column 0.
                if (u >= 0.0 && v >= 0.0 && u < colour::kChartCols && v < colour::kChartRows) {
                    int col = static_cast<int>(u), row = static_cast<int>(v);
                    // The fraction tells patch from gap. With u = 2.3 and v = 1.1 the pixel is in
                    // column 2, row 1 if both 0.3 and 0.1 are below `kPatchPitches`; otherwise it
                    // stays part of the frame.
                    if (u - col < colour::kPatchPitches && v - row < colour::kPatchPitches) {
                        region = row * colour::kChartCols + col;
                    }
                }
            }
            *m++ = static_cast<uint8_t>(region);
        }
    }

    // The shading's part along x: s k_c (dx / r_corner)^2, r_corner to the
    // corner farthest from the axis.
    double fx = std::max(scene.axisX, raw::kWidth - scene.axisX);
    double fy = std::max(scene.axisY, raw::kHeight - scene.axisY);
    rowScale_ = scene.shading / (fx * fx + fy * fy);
    for (size_t c = 0; c < 3; ++c) {
        colShade_[c].resize(raw::kWidth);
        for (uint32_t x = 0; x < raw::kWidth; ++x) {
            double dx = x + 0.5 - scene.axisX;
            colShade_[c][x] = rowScale_ * scene.channelShading[c] * dx * dx;
        }
    }
    return true;
}

// The signal alone, above black and before shading, noise or clipping; render adds those.
double ChartRenderer::mean_codes(int region, int channel, const FrameExposure &e) const
{
    double electrons = raw::kElectronsPerLuxSecond * scene_.lux * e.seconds() *
                       camera_[static_cast<size_t>(region)][channel];
    return electrons * raw::kCodesPerElectron * e.gain();
}

// Overwrites `raw_` and `brightness_`. `n` affects the noise only: the same seed, frame number and
// exposure give the same frame, whichever frames were rendered before.
void ChartRenderer::render(uint32_t n, const FrameExposure &e, bool dark)
{
    // Codes per channel and region, and the noise's two parts in codes^2:
    // shot noise (signal x codes per electron) and read noise.
    double mean[kRegions][3];
    for (int r = 0; r < kRegions; ++r) {
        for (int c = 0; c < 3; ++c) {
            // A dark frame has no signal and hence no shot noise, but the read noise below
            // remains.
            mean[r][c] = dark ? 0.0 : mean_codes(r, c, e);
        }
    }
    double codesPerE = raw::kCodesPerElectron * e.gain();
    double readVar = raw::kReadNoiseElectrons * codesPerE * raw::kReadNoiseElectrons * codesPerE;
    bool noise = scene_.noise;
    bool shaded = scene_.shading > 0.0;
    double sd[kRegions][3];
    for (int r = 0; r < kRegions; ++r) {
        for (int c = 0; c < 3; ++c) {
            // 100 electrons at 0.5 codes each give a mean of 50 codes and a shot variance of 50 x
            // 0.5 = 25, to which the read noise's variance is added before the root.
            sd[r][c] = std::sqrt(mean[r][c] * codesPerE + readVar);
        }
    }
    // Each frame gets its own starting state. The + 1 keeps frame 0 from starting at the bare
    // seed.
    Normals rng{scene_.seed ^ (0xd1b54a32d192ed03ull * (uint64_t{n} + 1))};

    const double black = raw::kBlackLevel;
    const double white = raw::kWhiteLevel;
    // Codes without noise, per region and channel (rounded half up).
    uint16_t flat[kRegions][3];
    for (int r = 0; r < kRegions; ++r) {
        for (int c = 0; c < 3; ++c) {
            double dn = std::min(black + mean[r][c], white);
            flat[r][c] = static_cast<uint16_t>(dn + 0.5);
        }
    }
    uint64_t sum = 0;
    uint16_t *out = raw_.data();
    const uint8_t *reg = map_.data();
    for (uint32_t y = 0; y < raw::kHeight; ++y) {
        double dy = y + 0.5 - scene_.axisY;
        // A Bayer row alternates between two channels, so looking them up once a row is enough; `x
        // & 1` picks between them.
        int chs[2] = {bayer_channel(0, y), bayer_channel(1, y)};
        double rowShade[2];
        const double *colShade[2];
        for (int k = 0; k < 2; ++k) {
            rowShade[k] = 1.0 - rowScale_ * scene_.channelShading[static_cast<size_t>(chs[k])] * dy * dy;
            colShade[k] = colShade_[static_cast<size_t>(chs[k])].data();
        }
        for (uint32_t x = 0; x < raw::kWidth; ++x) {
            int region = *reg++;
            int ch = chs[x & 1];
            uint16_t code;
            // Without shading or noise a pixel depends only on its region and channel, so the code
            // made above serves as it is.
            if (!shaded && !noise) {
                code = flat[region][ch];
            } else {
                double sig = mean[region][ch];
                double sdev = sd[region][ch];
                if (shaded) {
                    // The row's part less the column's gives 1 - s k (dx^2 + dy^2) / r^2. At the
                    // farthest corner with s = 0.5 and k = 1 half of the signal is left. The check
                    // in init keeps the factor positive, which the square root below relies on.
                    sig *= rowShade[x & 1] - colShade[x & 1][x];
                    // Shot noise follows the light that arrives, so the deviation made for the
                    // unshaded region no longer fits.
                    sdev = std::sqrt(sig * codesPerE + readVar);
                }
                double dn = black + sig;
                if (noise) {
                    dn += sdev * rng.next();
                }
                // Rounded half up; the code is never negative or above white.
                dn = dn < 0.0 ? 0.0 : dn > white ? white : dn;
                code = static_cast<uint16_t>(dn + 0.5);
            }
            *out++ = code;
            sum += code;
        }
    }
    double samples = static_cast<double>(raw_.size());
    // The mean code's place between black and white on a scale of 0 to 255. Noise can bring a dark
    // frame's mean below black, so the clamp must come before the conversion to unsigned.
    double level = (static_cast<double>(sum) / samples - black) / (white - black) * 255.0;
    brightness_ = static_cast<uint32_t>(std::clamp(std::nearbyint(level), 0.0, 255.0));
}

} // namespace sim
