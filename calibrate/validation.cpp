// SPDX-License-Identifier: MIT
// The validation step: each --check capture through the steps up to its white balance, then scored with the
// interpolated matrix.
#include "validation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace cal {

namespace {

// Scores captures that took no part in the fit, doing all its work in finish(), since it needs the
// quantised matrices of the fitted captures. Each check capture goes through the earlier stages in
// prepare_capture(), gets a matrix from interpolate() for its temperature, and is evaluated with
// its own white balance gains. The results gather in one report section, as text lines and as
// JSON.
class Validation final : public Stage {
  public:
    const char *name() const override { return "validation"; }
    bool capture(Run &, Capture &, Failure &) override { return true; }
    bool finish(Run &run, Failure &fail) override
    {
        const Setup &s = run.setup;
        // Without check captures the report gets no validation section at all.
        if (s.checks.empty()) {
            return true;
        }
        // Built from the quantised values, so the scores include the effect of rounding the
        // coefficients.
        std::vector<TempMatrix> ms;
        for (const CaptureReport &r : run.report.captures) {
            ms.push_back({r.temp, from_256(r.fit.quantised)});
        }
        Section sec{
            "validation", "validation captures, left out of the fit", {}, nlohmann::ordered_json::array()};
        // checks and checkTemps run in parallel: each path needs a temperature at the same index.
        for (size_t i = 0; i < s.checks.size(); ++i) {
            Capture c;
            if (!prepare_capture(run, s.checks[i], s.checkTemps[i], c, fail)) {
                return false;
            }
            CaptureReport &r = c.report;
            std::string from;
            Mat3 m = interpolate(ms, r.temp, from);
            double scale = r.fit.scale;
            Errors e = evaluate(r.patches, run.report.refs, r.fit.gains, m, scale);
            char b[64];
            std::snprintf(b, sizeof b, ": CIEDE2000 mean %.2f, max %.2f", e.mean, e.max);
            sec.lines.push_back(r.path + ": " + std::to_string(r.temp) + " K, " + from + b);
            // Rounded to four decimals, 1.23456 to 1.2346, while the text line shows two.
            sec.json.push_back(
                {{"file", r.path},
                 {"colour_temperature", r.temp},
                 {"matrix_from", from},
                 {"delta_e",
                  {{"mean", std::round(e.mean * 1e4) / 1e4}, {"max", std::round(e.max * 1e4) / 1e4}}}});
        }
        // Added only after every capture is scored, so a failure leaves no partial section.
        run.report.sections.push_back(sec);
        return true;
    }

  private:
    // The capture read and taken through the steps before the matrix fit:
    // black level, chart, orientation, sampling and its gates, white balance.
    static bool prepare_capture(Run &run, const std::string &path, int temp, Capture &c, Failure &fail)
    {
        const Setup &s = run.setup;
        // Set before reading because the readers are handed only the message, not the status.
        fail.status = kExitFailure;
        if (!(s.raw ? read_dump(path, s.layout, c.frame, fail.message)
                    : read_dng(path, c.frame, fail.message))) {
            return false;
        }
        c.report.path = path;
        c.report.temp = temp;
        c.report.width = c.frame.width;
        c.report.height = c.frame.height;
        c.report.white = c.frame.white;
        c.report.cfa = cfa_name(c.frame.cfa);
        for (const auto &stage : calibration_stages()) {
            // The stop is found by name, so this text must match the fit stage's name(); otherwise
            // the loop would run on through the fit and the stages after it. strcmp compares the
            // characters, where == would compare pointers.
            if (std::strcmp(stage->name(), "matrix fit") == 0) {
                break;
            }
            if (!stage->capture(run, c, fail)) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

// ms must not be empty, as front() and back() are read unconditionally; its order is free, because
// a copy is sorted. A single matrix is returned for any temperature.
Mat3 interpolate(const std::vector<TempMatrix> &ms, int temp, std::string &from)
{
    std::vector<TempMatrix> byTemp = ms;
    std::sort(byTemp.begin(), byTemp.end(),
              [](const TempMatrix &a, const TempMatrix &b) { return a.temp < b.temp; });
    if (temp <= byTemp.front().temp || temp >= byTemp.back().temp) {
        const TempMatrix &m = temp <= byTemp.front().temp ? byTemp.front() : byTemp.back();
        from = "the matrix for " + std::to_string(m.temp) + " K, the nearest";
        return m.m;
    }
    // temp now lies strictly between the ends, so the search stops by the last entry at the
    // latest. It leaves lo.temp < temp <= hi.temp, which keeps the divisor below from being zero
    // even with duplicate temperatures.
    size_t k = 1;
    while (byTemp[k].temp < temp) {
        ++k;
    }
    // Between 2500 K and 5000 K, 4000 K gives (0.00025 - 0.0002) / (0.0004 - 0.0002) = 0.25 for
    // the lower matrix; linear in T it would be 0.4.
    const TempMatrix &lo = byTemp[k - 1], &hi = byTemp[k];
    // The weight of the lower temperature's matrix, linear in 1/T.
    double w = (1.0 / temp - 1.0 / hi.temp) / (1.0 / lo.temp - 1.0 / hi.temp);
    char b[64];
    std::snprintf(b, sizeof b, " K, weighed %.3f and %.3f (linear in 1/T)", w, 1 - w);
    from = "the matrices for " + std::to_string(lo.temp) + " K and " + std::to_string(hi.temp) + b;
    // The weights add up to 1, so a row sum that both matrices share is kept.
    return w * lo.m + (1 - w) * hi.m;
}

std::unique_ptr<Stage> validation_stage() { return std::make_unique<Validation>(); }

} // namespace cal
