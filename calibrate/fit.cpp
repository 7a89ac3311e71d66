// SPDX-License-Identifier: MIT
// The colour fit: least squares with Eigen, then a Nelder-Mead search for the smallest mean CIEDE2000
// (the mean of a distance is not a sum of squares, which is what Eigen's minimisers take), then the
// matrix in 1/256.
#include "fit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include "fixed_point.h"

namespace cal {

namespace {

Vec3 balanced(const PatchSample &p, const Vec3 &g, double scale) { return p.rgb.cwiseProduct(g) * scale; }

double mean_error(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, const Vec3 &g,
                  const Mat3 &m, double scale)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < cam.size(); ++i) {
        if (cam[i].used) {
            sum += colour::delta_e2000(srgb_to_lab(m * balanced(cam[i], g, scale)), ref[i].lab);
            ++n;
        }
    }
    return n != 0 ? sum / static_cast<double>(n) : 0;
}

// The minimum of f over [lo, hi] by golden sections.
double golden(const std::function<double(double)> &f, double lo, double hi)
{
    const double r = (std::sqrt(5.0) - 1) / 2;
    double a = lo;
    double b = hi;
    double c = b - r * (b - a);
    double d = a + r * (b - a);
    double fc = f(c);
    double fd = f(d);
    for (int i = 0; i < 48; ++i) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - r * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + r * (b - a);
            fd = f(d);
        }
    }
    return (a + b) / 2;
}

using Objective = std::function<double(const std::vector<double> &)>;

// The simplex of a Nelder-Mead search: its points and their values.
struct Simplex {
    std::vector<std::vector<double>> s;
    std::vector<double> fs;
    int evals = 0;
    double eval(const Objective &f, const std::vector<double> &x)
    {
        ++evals;
        return f(x);
    }
};

// Every point but the best halfway towards it.
void shrink(const Objective &f, Simplex &x, size_t best)
{
    const size_t n = x.s.size() - 1;
    for (size_t i = 0; i <= n; ++i) {
        if (i != best) {
            for (size_t k = 0; k < n; ++k) {
                x.s[i][k] = x.s[best][k] + 0.5 * (x.s[i][k] - x.s[best][k]);
            }
            x.fs[i] = x.eval(f, x.s[i]);
        }
    }
}

// One step: the worst point reflected through the others' centroid,
// expanded, contracted, or else the simplex shrunk; false when it has
// converged.
bool nm_step(const Objective &f, Simplex &x, std::vector<size_t> &order)
{
    const size_t n = x.s.size() - 1;
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x.fs[a] < x.fs[b]; });
    size_t best = order[0];
    size_t worst = order[n];
    size_t second = order[n - 1];
    double size = 0;
    for (size_t i = 0; i <= n; ++i) {
        for (size_t k = 0; k < n; ++k) {
            size = std::max(size, std::fabs(x.s[i][k] - x.s[best][k]));
        }
    }
    if (size < 1e-9 || x.fs[worst] - x.fs[best] < 1e-12) {
        return false;
    }
    std::vector<double> c(n, 0.0);
    for (size_t i = 0; i <= n; ++i) {
        if (i != worst) {
            for (size_t k = 0; k < n; ++k) {
                c[k] += x.s[i][k] / static_cast<double>(n);
            }
        }
    }
    auto along = [&](double t) {
        std::vector<double> p(n);
        for (size_t k = 0; k < n; ++k) {
            p[k] = c[k] + t * (x.s[worst][k] - c[k]);
        }
        return p;
    };
    auto take = [&](std::vector<double> p, double fp) {
        x.s[worst] = std::move(p);
        x.fs[worst] = fp;
    };
    std::vector<double> xr = along(-1);
    double fr = x.eval(f, xr);
    if (fr < x.fs[best]) {
        std::vector<double> xe = along(-2);
        double fe = x.eval(f, xe);
        fe < fr ? take(xe, fe) : take(xr, fr);
    } else if (fr < x.fs[second]) {
        take(xr, fr);
    } else {
        std::vector<double> xc = fr < x.fs[worst] ? along(-0.5) : along(0.5);
        double fc = x.eval(f, xc);
        if (fc < std::min(fr, x.fs[worst])) {
            take(xc, fc);
        } else {
            shrink(f, x, best);
        }
    }
    return true;
}

// Nelder-Mead from x0 with first steps `step`; returns the best point.
std::vector<double> nelder_mead(const Objective &f, std::vector<double> x0, double step, int maxEvals)
{
    const size_t n = x0.size();
    Simplex x;
    x.s.assign(n + 1, x0);
    x.fs.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
        x.s[i + 1][i] += step;
    }
    for (size_t i = 0; i <= n; ++i) {
        x.fs[i] = x.eval(f, x.s[i]);
    }
    std::vector<size_t> order(n + 1);
    while (x.evals < maxEvals && nm_step(f, x, order)) {
    }
    size_t best = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (x.fs[i] < x.fs[best]) {
            best = i;
        }
    }
    return x.s[best];
}

