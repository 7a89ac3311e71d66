// SPDX-License-Identifier: MIT
// The chart scene rendered through the sensor model into a raw Bayer frame.
//
// The scene: the 24-patch chart (colour/chart.h) at a placement in the
// 1920x1080 frame, on a neutral grey surround, lit by a light (a colour
// temperature or a spectrum) at a light level; or, flat, a uniformly lit
// white diffuser filling the frame. The camera sees each patch through one
// of the sensor models (colour/camera.h: the matrix model, the chart's D50
// value Bradford-adapted to the light's white; the spectral model, the
// patch's reflectance under the light's spectrum), scaled by the light
// level, and the raw frame follows vsensor/facts.h
// (namespace raw): charge per lux and second, codes per electron times the
// analogue and digital gains, the black level, clipping at the white level,
// photon shot noise and read noise. A pixel takes the surface at its
// centre. Lens shading, when asked, darkens the frame towards its corners:
// channel c by the factor 1 - s k_c (r / r_corner)^2, r from the optical
// axis (the frame's centre unless moved) and r_corner the distance from the
// axis to the farthest corner of the frame; k_c is the channel's share of
// the fall-off (1 for all: no colour shading).
//
// Noise: Gaussian of the charge's variance plus the read noise's, drawn
// from a seeded generator (splitmix64; each 16 bits of a draw pick one of
// 65536 equally likely normal quantiles, so the deviates stop at about
// 4.3 sigma), restarted for each frame from the seed and the frame number,
// so that a frame is the same whatever came before.
#ifndef SC2335_SIM_CAPTURE_RENDER_H
#define SC2335_SIM_CAPTURE_RENDER_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/camera.h"
#include "colour/chart.h"

namespace sim {

// The surround's lightness, CIELAB L* (a mid grey, Y about 0.18).
constexpr double kSurroundL = 50.0;

struct ChartScene {
    uint32_t kelvin = 5232;
    uint32_t lux = 500;
    colour::Placement place;
    double shading = 0.0;                          // corner fall-off s, 0 to below 1
    std::array<double, 3> channelShading{1, 1, 1}; // k_c of R, G, B; s k_c below 1
    double axisX = 960.0, axisY = 540.0;           // the optical axis in the frame, pixels
    bool flat = false;                             // a white diffuser instead of the chart
    bool noise = true;
    uint64_t seed = 1;
};

// What a frame is taken with: integration time in AE lines, gains 1024 = 1x.
struct FrameExposure {
    uint32_t lines = 0;
    uint32_t againLin = 1024;
    uint32_t dgainLin = 1024;
    double seconds() const;
    double gain() const; // analogue x digital
};

// The regions of the scene: patches 0 to 23, the chart's frame, the surround.
constexpr int kRegionFrame = colour::kPatchCount;
constexpr int kRegionSurround = colour::kPatchCount + 1;
constexpr int kRegions = colour::kPatchCount + 2;

class ChartRenderer {
  public:
    // The scene through a sensor model under a light; false (one line in
    // `error`) for shading that would leave a channel no light.
    bool init(const ChartScene &scene, const colour::Camera &camera, const colour::Light &light,
              std::string &error);
    // The matrix model with the chart `ref` under the light of scene.kelvin;
    // false also for a colour temperature the model has no white for.
    bool init(const ChartScene &scene, const colour::ChartReference &ref, std::string &error);

    // Renders frame n; `dark`: with the lens capped (no light at all).
    void render(uint32_t n, const FrameExposure &e, bool dark);
    // The last frame: 1920 x 1080 12-bit samples, row by row.
    const std::vector<uint16_t> &raw() const { return raw_; }
    // Its measured brightness: the mean of every sample above the black
    // level, in 1/255 of the range from black to white, 0 to 255.
    uint32_t brightness() const { return brightness_; }

    // The model's mean of a region's samples of channel c (0 R, 1 G, 2 B)
    // above the black level, in codes, before shading and clipping.
    double mean_codes(int region, int channel, const FrameExposure &e) const;
    // The camera's RGB of a region (light level 1, white Y = 1).
    const colour::Vec3 &region_camera(int region) const { return camera_[static_cast<size_t>(region)]; }
    const ChartScene &scene() const { return scene_; }

  private:
    ChartScene scene_;
    std::array<colour::Vec3, kRegions> camera_{};
    std::vector<uint16_t> raw_;
    std::vector<uint8_t> map_; // each pixel's region
    std::array<std::vector<double>, 3> colShade_;
    double rowScale_ = 0; // s / r_corner^2
    uint32_t brightness_ = 0;
};

// The Bayer channel (0 R, 1 G, 2 B) of pixel (x, y).
int bayer_channel(uint32_t x, uint32_t y);

} // namespace sim

#endif // SC2335_SIM_CAPTURE_RENDER_H
