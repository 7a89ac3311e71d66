// SPDX-License-Identifier: MIT
// The tuning file in and out: its `awb` section replaced by the calibration, everything else kept.
#ifndef SC2335_CALIBRATE_TUNING_H
#define SC2335_CALIBRATE_TUNING_H

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

#include "fit.h"

namespace cal {

// A tuning file as the tuning checker takes it: at most 1 MiB, nesting at
// most 64 levels.
constexpr size_t kMaxTuningBytes = size_t{1} << 20;
constexpr int kMaxTuningDepth = 64;

struct TuningMatrix {
    int temp = 0;
    IMat3 m{};
};

struct Tuning {
    nlohmann::ordered_json doc;
    std::vector<TuningMatrix> matrices; // the input's, if it has an awb section
};

// Reads and checks the parts used: an object with a name and an awb
// section holding calibration_coefficients and step_table, each value of
// the awb section within the tuning file's limits. One line
// "PATH: KEY: WHAT" on failure.
bool read_tuning(const std::string &path, Tuning &t, std::string &error);

struct AwbOut {
    int referenceTemp = 0;
    std::array<int, 4> referenceGains{};
    std::vector<TuningMatrix> matrices; // any order; written by falling temperature
    std::vector<int> blackLevel;        // R, Gr, Gb, B for black_level; empty: kept as it was
};

// The file with name, description and awb replaced, formatted as the
// tree's tuning files are (arrays of numbers on one line).
std::string write_tuning(const Tuning &in, const std::string &name, const std::string &description,
                         const AwbOut &awb);

// A JSON document in that format.
std::string format_json(const nlohmann::ordered_json &j);

} // namespace cal

#endif // SC2335_CALIBRATE_TUNING_H
