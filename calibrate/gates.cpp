// SPDX-License-Identifier: MIT
// The capture gates: the table of gates and their defaults, and each gate's measurement.
#include "gates.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cal {

// clang-format off
const std::array<GateSpec, kGateCount> kGates = {{
    {"orientation", "the chart's reading against the next best (1 - best / second CIEDE2000)", "turn the chart upright, unmirrored, in full view", 0.5, true, true},
    {"clipped", "patches clipped", "expose again: less light, a shorter exposure or less gain", 0, false, true},
    {"coverage", "patches used", "light the chart evenly and keep all of it in the frame", 20, true, true},
    {"white", "the white patch's green, share of the range", "expose again: more light, a longer exposure or more gain", 0.25, true, true},
    {"snr", "the smallest signal-to-noise ratio of a patch's mean", "more light, a larger chart in the frame or less gain", 50, true, true},
    {"placement", "the largest spread of a sampled square over its noise", "check --corners, the chart's flatness and glare on it", 3, false, true},
    {"fit-mean", "the mean CIEDE2000 after the fit", "check the captures and the chart's reference", 2, false, true},
    {"fit-max", "the largest CIEDE2000 after the fit", "check the captures and the chart's reference", 6, false, true},
    {"channels", "the channels' order", "check the Bayer order (--bayer) and the colour temperatures", 0, false, false},
}};
// clang-format on

namespace {

// Indices into the chart's patch order: the neutral row runs from lightest to darkest, so white
// opens it and the black patch is the chart's last.
constexpr int kNeutralWhite = colour::kNeutralFirst;
constexpr int kNeutralBlack = colour::kPatchCount - 1;

// Whole numbers and values of 100 or more print without decimals, the rest with four significant
// digits: 50 gives "50", 123.6 gives "124" and 0.61234 gives "0.6123".
std::string num(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, std::fabs(v) >= 100 || v == std::floor(v) ? "%.0f" : "%.4g", v);
    return b;
}

// Equality passes in both directions: 20 used patches meet "at least 20" and a mean of 2 meets "at
// most 2". A caller with a further reason to refuse clears passed on the result afterwards.
GateResult measure(GateId id, double value, const Limits &l, std::string detail)
{
    GateResult r;
    r.id = id;
    r.value = value;
    r.limit = l.value[id];
    r.moved = l.moved[id];
    r.passed = kGates[id].atLeast ? value >= r.limit : value <= r.limit;
    r.detail = std::move(detail);
    return r;
}

// How well one linear map takes these patches to the references: the mean
// CIEDE2000 of the least-squares fit, each patch weighted as the fit weighs it.
double linear_score(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref)
{
    // Clipped patches count here even when they are not marked used, so an overexposed chart can
    // still be read and the clipped gate can name its patches.
    std::vector<size_t> used;
    for (size_t i = 0; i < cam.size(); ++i) {
        if (cam[i].used || cam[i].clipped) {
            used.push_back(i);
        }
    }
    // Each output channel has three unknowns, so a handful of patches would fit well in a wrong
    // orientation too. Fewer than eight score infinity, which loses to every finite score.
    if (used.size() < 8) {
        return INFINITY;
    }
    Eigen::MatrixXd x(static_cast<Eigen::Index>(used.size()), 3);
    Eigen::MatrixXd t(static_cast<Eigen::Index>(used.size()), 3);
    for (size_t k = 0; k < used.size(); ++k) {
        size_t i = used[k];
        // The weight is the inverse of the reference's RMS value, so dark patches count by
        // relative error. A grey of 0.2 in each channel gets 1 / sqrt(0.04 + 0.0001), about 4.99;
        // the 1e-4 caps the weight at 100 for a reference of zero.
        double w = 1 / std::sqrt(ref[i].rgb.squaredNorm() / 3 + 1e-4);
        x.row(static_cast<Eigen::Index>(k)) = cam[i].rgb.transpose() * w;
        t.row(static_cast<Eigen::Index>(k)) = ref[i].rgb.transpose() * w;
    }
    // The samples are rows of x, so the solver returns the transpose of the matrix that multiplies
    // a column RGB; transposing it back allows a * rgb below.
    Eigen::Matrix3d a = x.colPivHouseholderQr().solve(t).transpose();
    if (!a.allFinite()) {
        return INFINITY;
    }
    // The weights steer only the fit; the score is the plain mean over the patches that took part.
    double sum = 0;
    for (size_t i : used) {
        sum += colour::delta_e2000(srgb_to_lab(a * cam[i].rgb), ref[i].lab);
    }
    return sum / static_cast<double>(used.size());
}

