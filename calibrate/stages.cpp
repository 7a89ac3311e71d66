// SPDX-License-Identifier: MIT
// The calibration's steps: black level, chart, sampling, white balance, matrix fit and the comparison
// with the matrix before, each a Stage, and the run that takes every capture through them.
#include "flat.h"
#include "stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fit.h"
#include "fixed_point.h"
#include "gate_stages.h"
#include "output/output_file.h"
#include "tuning_limits.h"
#include "validation.h"
#include "views.h"

namespace cal {

bool read_frame(const Setup &s, const std::string &path, BayerFrame &f, Failure &fail)
{
    bool ok = s.raw ? read_dump(path, s.layout, f, fail.message) : read_dng(path, f, fail.message);
    fail.status = kExitFailure;
    return ok;
}

namespace {

// The plug-in's black level, at 12 bits.
constexpr double kDefaultBlack12 = 260;
using support::Coef256;
using support::Gain256;
// What the tuning file takes: gains in 1/256, coefficients within the
// record's words, rows summing to 1.0 (which the quantisation keeps).
constexpr long long kMinGain256 = tuning_limits::kGainMin;
constexpr long long kMaxGain256 = tuning_limits::kGainMax;
static_assert(tuning_limits::kCoefficientMin >= Coef256::kMinCode &&
                  tuning_limits::kCoefficientMax <= Coef256::kMaxCode,
              "the tuning file's coefficients fit the record's words");
static_assert(tuning_limits::kMatrixRowSum == Coef256::kOne, "a row sums to 1.0");

// What a dark frame may look like, in parts of the range from the nominal
// black level to the white level: its mean that far above or below black at
// most, its spread (the read noise, which grows with the gains) at most that.
constexpr double kDarkMeanShare = 0.05;
constexpr double kDarkSpreadShare = 0.02;

double nominal_black(const BayerFrame &f)
{
    if (f.hasBlackTag) {
        return (f.tagBlack[0] + f.tagBlack[1] + f.tagBlack[2] + f.tagBlack[3]) / 4;
    }
    return kDefaultBlack12 * std::ldexp(1.0, static_cast<int>(f.bits) - 12);
}

// A frame given as dark that is not: a capture of the chart, a lit scene.
bool looks_dark(const std::string &path, const BayerFrame &d, Failure &fail)
{
    double sum = 0, sq = 0;
    for (uint16_t v : d.data) {
        sum += v;
        sq += static_cast<double>(v) * v;
    }
    double n = static_cast<double>(d.data.size());
    double mean = sum / n, spread = std::sqrt(std::max(0.0, sq / n - mean * mean));
    double black = nominal_black(d), range = std::max(1.0, d.white - black);
    if (std::abs(mean - black) <= kDarkMeanShare * range && spread <= kDarkSpreadShare * range) {
        return true;
    }
    char what[160];
    std::snprintf(what, sizeof what,
                  ": not a dark frame: mean %.1f and spread %.1f codes, against a black level of %.0f", mean,
                  spread, black);
    fail = {kExitFailure, path + what};
    return false;
}

// Black must lie below white in every channel.
bool black_below_white(const Capture &c, Failure &fail)
{
    for (double b : c.report.black) {
        if (b >= c.frame.white) {
            fail = {kExitFailure, c.report.path + ": black level " + std::to_string(std::lround(b)) + " (" +
                                      c.report.blackFrom + ") at or above the white level " +
                                      std::to_string(c.frame.white)};
            return false;
        }
    }
    return true;
}

// The black level per channel: the mean of the dark frames (read once, at
// the first capture, whose size they must have), else the file's tag,
// else the plug-in's default scaled to the capture's bits.
class BlackLevel final : public Stage {
  public:
    const char *name() const override { return "black level"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        const Setup &s = run.setup;
        const BayerFrame &f = c.frame;
        if (!s.darks.empty()) {
            if (!haveDark_ && !dark_level(s, f, fail)) {
                return false;
            }
            c.report.black = dark_;
            c.report.blackFrom =
                "from " + std::to_string(s.darks.size()) + " dark frame" + (s.darks.size() > 1 ? "s" : "");
        } else if (f.hasBlackTag) {
            c.report.black = f.tagBlack;
            c.report.blackFrom = "from the file's tag";
        } else {
            double b = kDefaultBlack12 * std::ldexp(1.0, static_cast<int>(f.bits) - 12);
            c.report.black = {b, b, b, b};
            c.report.blackFrom = "the plug-in's 260 at 12 bits";
        }
        bits_ = f.bits;
        return black_below_white(c, fail);
    }

