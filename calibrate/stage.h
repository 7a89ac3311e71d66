// SPDX-License-Identifier: MIT
// The calibration's steps behind one interface: each takes the captures and what the steps before it
// found, and gives its result and its part of the report.
#ifndef SC2335_CALIBRATE_STAGE_H
#define SC2335_CALIBRATE_STAGE_H

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bayer.h"
#include "chart.h"
#include "gates.h"
#include "report.h"
#include "tuning.h"

namespace cal {

constexpr int kExitFailure = 1; // an input that cannot be read or used, the chart not found, an output
constexpr int kExitUsage = 2;   // a bad option or value

// What the steps are given: the run's inputs, already checked.
struct Setup {
    std::vector<std::string> captures; // raw captures, one per illuminant
    std::vector<int> temps;            // their colour temperatures, in order
    std::vector<std::string> tempFrom; // "file name" or "--temps", per capture
    std::vector<std::string> darks;    // dark frames
    bool raw = false;                  // headerless dumps of `layout`, else DNGs
    DumpLayout layout;
    std::vector<double> corners;     // A01, A06, D06, D01 as x, y; empty: find the chart
    int referenceTemp = 0;           // the capture whose gains are the reference
    std::string reportPrefix;        // where a failed search leaves its picture
    Tuning tuning;                   // the input tuning
    bool beforeTuning = false;       // compare with the input tuning's matrices, else the identity
    Limits limits;                   // the gates' limits
    std::vector<std::string> flats;  // flat-field captures
    std::vector<int> flatTemps;      // their colour temperatures; 0: one flat for every capture
    std::vector<std::string> checks; // validation captures, left out of the fit
    std::vector<int> checkTemps;     // their colour temperatures
};

// A step's failure: the exit status and one line.
struct Failure {
    int status = kExitFailure;
    std::string message;
};

// One capture on its way through the steps. Each step writes its result
// into `report` (its fields are the report's sections) and may leave what
// later steps need but the report does not show in the rest.
struct Capture {
    BayerFrame frame;
    Grid grid;        // the chart's grid as found (or at --corners), not yet read
    Homography chart; // chart coordinates to the frame's pixels
    CaptureReport report;
};

// The run: its inputs, and the report that the steps fill.
struct Run {
    const Setup &setup;
    Report report;
};

// One step of the calibration. `prepare` runs once before the captures,
// `capture` on each capture in turn (after the steps before it, on the same
// capture), `finish` once after every capture; each returns false with
// `fail` filled to stop the run.
class Stage {
  public:
    virtual ~Stage() = default;
    virtual const char *name() const = 0;
    virtual bool prepare(Run &, Failure &) { return true; }
    virtual bool capture(Run &run, Capture &c, Failure &fail) = 0;
    virtual bool finish(Run &, Failure &) { return true; }
};

using Stages = std::vector<std::unique_ptr<Stage>>;

// The steps in their order: black level, chart, its orientation, sampling
// and the samples' gates, white balance, matrix fit and the fit's gates,
// the comparison with the matrix before.
Stages calibration_stages();

// Reads a capture, a dark frame or a flat field as the setup says (DNG or dump).
bool read_frame(const Setup &s, const std::string &path, BayerFrame &f, Failure &fail);

// Reads each capture in turn and takes it through every stage; the frame
// is dropped once its capture is done. False at the first failure.
bool run_stages(const Stages &stages, Run &run, Failure &fail);

} // namespace cal

#endif // SC2335_CALIBRATE_STAGE_H