std::string reading_name(const Reading &r)
{
    return std::to_string(r.turn) + " degrees" + (r.mirrored ? " mirrored" : "");
}

} // namespace

// The arrays are indexed by GateId, so the entries of kGates must stay in the enum's order.
Limits::Limits()
{
    for (size_t i = 0; i < kGateCount; ++i) {
        value[i] = kGates[i].limit;
    }
}

bool Limits::set(const std::string &arg, std::string &error)
{
    // For "coverage=18" the name is "coverage" and the limit 18. Without a '=' the name is the
    // whole argument and the limit text below is empty, which is refused with the expected form.
    size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    for (size_t i = 0; i < kGateCount; ++i) {
        if (name != kGates[i].name) {
            continue;
        }
        if (!kGates[i].adjustable) {
            error = "--gate: the " + name + " gate has no limit to move";
            return false;
        }
        const char *v = eq == std::string::npos ? "" : arg.c_str() + eq + 1;
        char *end = nullptr;
        double d = std::strtod(v, &end);
        // The test on *end refuses trailing text such as "18x", and isfinite refuses the "inf" and
        // "nan" that strtod accepts. A refused argument leaves the limits as they were.
        if (*v == '\0' || *end != '\0' || !std::isfinite(d) || d < 0 || d > 1e6) {
            error = "--gate: expected " + name + "=LIMIT, a number from 0 to 1000000, got \"" + arg + "\"";
            return false;
        }
        value[i] = d;
        moved[i] = true;
        return true;
    }
    // A fixed gate adds its separator but no name, and the cut at the last ", " removes that
    // separator. This works because the one fixed gate is last in kGates.
    std::string names;
    for (const GateSpec &g : kGates) {
        names += names.empty() ? "" : ", ";
        names += g.adjustable ? g.name : "";
    }
    error = "--gate: expected NAME=LIMIT with a NAME of " + names.substr(0, names.rfind(", ")) + ", got \"" +
            arg + "\"";
    return false;
}

std::string refusal(const std::string &path, const GateResult &r)
{
    const GateSpec &g = kGates[r.id];
    std::string s = path + ": refused by the " + g.name + " gate: " + r.detail;
    // The channels gate's value is only a 0 or 1 flag, so the detail carries its whole message.
    if (r.id != kGateChannels) {
        s += " (" + num(r.value) + ", limit " + (g.atLeast ? "at least " : "at most ") + num(r.limit) + ")";
    }
    return s + ": " + g.advice;
}

std::string gate_line(const GateResult &r)
{
    const GateSpec &g = kGates[r.id];
    std::string s = std::string(g.name) + ": " + r.detail;
    if (r.id != kGateChannels) {
        s += " (" + num(r.value) + ", limit " + (g.atLeast ? "at least " : "at most ") + num(r.limit) +
             (r.moved ? ", moved from " + num(g.limit) + " with --gate" : "") + ")";
    }
    return s;
}

nlohmann::ordered_json gate_json(const GateResult &r)
{
    const GateSpec &g = kGates[r.id];
    // Only the measured value is rounded, to four decimals: 0.61234 is written as 0.6123. The
    // limit and the default go out as they stand.
    return {{"gate", g.name},   {"measures", g.what},    {"value", std::round(r.value * 1e4) / 1e4},
            {"limit", r.limit}, {"at_least", g.atLeast}, {"default", g.limit},
            {"moved", r.moved}, {"passed", r.passed},    {"detail", r.detail}};
}