    // The measured black level at 12 bits, rounded, for the tuning file,
    // and the change from the input tuning's.
    bool finish(Run &run, Failure &) override
    {
        if (!haveDark_) {
            return true;
        }
        std::vector<int> before(4, static_cast<int>(kDefaultBlack12));
        const auto &doc = run.setup.tuning.doc;
        if (doc.contains("black_level") && doc["black_level"].is_array() && doc["black_level"].size() == 4) {
            for (size_t k = 0; k < 4; ++k) {
                before[k] = doc["black_level"][k].is_number_integer() ? doc["black_level"][k].get<int>() : 0;
            }
        }
        std::vector<int> after(4);
        for (size_t k = 0; k < 4; ++k) {
            double b12 = dark_[k] * std::ldexp(1.0, 12 - static_cast<int>(bits_));
            after[k] = std::clamp(static_cast<int>(std::lround(b12)),
                                  static_cast<int>(tuning_limits::kBlackLevelMin),
                                  static_cast<int>(tuning_limits::kBlackLevelMax));
        }
        run.report.blackLevel = after;
        auto join = [](const std::vector<int> &v) {
            return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
                   std::to_string(v[3]);
        };
        Section s{"black_level", "black level (R Gr Gb B, 12 bits)", {}, {}};
        s.lines.push_back(join(before) + " -> " + join(after) + (before == after ? " (unchanged)" : "") +
                          ", from the dark frames, written to the tuning file's black_level");
        s.json = {{"before", before}, {"after", after}, {"changed", before != after}};
        run.report.sections.push_back(s);
        return true;
    }

  private:
    bool dark_level(const Setup &s, const BayerFrame &like, Failure &fail)
    {
        std::array<double, 4> sum{};
        std::array<double, 4> count{};
        for (const std::string &path : s.darks) {
            BayerFrame d;
            if (!read_frame(s, path, d, fail)) {
                return false;
            }
            if (d.width != like.width || d.height != like.height || d.cfa != like.cfa) {
                fail.message = path + ": a dark frame of " + std::to_string(d.width) + " x " +
                               std::to_string(d.height) + " " + cfa_name(d.cfa) + ", the captures are " +
                               std::to_string(like.width) + " x " + std::to_string(like.height) + " " +
                               cfa_name(like.cfa);
                return false;
            }
            if (!looks_dark(path, d, fail)) {
                return false;
            }
            for (uint32_t y = 0; y < d.height; ++y) {
                for (uint32_t x = 0; x < d.width; ++x) {
                    sum[d.channel(x, y)] += d.at(x, y);
                    count[d.channel(x, y)] += 1;
                }
            }
        }
        for (size_t k = 0; k < 4; ++k) {
            dark_[k] = sum[k] / count[k];
        }
        haveDark_ = true;
        return true;
    }

    bool haveDark_ = false;
    std::array<double, 4> dark_{};
    uint32_t bits_ = 12;
};

// Two captures that are one frame (one file under two names, or a copy)
// would fit one illuminant twice: their contents compared, by a hash of the
// codes and the size.
class DistinctFrames final : public Stage {
  public:
    const char *name() const override { return "distinct captures"; }
    bool capture(Run &, Capture &c, Failure &fail) override
    {
        uint64_t h = 1469598103934665603ull ^ (uint64_t{c.frame.width} << 32 | c.frame.height);
        for (uint16_t v : c.frame.data) { // FNV-1a over the codes
            h = (h ^ v) * 1099511628211ull;
        }
        for (const auto &[hash, path] : seen_) {
            if (hash == h) {
                fail = {kExitFailure, c.report.path + ": the same frame as " + path};
                return false;
            }
        }
        seen_.emplace_back(h, c.report.path);
        return true;
    }

  private:
    std::vector<std::pair<uint64_t, std::string>> seen_;
};

// Where the chart lies: at --corners, or found; a failed search leaves a
// picture of where it looked.
class ChartPlace final : public Stage {
  public:
    const char *name() const override { return "chart"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        const Setup &s = run.setup;
        if (!s.corners.empty()) {
            std::array<std::array<double, 2>, 4> k{};
            for (size_t p = 0; p < 4; ++p) {
                k[p] = {s.corners[2 * p], s.corners[2 * p + 1]};
            }
            if (!chart_from_corners(k, c.grid.h, fail.message)) {
                fail.status = kExitUsage;
                return false;
            }
            c.report.placement = "at --corners";
        } else if (!find(s, c, fail)) {
            return false;
        }
        c.chart = c.grid.h;
        return true;
    }

