// SPDX-License-Identifier: MIT
// The gates a capture passes before its fit is written, each against one class of bad capture: the chart's
// orientation, the channels' order, the fit's error, the patches' coverage and clipping, the sampled squares'
// evenness and the signal. A capture that fails one is refused; --gate NAME=LIMIT moves a limit.
#ifndef SC2335_CALIBRATE_GATES_H
#define SC2335_CALIBRATE_GATES_H

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

#include "bayer.h"
#include "chart.h"
#include "fit.h"

namespace cal {

enum GateId : uint8_t {
    kGateOrientation,
    kGateClipped,
    kGateCoverage,
    kGateWhite,
    kGateSnr,
    kGatePlacement,
    kGateFitMean,
    kGateFitMax,
    kGateChannels,
    kGateCount
};

struct GateSpec {
    const char *name;   // as --gate NAME=LIMIT and the report name it
    const char *what;   // what is measured
    const char *advice; // what to do about a capture it refuses
    double limit;       // the default
    bool atLeast;       // the value must reach the limit (else stay at or below it)
    bool adjustable;    // --gate may move it
};
extern const std::array<GateSpec, kGateCount> kGates;

// The limits in force: the defaults, less those --gate moved.
struct Limits {
    std::array<double, kGateCount> value{};
    std::array<bool, kGateCount> moved{};
    Limits();
    // "NAME=LIMIT" from --gate; false with a one-line reason.
    bool set(const std::string &arg, std::string &error);
};

// One gate's measurement on one capture.
struct GateResult {
    GateId id = kGateOrientation;
    double value = 0;
    double limit = 0;
    bool passed = true;
    bool moved = false; // the limit was set with --gate
    std::string detail; // what was measured, in words (which patch, which temperatures)
};

// "PATH: refused by the NAME gate: DETAIL (VALUE, limit LIMIT): ADVICE", the refusal's one line.
std::string refusal(const std::string &path, const GateResult &r);
// A passed gate for the report: "NAME: DETAIL (VALUE, limit LIMIT[, moved from DEFAULT with --gate])", and
// as JSON.
std::string gate_line(const GateResult &r);
nlohmann::ordered_json gate_json(const GateResult &r);

// The orientation: each reading of the grid sampled and scored by how well
// one linear map takes its patches to the chart's reference (the mean
// CIEDE2000 of the least-squares fit). The best wins; its confidence is
// 1 - best / second best. Refused when the best is mirrored or the
// confidence is below the limit.
struct Orientation {
    Reading chosen;
    std::vector<double> scores; // per reading, as readings() gives them
    double confidence = 0;
    GateResult gate;
};
Orientation orient(const BayerFrame &f, const std::array<double, 4> &black, const std::vector<Reading> &rs,
                   const std::vector<PatchRef> &refs, const Limits &limits);

// The gates on one capture's samples before the fit (clipped, coverage,
// white, SNR, placement) and on its fit (the error, the matrix's diagonal
// and the neutral row's order).
std::vector<GateResult> sample_gates(const std::vector<PatchSample> &patches, const Limits &limits);
std::vector<GateResult> fit_gates(const std::vector<PatchSample> &patches, const FitResult &fit,
                                  const Limits &limits);

// Across the captures: the R gain must rise and the B gain fall as the
// colour temperature rises. `gains` are R, Gr, Gb, B per capture. The
// result names the capture at fault by its index in `which`.
GateResult channel_order(const std::vector<int> &temps, const std::vector<std::array<double, 4>> &gains,
                         const Limits &limits, size_t &which);

} // namespace cal

#endif // SC2335_CALIBRATE_GATES_H