// Samples the frame once per reading, so scores[i] belongs to rs[i]. It needs at least one
// reading; on a tie the earlier one stays the best.
Orientation orient(const BayerFrame &f, const std::array<double, 4> &black, const std::vector<Reading> &rs,
                   const std::vector<PatchRef> &refs, const Limits &limits)
{
    Orientation o;
    size_t best = 0;
    for (size_t i = 0; i < rs.size(); ++i) {
        o.scores.push_back(linear_score(sample_patches(f, black, rs[i].h), refs));
        if (o.scores[i] < o.scores[best]) {
            best = i;
        }
    }
    // Stays infinite when there is no other reading or none of the others can be scored; the
    // confidence is then 1.
    double second = INFINITY;
    for (size_t i = 0; i < rs.size(); ++i) {
        if (i != best) {
            second = std::min(second, o.scores[i]);
        }
    }
    o.chosen = rs[best];
    if (!std::isfinite(o.scores[best])) {
        // Too few patches to read any way: too little light to tell.
        double top = 0;
        for (const PatchSample &p : sample_patches(f, black, rs[best].h)) {
            top = std::max(top, p.level);
        }
        o.gate = measure(kGateWhite, top, limits,
                         "the brightest patch at " + num(100 * top) +
                             " % of the range, too dark to read the chart");
        // Cleared outright, because the brightest patch may reach the white limit while fewer than
        // eight patches are readable, and the comparison alone would then pass.
        o.gate.passed = false;
        return o;
    }
    // A best of 3 against 12 gives 1 - 3 / 12 = 0.75 and passes the default limit of 0.5; 3
    // against 5 gives 0.4 and is refused.
    o.confidence =
        std::isfinite(o.scores[best]) ? std::isfinite(second) ? 1 - o.scores[best] / second : 1 : 0;
    char b[160];
    std::snprintf(b, sizeof b, "read at %s, CIEDE2000 %.2f against %.2f for the next best",
                  reading_name(o.chosen).c_str(), o.scores[best], second);
    o.gate = measure(kGateOrientation, o.confidence, limits, b);
    // A mirrored reading can win by a wide margin, so the confidence alone would not refuse it.
    if (o.chosen.mirrored) {
        o.gate.passed = false;
        o.gate.detail = "the chart is seen mirrored: " + o.gate.detail;
    }
    return o;
}

// The order of the results matters: the caller stops at the first failure, so clipping is named
// before the coverage it may also cost. The patches must be in chart order, since the neutral ones
// are found by index.
std::vector<GateResult> sample_gates(const std::vector<PatchSample> &patches, const Limits &limits)
{
    std::vector<GateResult> out;
    std::string clipped;
    int nClipped = 0, nUsed = 0;
    std::string missing;
    for (size_t i = 0; i < patches.size(); ++i) {
        const PatchSample &p = patches[i];
        if (p.clipped) {
            clipped += (clipped.empty() ? "" : " ") + p.id;
            ++nClipped;
        }
        nUsed += p.used;
        // The black patch alone of the neutral row may be rejected without failing the coverage
        // gate.
        if (!p.used && colour::is_neutral(static_cast<int>(i)) && static_cast<int>(i) != kNeutralBlack) {
            missing += (missing.empty() ? "" : " ") + p.id + " " + p.reason;
        }
    }
    out.push_back(measure(kGateClipped, nClipped, limits,
                          nClipped ? std::to_string(nClipped) + " patches clipped (" + clipped + ")"
                                   : "no patch clipped"));
    GateResult cov = measure(kGateCoverage, nUsed, limits, std::to_string(nUsed) + " of 24 patches used");
    // The count is not enough: 23 of 24 patches pass the limit of 20, yet the gate fails if the
    // one left out is a neutral above black.
    if (!missing.empty()) {
        cov.passed = false;
        cov.detail += ", the neutral " + missing + " not among them";
    }
    out.push_back(cov);
    const PatchSample &white = patches[kNeutralWhite];
    out.push_back(
        measure(kGateWhite, white.level, limits,
                "the white patch " + white.id + " at " + num(100 * white.level) + " % of the range"));
    // SIZE_MAX means no used patch seen yet. Rejected patches are passed over, so they decide
    // neither the lowest SNR nor the largest spread.
    size_t low = SIZE_MAX, uneven = SIZE_MAX;
    for (size_t i = 0; i < patches.size(); ++i) {
        if (!patches[i].used) {
            continue;
        }
        if (low == SIZE_MAX || patches[i].snr < patches[low].snr) {
            low = i;
        }
        if (uneven == SIZE_MAX || patches[i].spread > patches[uneven].spread) {
            uneven = i;
        }
    }
    if (low == SIZE_MAX) {
        out.push_back(measure(kGateSnr, 0, limits, "no patch used"));
        // Infinity is above every limit that --gate accepts, so a capture without a used patch
        // fails here even if the SNR limit was moved to 0.
        out.push_back(measure(kGatePlacement, INFINITY, limits, "no patch used"));
        return out;
    }
    out.push_back(measure(kGateSnr, patches[low].snr, limits,
                          "the mean of " + patches[low].id + " over " + std::to_string(patches[low].pixels) +
                              " pixels a channel"));
    out.push_back(measure(kGatePlacement, patches[uneven].spread, limits,
                          "the square sampled in " + patches[uneven].id + " spreads " +
                              num(patches[uneven].spread) + " times its noise"));
    return out;
}