Mat3 from_params(const std::vector<double> &p)
{
    Mat3 m;
    for (Eigen::Index i = 0; i < 3; ++i) {
        double a = p[static_cast<size_t>(2 * i)];
        double b = p[static_cast<size_t>(2 * i + 1)];
        m.row(i) << a, b, 1 - a - b;
    }
    return m;
}

} // namespace

Mat3 from_256(const IMat3 &q)
{
    Mat3 m;
    for (size_t i = 0; i < 3; ++i) {
        for (size_t k = 0; k < 3; ++k) {
            m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) =
                support::Coef256::from_code(q[i][k]).value();
        }
    }
    return m;
}

Vec3 srgb_to_lab(const Vec3 &rgb)
{
    static const Mat3 kToXyz = colour::srgb_to_xyz();
    static const Vec3 kWhite = kToXyz * Vec3::Ones();
    return colour::xyz_to_lab(kToXyz * rgb, kWhite);
}

Errors evaluate(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, const Vec3 &g,
                const Mat3 &m, double &scale)
{
    double l0 = std::log(scale);
    double l = golden([&](double x) { return mean_error(cam, ref, g, m, std::exp(x)); }, l0 - 0.7, l0 + 0.7);
    scale = std::exp(l);
    Errors e;
    e.each.assign(cam.size(), 0.0);
    size_t n = 0;
    for (size_t i = 0; i < cam.size(); ++i) {
        if (cam[i].used) {
            e.each[i] = colour::delta_e2000(srgb_to_lab(m * balanced(cam[i], g, scale)), ref[i].lab);
            e.mean += e.each[i];
            e.max = std::max(e.max, e.each[i]);
            ++n;
        }
    }
    e.mean = n != 0 ? e.mean / static_cast<double>(n) : 0;
    return e;
}

IMat3 quantise(const Mat3 &m, const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref,
               const Vec3 &g, double scale)
{
    // Per row, the coefficients rounded down and the ways to round up the
    // number of them that brings the row to 256, largest remainders first.
    std::array<std::vector<std::array<int, 3>>, 3> choices;
    for (size_t i = 0; i < 3; ++i) {
        std::array<int, 3> lo{};
        std::array<double, 3> frac{};
        int sum = 0;
        for (size_t k = 0; k < 3; ++k) {
            double v = m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)) * support::Coef256::kOne;
            lo[k] = static_cast<int>(std::floor(v));
            frac[k] = v - lo[k];
            sum += lo[k];
        }
        int up = support::Coef256::kOne - sum;
        std::array<size_t, 3> byRemainder{0, 1, 2};
        std::stable_sort(byRemainder.begin(), byRemainder.end(),
                         [&](size_t a, size_t b) { return frac[a] > frac[b]; });
        std::array<int, 3> first = lo;
        for (int k = 0; k < up && k < 3; ++k) {
            first[byRemainder[static_cast<size_t>(k)]] += 1;
        }
        choices[i].push_back(first);
        for (int mask = 0; mask < 8; ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) != up) {
                continue;
            }
            std::array<int, 3> c = lo;
            for (size_t k = 0; k < 3; ++k) {
                c[k] += (mask >> k) & 1;
            }
            if (c != first) {
                choices[i].push_back(c);
            }
        }
    }
    IMat3 best{};
    double bestErr = INFINITY;
    for (const auto &r0 : choices[0]) {
        for (const auto &r1 : choices[1]) {
            for (const auto &r2 : choices[2]) {
                IMat3 q{r0, r1, r2};
                double e = mean_error(cam, ref, g, from_256(q), scale);
                if (e < bestErr - 1e-12) {
                    bestErr = e;
                    best = q;
                }
            }
        }
    }
    return best;
}

// The gains from the neutral patches, through the matrix: a sensor that is
// no linear mix of the eye's leaves the best 3x3 a residual, which an
// unconstrained fit spreads over the greys too, tinting white by several
// per cent. Here the matrix (rows summing to one) is fitted at the gains,
// and the gains are then those that bring the neutral patches, taken back
// through it, to their references; a few rounds settle both.
void refine_gains(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, Vec3 &gains,
                  double &scale)
{
    for (int round = 0; round < 4; ++round) {
        std::vector<Vec3> x, y;
        std::vector<double> w;
        for (size_t i = 0; i < cam.size(); ++i) {
            if (cam[i].used) {
                x.push_back(balanced(cam[i], gains, scale));
                y.push_back(ref[i].rgb);
                w.push_back(1 / (ref[i].rgb.squaredNorm() / 3 + 1e-4));
            }
        }
        Mat3 inv = colour::fit_rows_sum_one(x, y, w).inverse();
        Vec3 want = Vec3::Zero(), got = Vec3::Zero();
        for (size_t i = 0; i < cam.size(); ++i) {
            if (cam[i].used && ref[i].neutral) {
                want += inv * ref[i].rgb / scale;
                got += cam[i].rgb;
            }
        }
        Vec3 g = want.cwiseQuotient(got);
        if (!g.allFinite() || g.minCoeff() <= 0) {
            return;
        }
        gains = g / g[1];
        scale *= g[1];
    }
}