  private:
    static bool find(const Setup &s, Capture &c, Failure &fail)
    {
        Picture look;
        NotFound why;
        if (find_chart(c.frame, c.report.black, c.grid, why, look)) {
            c.report.placement = "found";
            return true;
        }
        support::OutputSet pic;
        std::string where = s.reportPrefix + "-search.pgm";
        pic.add(where, look.pgm());
        std::string werr;
        std::string wrote = pic.commit(werr) ? "where it looked: " + where : werr;
        fail.status = kExitFailure;
        fail.message = c.report.path + ": chart not found: " + why.cause + ": " + why.measured + "; " + wrote;
        return false;
    }
};

// Every patch's centre, black removed; clipped and dark ones rejected.
class Sampling final : public Stage {
  public:
    const char *name() const override { return "sampling"; }
    bool capture(Run &, Capture &c, Failure &) override
    {
        c.report.patches = sample_patches(c.frame, c.report.black, c.chart);
        return true;
    }
};

int gain256(double g) { return Gain256::nearest(g).code(); }

// The gains that make the chart's white grey, in 1/256 within the tuning
// file's range; the reference capture's become the reference gains.
class WhiteBalance final : public Stage {
  public:
    const char *name() const override { return "white balance"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        CaptureReport &r = c.report;
        if (!fit_white_balance(r.patches, run.report.refs, r.fit, fail.message)) {
            fail.message = r.path + ": " + fail.message;
            return false;
        }
        r.gains256 = {gain256(r.fit.gains4[0]), gain256(r.fit.gains4[1]), gain256(r.fit.gains4[2]),
                      gain256(r.fit.gains4[3])};
        for (int g : r.gains256) {
            if (g < kMinGain256 || g > kMaxGain256) {
                fail.message = r.path + ": the fit gives a gain of " + std::to_string(g) +
                               "/256, beyond the tuning file's " + std::to_string(kMinGain256) + " to " +
                               std::to_string(kMaxGain256);
                return false;
            }
        }
        return true;
    }
    bool finish(Run &run, Failure &) override
    {
        for (const CaptureReport &r : run.report.captures) {
            if (r.temp == run.setup.referenceTemp) {
                run.report.referenceTemp = r.temp;
                run.report.referenceGains = r.gains256;
            }
        }
        return true;
    }
};

// The matrix by the smallest mean CIEDE2000 and in 1/256, each
// coefficient within the record's range.
class MatrixFit final : public Stage {
  public:
    const char *name() const override { return "matrix fit"; }
    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        CaptureReport &r = c.report;
        fit_matrix(r.patches, run.report.refs, r.fit);
        for (const auto &row : r.fit.quantised) {
            for (int v : row) {
                if (v < tuning_limits::kCoefficientMin || v > tuning_limits::kCoefficientMax) {
                    fail.message = r.path + ": the fit gives a coefficient of " + std::to_string(v) +
                                   "/256, beyond the record's " +
                                   std::to_string(tuning_limits::kCoefficientMin) + " to " +
                                   std::to_string(tuning_limits::kCoefficientMax);
                    return false;
                }
            }
        }
        return true;
    }
};

// The errors of the matrix the report compares with: the input tuning's
// nearest in temperature, or the identity after white balance.
class Comparison final : public Stage {
  public:
    const char *name() const override { return "comparison"; }
    bool capture(Run &run, Capture &c, Failure &) override
    {
        CaptureReport &r = c.report;
        if (run.setup.beforeTuning) {
            const std::vector<TuningMatrix> &ms = run.setup.tuning.matrices;
            const TuningMatrix *near = &ms[0];
            for (const TuningMatrix &m : ms) {
                if (std::abs(m.temp - r.temp) < std::abs(near->temp - r.temp)) {
                    near = &m;
                }
            }
            r.beforeMatrix = from_256(near->m);
            r.beforeWhat = "the input tuning's matrix for " + std::to_string(near->temp) + " K";
        } else {
            r.beforeMatrix = Mat3::Identity();
            r.beforeWhat = "the identity after white balance";
        }
        double s = r.fit.scale;
        r.before = evaluate(r.patches, run.report.refs, r.fit.gains, r.beforeMatrix, s);
        return true;
    }
};

bool one_capture(const Stages &stages, Run &run, size_t i, Failure &fail)
{
    const Setup &s = run.setup;
    Capture c;
    if (!read_frame(s, s.captures[i], c.frame, fail)) {
        return false;
    }
    CaptureReport &r = c.report;
    r.path = s.captures[i];
    r.temp = s.temps[i];
    r.tempFrom = s.tempFrom[i];
    r.width = c.frame.width;
    r.height = c.frame.height;
    r.white = c.frame.white;
    r.cfa = cfa_name(c.frame.cfa);
    for (const auto &stage : stages) {
        if (!stage->capture(run, c, fail)) {
            return false;
        }
    }
    run.report.captures.push_back(std::move(c.report));
    return true;
}

} // namespace

Stages calibration_stages()
{
    Stages s;
    s.push_back(std::make_unique<DistinctFrames>());
    s.push_back(std::make_unique<BlackLevel>());
    s.push_back(flat_field_stage());
    s.push_back(std::make_unique<ChartPlace>());
    s.push_back(orientation_stage());
    s.push_back(std::make_unique<Sampling>());
    s.push_back(sample_gate_stage());
    s.push_back(std::make_unique<WhiteBalance>());
    s.push_back(std::make_unique<MatrixFit>());
    s.push_back(fit_gate_stage());
    s.push_back(std::make_unique<Comparison>());
    s.push_back(views_stage());
    s.push_back(validation_stage());
    return s;
}

bool run_stages(const Stages &stages, Run &run, Failure &fail)
{
    for (const auto &stage : stages) {
        if (!stage->prepare(run, fail)) {
            return false;
        }
    }
    for (size_t i = 0; i < run.setup.captures.size(); ++i) {
        if (!one_capture(stages, run, i, fail)) {
            return false;
        }
    }
    for (const auto &stage : stages) {
        if (!stage->finish(run, fail)) {
            return false;
        }
    }
    return true;
}

} // namespace cal
