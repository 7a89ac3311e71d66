// SPDX-License-Identifier: MIT
// The gate steps: each measures its gates on the capture, refuses it with one line at the first that fails,
// and keeps every result for the report (the capture's "gates" section, the run's for the channels' order).
#include "gate_stages.h"

namespace cal {

namespace {

// The gates as a report section: one line each, and their JSON.
Section gate_section(const std::vector<GateResult> &gates)
{
    Section s{"gates", "gates", {}, nlohmann::ordered_json::array()};
    for (const GateResult &g : gates) {
        s.lines.push_back(gate_line(g));
        s.json.push_back(gate_json(g));
    }
    return s;
}

// Keeps the results; the first failure stops the capture.
bool keep(const std::vector<GateResult> &results, const std::string &path, std::vector<GateResult> &into,
          Failure &fail)
{
    for (const GateResult &g : results) {
        if (!g.passed) {
            fail = {kExitFailure, refusal(path, g)};
            return false;
        }
        into.push_back(g);
    }
    return true;
}

// The chart read in each of its grid's ways; the best, unmirrored and by a
// clear margin, becomes the chart's map.
class OrientationGate final : public Stage {
  public:
    const char *name() const override { return "orientation"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        Orientation o = orient(c.frame, c.report.black, readings(c.grid), run.report.refs, run.setup.limits);
        if (!keep({o.gate}, c.report.path, c.report.gates, fail)) {
            return false;
        }
        c.chart = o.chosen.h;
        c.report.chart = c.chart;
        c.report.turn = o.chosen.turn;
        const double cornerUv[4][2] = {{0, 0}, {5, 0}, {5, 3}, {0, 3}};
        for (size_t p = 0; p < 4; ++p) {
            c.report.corners[p] = c.chart.map(cornerUv[p][0], cornerUv[p][1]);
        }
        return true;
    }
};

// Clipping, coverage, the white patch's level, the SNR and the squares' evenness.
class SampleGates final : public Stage {
  public:
    const char *name() const override { return "sample gates"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        return keep(sample_gates(c.report.patches, run.setup.limits), c.report.path, c.report.gates, fail);
    }
};

// The fit's error and the channels' sanity per capture; across the
// captures, the gains' order with the colour temperature.
class FitGates final : public Stage {
  public:
    const char *name() const override { return "fit gates"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        if (!keep(fit_gates(c.report.patches, c.report.fit, run.setup.limits), c.report.path, c.report.gates,
                  fail)) {
            return false;
        }
        c.report.sections.push_back(gate_section(c.report.gates));
        return true;
    }
    bool finish(Run &run, Failure &fail) override
    {
        std::vector<int> temps;
        std::vector<std::array<double, 4>> gains;
        for (const CaptureReport &r : run.report.captures) {
            temps.push_back(r.temp);
            gains.push_back(r.fit.gains4);
        }
        size_t which = 0;
        GateResult g = channel_order(temps, gains, run.setup.limits, which);
        if (!keep({g}, run.report.captures[which].path, run.report.gates, fail)) {
            return false;
        }
        Section s = gate_section(run.report.gates);
        s.title = "gates across the captures";
        run.report.sections.push_back(s);
        return true;
    }
};

} // namespace

std::unique_ptr<Stage> orientation_stage() { return std::make_unique<OrientationGate>(); }
std::unique_ptr<Stage> sample_gate_stage() { return std::make_unique<SampleGates>(); }
std::unique_ptr<Stage> fit_gate_stage() { return std::make_unique<FitGates>(); }

} // namespace cal