bool fit_white_balance(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, FitResult &out,
                       std::string &error)
{
    size_t used = 0;
    size_t neutral = 0;
    double sr = 0, sg = 0, sb = 0, sgr = 0, sgb = 0;
    for (size_t i = 0; i < cam.size(); ++i) {
        if (cam[i].used) {
            ++used;
            if (ref[i].neutral) {
                ++neutral;
                sr += cam[i].rgb[0];
                sg += cam[i].rgb[1];
                sb += cam[i].rgb[2];
                sgr += cam[i].gr;
                sgb += cam[i].gb;
            }
        }
    }
    if (used < 8 || neutral < 2) {
        error = "too few patches to fit: " + std::to_string(used) + " in use (8 needed), " +
                std::to_string(neutral) + " of them neutral (2 needed)";
        return false;
    }
    if (sr <= 0 || sg <= 0 || sb <= 0 || sgr <= 0 || sgb <= 0) {
        error = "the neutral patches give no signal in every channel";
        return false;
    }

    // Least squares camera -> sRGB, each patch weighted by its brightness
    // so that the dark ones count as much as the light ones.
    Eigen::MatrixXd x(static_cast<Eigen::Index>(used), 3);
    Eigen::MatrixXd t(static_cast<Eigen::Index>(used), 3);
    Eigen::Index row = 0;
    for (size_t i = 0; i < cam.size(); ++i) {
        if (!cam[i].used) {
            continue;
        }
        double w = 1 / std::sqrt(ref[i].rgb.squaredNorm() / 3 + 1e-4);
        x.row(row) = cam[i].rgb.transpose() * w;
        t.row(row) = ref[i].rgb.transpose() * w;
        ++row;
    }
    Eigen::Matrix3d a = x.colPivHouseholderQr().solve(t).transpose();
    // a = scale x matrix x diag(gains), with the matrix's rows summing to
    // one: the camera's white is a^-1 (1, 1, 1). The gains that make it
    // grey take the neutral patches' references into account (the chart's
    // greys are not quite neutral, which would cost about 0.5 % in the red
    // gain taken from them alone).
    Eigen::Vector3d white = a.colPivHouseholderQr().solve(Eigen::Vector3d::Ones());
    if (!white.allFinite() || white.minCoeff() <= 0) {
        error = "the least-squares fit finds no white the camera sees in all three channels";
        return false;
    }
    out.gains = Vec3(white(1) / white(0), 1.0, white(1) / white(2));
    out.scale = 1 / white(1);
    refine_gains(cam, ref, out.gains, out.scale);
    out.leastSquares = a * out.gains.cwiseInverse().asDiagonal() / out.scale;
    // The two greens, each to their mean.
    double gmean = (sgr + sgb) / 2;
    out.gains4 = {out.gains[0], gmean / sgr, gmean / sgb, out.gains[2]};
    out.neutralGains = Vec3(sg / sr, 1.0, sg / sb);
    return true;
}

void fit_matrix(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, FitResult &out)
{
    // The smallest mean CIEDE2000, rows kept summing to one; the exposure
    // scale free too.
    std::vector<double> p0;
    for (Eigen::Index i = 0; i < 3; ++i) {
        p0.push_back(out.leastSquares(i, 0));
        p0.push_back(out.leastSquares(i, 1));
    }
    p0.push_back(std::log(out.scale));
    auto cost = [&](const std::vector<double> &p) {
        return mean_error(cam, ref, out.gains, from_params(p), std::exp(p[6]));
    };
    std::vector<double> p = p0;
    double step = 0.02;
    for (int round = 0; round < 3; ++round, step /= 4) {
        p = nelder_mead(cost, p, step, 3000);
    }
    if (cost(p) > cost(p0)) {
        p = p0;
    }
    out.matrix = from_params(p);
    out.scale = std::exp(p[6]);
    out.fitted = evaluate(cam, ref, out.gains, out.matrix, out.scale);

    out.quantised = quantise(out.matrix, cam, ref, out.gains, out.scale);
    out.after = evaluate(cam, ref, out.gains, from_256(out.quantised), out.scale);
    Mat3 q = from_256(out.quantised);
    out.corrected.clear();
    for (const PatchSample &c : cam) {
        out.corrected.push_back(q * balanced(c, out.gains, out.scale));
    }
}

bool fit(const std::vector<PatchSample> &cam, const std::vector<PatchRef> &ref, FitResult &out,
         std::string &error)
{
    if (!fit_white_balance(cam, ref, out, error)) {
        return false;
    }
    fit_matrix(cam, ref, out);
    return true;
}

} // namespace cal
