// SPDX-License-Identifier: MIT
// The virtual camera's two sensor models, the light they see, and the
// oracle: what a calibration should find, computed from the same model.
//
// - matrix: one 3x3 response from XYZ, built so that the shipped 5232 K
//   gains and matrix are exact for it (sensor_model.h); the chart is its
//   CGATS reference, adapted to the light's white (Bradford).
// - spectral: the chart's measured reflectances under the light's spectrum
//   through the spectral sensor model (spectral.h); no 3x3 matrix renders
//   it exactly, so the best one leaves a residual of its own.
//
// The oracle, for either: the ideal white-balance gains (a perfect white
// made grey, green 1), and the 3x3 matrix from white-balanced camera RGB to
// linear sRGB, rows summing to one, that is least-squares optimal over the
// 24 patches against the chart's reference adapted to D65, with its
// CIEDE2000 (CIELAB, D65 white): the limit of a 3x3 on that sensor.
#ifndef SC2335_SUPPORT_COLOUR_CAMERA_H
#define SC2335_SUPPORT_COLOUR_CAMERA_H

#include <array>
#include <string>

#include "chart.h"
#include "maths.h"
#include "sensor_model.h"
#include "spectral.h"

namespace colour {

enum class SensorModel { Matrix, Spectral };
const char *model_name(SensorModel m);

// The light on the scene. A colour temperature gives a blackbody below
// 4000 K and CIE daylight from it on; its white is white_from_temp's, so
// that the matrix model's figures are what they always were. A spectrum
// (a .sp file) has the white of its own XYZ and the colour temperature
// correlated with it.
struct Light {
    std::string name; // "5232 K", or the file's name without .sp
    double kelvin = 0;
    Spectrum spd{}; // Y of a perfect white 1
    Vec3 white = Vec3::Ones();
};
bool light_from_temp(double kelvin, Light &l, std::string &error);
bool light_from_file(const std::string &path, Light &l, std::string &error);
// "2856", "F1" (argyll-ref's F1.sp) or "FILE.sp"; false with one line.
bool light_from_arg(const std::string &arg, Light &l, std::string &error);

class Camera {
  public:
    // The matrix model needs the chart's reference; the spectral model has its own chart.
    static Camera matrix(const ChartReference &ref);
    static Camera spectral();

    SensorModel model() const { return model_; }
    // A perfect white's camera RGB, Y = 1.
    Vec3 white(const Light &l) const;
    // A patch's camera RGB, on the same scale.
    Vec3 patch(const Light &l, int patch) const;
    // A neutral surface of CIELAB lightness L (the chart's frame, the surround).
    Vec3 neutral(const Light &l, double lightness) const;
    // The chart as a tuner measures it: CIELAB under D50 per patch.
    const ChartReference &chart() const { return chart_; }
    // XYZ (D65) to camera RGB for the raw file's colour matrix: the model's
    // M, or for the spectral model the least-squares fit over the patches
    // under D65.
    Mat3 xyz_to_camera_d65() const;

  private:
    SensorModel model_ = SensorModel::Matrix;
    ChartReference chart_;
};

struct Oracle {
    WbGains gains;
    Mat3 matrix = Mat3::Identity(); // rows sum to one
    std::array<double, kPatchCount> deltaE{};
    double meanDeltaE = 0;
    double maxDeltaE = 0;
};
Oracle oracle(const Camera &cam, const Light &l);

// The chart's reference as a CGATS file (SAMPLE_ID, LAB_L, LAB_A, LAB_B under D50).
std::string chart_cgats(const ChartReference &ref, const std::string &description);

} // namespace colour

#endif // SC2335_SUPPORT_COLOUR_CAMERA_H