std::vector<GateResult> fit_gates(const std::vector<PatchSample> &patches, const FitResult &fit,
                                  const Limits &limits)
{
    std::vector<GateResult> out;
    // The index found here also picks the patch's name below, so fit.after.each must run parallel
    // to patches.
    size_t worst = 0;
    for (size_t i = 0; i < fit.after.each.size(); ++i) {
        if (fit.after.each[i] > fit.after.each[worst]) {
            worst = i;
        }
    }
    out.push_back(measure(kGateFitMean, fit.after.mean, limits, "mean CIEDE2000 " + num(fit.after.mean)));
    out.push_back(measure(kGateFitMax, fit.after.max, limits,
                          "largest CIEDE2000 " + num(fit.after.max) + " at " + patches[worst].id));
    std::string fault;
    // Both searches stop once a fault is set, so the detail names the first one found, the
    // diagonal before the neutral row.
    for (size_t i = 0; i < 3 && fault.empty(); ++i) {
        if (fit.quantised[i][i] <= 0) {
            fault = "the matrix's diagonal holds " + std::to_string(fit.quantised[i][i]) + "/256 in row " +
                    std::to_string(i + 1) + ", which must be positive";
        }
    }
    for (int i = kNeutralWhite; i + 1 < colour::kPatchCount && fault.empty(); ++i) {
        const PatchSample &a = patches[static_cast<size_t>(i)];
        const PatchSample &b = patches[static_cast<size_t>(i + 1)];
        // Neighbours are compared by green, and equal values count as out of order. A pair with a
        // rejected patch is skipped, since its sample says nothing reliable about the order.
        if (a.used && b.used && a.rgb[1] <= b.rgb[1]) {
            fault = "the neutral row is not ordered by lightness: " + a.id + " " + num(a.rgb[1]) +
                    " against " + b.id + " " + num(b.rgb[1]);
        }
    }
    // The limit is fixed at "at most 0", so 0 passes and 1 fails.
    GateResult ch = measure(kGateChannels, fault.empty() ? 0 : 1, limits,
                            fault.empty() ? "diagonal positive, neutral row in order" : fault);
    out.push_back(ch);
    return out;
}

GateResult channel_order(const std::vector<int> &temps, const std::vector<std::array<double, 4>> &gains,
                         const Limits &limits, size_t &which)
{
    std::vector<size_t> order(temps.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Sorts indices instead of the temperatures, so gains, temps and the returned index all keep
    // the caller's numbering.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return temps[a] < temps[b]; });
    which = 0;
    for (size_t k = 1; k < order.size(); ++k) {
        size_t lo = order[k - 1], hi = order[k];
        for (size_t c : {size_t{0}, size_t{3}}) {
            // R (index 0) must rise strictly, while B (index 3) fails only if it rises. A B gain
            // of 2.4 at 3213 K and 1.9 at 5232 K gives false for both sides of the test below and
            // passes.
            bool rises = gains[hi][c] > gains[lo][c];
            if (rises != (c == 0)) {
                // The warmer-numbered, higher temperature of the two is blamed, although the
                // comparison cannot tell which capture is wrong.
                which = hi;
                char b[200];
                std::snprintf(b, sizeof b,
                              "the %s gain %s from %.3f at %d K to %.3f at %d K; it must %s as the "
                              "colour temperature rises",
                              c == 0 ? "R" : "B", rises ? "rises" : "falls", gains[lo][c], temps[lo],
                              gains[hi][c], temps[hi], c == 0 ? "rise" : "fall");
                return measure(kGateChannels, 1, limits, b);
            }
        }
    }
    return measure(kGateChannels, 0, limits,
                   "the R gain rises and the B gain falls with the colour temperature");
}

} // namespace cal
