// SPDX-License-Identifier: MIT
// Finding the chart and sampling its patches.
#include "chart.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace cal {

namespace {

// The half-size sampling square, in patch pitches.
constexpr double kSampleHalf = 0.2;
// A patch is clipped when more than this share of its pixels sit at the
// white level, too dark when its green is below this share of the range.
constexpr double kClippedShare = 0.005;
constexpr double kDarkShare = 0.005;
// The search's causes: a frame whose brightest 1 % is below this share of
// the range is too dark; patch-like regions less than this many pixels
// across are too small.
constexpr double kFindDarkShare = 0.03;
constexpr double kFindSmallSide = 12;

struct Region {
    double area = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sl = 0;
    bool border = false;
    double cx() const { return sx / area; }
    double cy() const { return sy / area; }
};

struct Candidate {
    double x, y, area, level;
    int col = 0, row = 0;
};

} // namespace

std::array<double, 2> Homography::map(double u, double v) const
{
    double w = h[6] * u + h[7] * v + h[8];
    return {(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
}

bool fit_homography(const std::vector<std::array<double, 2>> &from,
                    const std::vector<std::array<double, 2>> &to, Homography &out)
{
    size_t n = from.size();
    if (n < 4 || to.size() != n) {
        return false;
    }
    // Both point sets moved to their centroid and scaled to a mean
    // distance of sqrt 2, for a well-conditioned system.
    auto normaliser = [n](const std::vector<std::array<double, 2>> &p, Eigen::Matrix3d &t) {
        double mx = 0, my = 0, d = 0;
        for (const auto &q : p) {
            mx += q[0] / static_cast<double>(n);
            my += q[1] / static_cast<double>(n);
        }
        for (const auto &q : p) {
            d += std::hypot(q[0] - mx, q[1] - my) / static_cast<double>(n);
        }
        double s = d > 0 ? std::sqrt(2.0) / d : 1;
        t << s, 0, -s * mx, 0, s, -s * my, 0, 0, 1;
    };
    Eigen::Matrix3d ta, tb;
    normaliser(from, ta);
    normaliser(to, tb);
    Eigen::MatrixXd a(static_cast<Eigen::Index>(2 * n), 9);
    for (size_t i = 0; i < n; ++i) {
        Eigen::Vector3d p = ta * Eigen::Vector3d(from[i][0], from[i][1], 1);
        Eigen::Vector3d q = tb * Eigen::Vector3d(to[i][0], to[i][1], 1);
        auto r = static_cast<Eigen::Index>(2 * i);
        a.row(r) << -p(0), -p(1), -1, 0, 0, 0, q(0) * p(0), q(0) * p(1), q(0);
        a.row(r + 1) << 0, 0, 0, -p(0), -p(1), -1, q(1) * p(0), q(1) * p(1), q(1);
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullV);
    if (svd.singularValues()(7) < 1e-9 * svd.singularValues()(0)) {
        return false;
    }
    Eigen::VectorXd v = svd.matrixV().col(8);
    Eigen::Matrix3d hn;
    hn << v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8);
    Eigen::Matrix3d hm = tb.inverse() * hn * ta;
    if (std::fabs(hm(2, 2)) < 1e-12 || !hm.allFinite()) {
        return false;
    }
    hm /= hm(2, 2);
    for (Eigen::Index i = 0; i < 9; ++i) {
        out.h[static_cast<size_t>(i)] = hm(i / 3, i % 3);
    }
    return true;
}

bool invert(const Homography &h, Homography &inv)
{
    Eigen::Matrix3d m;
    m << h.h[0], h.h[1], h.h[2], h.h[3], h.h[4], h.h[5], h.h[6], h.h[7], h.h[8];
    if (std::fabs(m.determinant()) < 1e-12) {
        return false;
    }
    Eigen::Matrix3d r = m.inverse();
    for (Eigen::Index i = 0; i < 9; ++i) {
        inv.h[static_cast<size_t>(i)] = r(i / 3, i % 3);
    }
    return true;
}

bool chart_from_corners(const std::array<std::array<double, 2>, 4> &corners, Homography &h,
                        std::string &error)
{
    std::vector<std::array<double, 2>> from = {{0, 0}, {5, 0}, {5, 3}, {0, 3}};
    std::vector<std::array<double, 2>> to(corners.begin(), corners.end());
    // The four must turn one way round (no three in a line, no crossing).
    double turn = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto &a = to[i];
        const auto &b = to[(i + 1) % 4];
        const auto &c = to[(i + 2) % 4];
        double z = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
        if (std::fabs(z) < 1 || (turn != 0 && (z > 0) != (turn > 0))) {
            error = "--corners: the four points do not make a convex quadrilateral";
            return false;
        }
        turn = z;
    }
    if (!fit_homography(from, to, h)) {
        error = "--corners: the four points do not make a convex quadrilateral";
        return false;
    }
    return true;
}

std::string Picture::pgm() const
{
    std::string s = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    s.append(grey.begin(), grey.end());
    return s;
}

namespace {

// The frame's green per 2 x 2 cell, black removed, blurred (b), its
// logarithm (l: contrast, not level) and its local gradient.
struct Contrast {
    uint32_t w = 0, h = 0;
    size_t n = 0;
    std::vector<float> b, l, grad;
    float top = 0;
};

std::vector<float> cell_green(const BayerFrame &f, const std::array<double, 4> &black, uint32_t w,
                              uint32_t hgt)
{
    std::vector<float> g(size_t{w} * hgt);
    for (uint32_t y = 0; y < hgt; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            double s = 0;
            int k = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                uint32_t px = 2 * x + (i & 1);
                uint32_t py = 2 * y + (i >> 1);
                Channel c = f.channel(px, py);
                if (c == kGr || c == kGb) {
                    s += f.at(px, py) - black[c];
                    ++k;
                }
            }
            g[size_t{y} * w + x] = static_cast<float>(std::max(0.0, s / k));
        }
    }
    return g;
}

// A 3 x 3 box blur.
std::vector<float> box_blur(const std::vector<float> &g, uint32_t w, uint32_t hgt)
{
    std::vector<float> b(g.size(), 0);
    for (uint32_t y = 1; y + 1 < hgt; ++y) {
        for (uint32_t x = 1; x + 1 < w; ++x) {
            float s = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    s += g[(y + static_cast<uint32_t>(dy)) * w + x + static_cast<uint32_t>(dx)];
                }
            }
            b[size_t{y} * w + x] = s / 9;
        }
    }
    return b;
}

Contrast contrast(const BayerFrame &f, const std::array<double, 4> &black, uint32_t w, uint32_t hgt)
{
    Contrast c;
    c.w = w;
    c.h = hgt;
    c.n = size_t{w} * hgt;
    const size_t n = c.n;
    c.b = box_blur(cell_green(f, black, w, hgt), w, hgt);
    std::vector<float> sorted(c.b);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(n * 99 / 100), sorted.end());
    c.top = std::max(1.0f, sorted[n * 99 / 100]);
    float eps = std::max(1.0f, c.top * 0.01f);
    c.l.resize(n);
    for (size_t i = 0; i < n; ++i) {
        c.l[i] = std::log(c.b[i] + eps);
    }
    c.grad.assign(n, 10);
    for (uint32_t y = 2; y + 2 < hgt; ++y) {
        for (uint32_t x = 2; x + 2 < w; ++x) {
            size_t i = size_t{y} * w + x;
            c.grad[i] = std::max(std::fabs(c.l[i + 1] - c.l[i - 1]), std::fabs(c.l[i + w] - c.l[i - w]));
        }
    }
    return c;
}

// The search's picture: the blurred green, square-root scaled.
void search_picture(const Contrast &c, Picture &look)
{
    look.width = c.w;
    look.height = c.h;
    look.grey.resize(c.n);
    for (size_t i = 0; i < c.n; ++i) {
        look.grey[i] = static_cast<uint8_t>(std::lround(200 * std::sqrt(std::min(1.0f, c.b[i] / c.top))));
    }
}

// Grows the 4-connected region of flat pixels from pixel i.
void grow(const Contrast &c, float threshold, size_t i, int id, std::vector<int> &label, Region &r,
          std::vector<size_t> &stack)
{
    const uint32_t w = c.w;
    const size_t n = c.n;
    label[i] = id;
    stack.push_back(i);
    while (!stack.empty()) {
        size_t p = stack.back();
        stack.pop_back();
        double x = static_cast<double>(p % w);
        double y = static_cast<double>(p / w);
        r.area += 1;
        r.sx += x;
        r.sy += y;
        r.sxx += x * x;
        r.syy += y * y;
        r.sxy += x * y;
        r.sl += c.l[p];
        uint32_t px = static_cast<uint32_t>(p % w);
        uint32_t py = static_cast<uint32_t>(p / w);
        if (px <= 2 || py <= 2 || px + 3 >= w || py + 3 >= c.h) {
            r.border = true;
        }
        const size_t next[4] = {p - 1, p + 1, p - w, p + w};
        for (size_t q : next) {
            if (q < n && label[q] < 0 && c.grad[q] < threshold) {
                label[q] = id;
                stack.push_back(q);
            }
        }
    }
}

// Flat pixels (gradient below the threshold) in 4-connected regions.
std::vector<Region> flat_regions(const Contrast &c, float threshold, std::vector<int> &label)
{
    std::fill(label.begin(), label.end(), -1);
    std::vector<Region> regions;
    std::vector<size_t> stack;
    for (size_t i = 0; i < c.n; ++i) {
        if (label[i] >= 0 || c.grad[i] >= threshold) {
            continue;
        }
        regions.emplace_back();
        grow(c, threshold, i, static_cast<int>(regions.size() - 1), label, regions.back(), stack);
    }
    return regions;
}

// Compact regions, neither tiny nor a large part of the frame.
std::vector<Candidate> compact(const std::vector<Region> &regions, size_t n)
{
    std::vector<Candidate> cand;
    for (const Region &r : regions) {
        if (r.border || r.area < 12 || r.area > static_cast<double>(n) / 40) {
            continue;
        }
        double vx = r.sxx / r.area - r.cx() * r.cx();
        double vy = r.syy / r.area - r.cy() * r.cy();
        double cxy = r.sxy / r.area - r.cx() * r.cy();
        double det = vx * vy - cxy * cxy;
        double tr = vx + vy;
        if (det <= 0) {
            continue;
        }
        double disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
        double aspect = (tr / 2 + disc) / std::max(1e-9, tr / 2 - disc);
        double fill = r.area / std::sqrt(det);
        if (aspect > 4 || fill < 9 || fill > 13.5) {
            continue;
        }
        cand.push_back({r.cx(), r.cy(), r.area, r.sl / r.area});
    }
    return cand;
}

// The largest group of about one size.
std::vector<Candidate> one_size(const std::vector<Candidate> &cand)
{
    size_t pick = 0, most = 0;
    for (size_t i = 0; i < cand.size(); ++i) {
        size_t c = 0;
        for (const Candidate &o : cand) {
            c += o.area >= cand[i].area * 0.6 && o.area <= cand[i].area / 0.6;
        }
        if (c > most) {
            most = c;
            pick = i;
        }
    }
    std::vector<Candidate> grp;
    for (const Candidate &o : cand) {
        if (most > 0 && o.area >= cand[pick].area * 0.6 && o.area <= cand[pick].area / 0.6) {
            grp.push_back(o);
        }
    }
    return grp;
}

// The pitch: the median distance to the nearest neighbour.
double grid_pitch(const std::vector<Candidate> &grp)
{
    std::vector<double> nearest;
    for (size_t i = 0; i < grp.size(); ++i) {
        double d = INFINITY;
        for (size_t k = 0; k < grp.size(); ++k) {
            if (k != i) {
                d = std::min(d, std::hypot(grp[k].x - grp[i].x, grp[k].y - grp[i].y));
            }
        }
        nearest.push_back(d);
    }
    std::nth_element(nearest.begin(), nearest.begin() + static_cast<long>(nearest.size() / 2), nearest.end());
    return nearest[nearest.size() / 2];
}

// The grid's angle from the directions to the neighbours, folded to a quarter turn.
double grid_angle(const std::vector<Candidate> &grp, double pitch)
{
    double sc = 0, ss = 0;
    for (size_t i = 0; i < grp.size(); ++i) {
        for (size_t k = 0; k < grp.size(); ++k) {
            double dx = grp[k].x - grp[i].x;
            double dy = grp[k].y - grp[i].y;
            double d = std::hypot(dx, dy);
            if (k != i && d > 0.7 * pitch && d < 1.3 * pitch) {
                double a = 4 * std::atan2(dy, dx);
                sc += std::cos(a);
                ss += std::sin(a);
            }
        }
    }
    return std::atan2(ss, sc) / 4;
}

// The candidate nearest the group's centre.
size_t most_central(const std::vector<Candidate> &grp)
{
    double mx = 0, my = 0;
    for (const Candidate &c : grp) {
        mx += c.x / static_cast<double>(grp.size());
        my += c.y / static_cast<double>(grp.size());
    }
    size_t origin = 0;
    for (size_t i = 1; i < grp.size(); ++i) {
        if (std::hypot(grp[i].x - mx, grp[i].y - my) < std::hypot(grp[origin].x - mx, grp[origin].y - my)) {
            origin = i;
        }
    }
    return origin;
}

// Grid places: first from the angle and pitch around the most central
// candidate, then from an affine fit of those, twice. Gives the
// candidates that sit on a grid place, with their column and row.
std::vector<Candidate> on_grid(std::vector<Candidate> grp)
{
    double pitch = grid_pitch(grp);
    double angle = grid_angle(grp, pitch);
    size_t origin = most_central(grp);
    // Affine map grid -> pixels as [a b c; d e f].
    std::array<double, 6> aff = {pitch * std::cos(angle), -pitch * std::sin(angle), grp[origin].x,
                                 pitch * std::sin(angle), pitch * std::cos(angle),  grp[origin].y};
    std::vector<bool> on(grp.size(), true);
    for (int pass = 0; pass < 3; ++pass) {
        double det = aff[0] * aff[4] - aff[1] * aff[3];
        for (size_t i = 0; i < grp.size(); ++i) {
            double dx = grp[i].x - aff[2];
            double dy = grp[i].y - aff[5];
            double u = (aff[4] * dx - aff[1] * dy) / det;
            double v = (-aff[3] * dx + aff[0] * dy) / det;
            grp[i].col = static_cast<int>(std::lround(u));
            grp[i].row = static_cast<int>(std::lround(v));
            on[i] = std::hypot(u - grp[i].col, v - grp[i].row) < 0.3;
        }
        Eigen::MatrixXd a(static_cast<Eigen::Index>(grp.size()), 3);
        Eigen::MatrixXd p(static_cast<Eigen::Index>(grp.size()), 2);
        Eigen::Index r = 0;
        for (size_t i = 0; i < grp.size(); ++i) {
            if (on[i]) {
                a.row(r) << grp[i].col, grp[i].row, 1;
                p.row(r) << grp[i].x, grp[i].y;
                ++r;
            }
        }
        if (r < 6) {
            break;
        }
        Eigen::MatrixXd sol = a.topRows(r).colPivHouseholderQr().solve(p.topRows(r));
        aff = {sol(0, 0), sol(1, 0), sol(2, 0), sol(0, 1), sol(1, 1), sol(2, 1)};
    }
    std::vector<Candidate> out;
    for (size_t i = 0; i < grp.size(); ++i) {
        if (on[i]) {
            out.push_back(grp[i]);
        }
    }
    return out;
}

// The 6 x 4 or 4 x 6 window of grid places holding the most candidates
// (a chart turned a quarter stands 4 wide), one per place, with columns and
// rows counted from the window's corner; `cols` its width.
std::vector<Candidate> chart_window(const std::vector<Candidate> &onGrid, int &cols)
{
    int c0 = 0, r0 = 0, count = -1;
    cols = kChartCols;
    for (int wide : {kChartCols, kChartRows}) {
        const int high = colour::kPatchCount / wide;
        for (const Candidate &a : onGrid) {
            for (const Candidate &b2 : onGrid) {
                int cc = a.col, rr = b2.row;
                int k = 0;
                for (const Candidate &o : onGrid) {
                    k += o.col >= cc && o.col < cc + wide && o.row >= rr && o.row < rr + high;
                }
                if (k > count || (k == count && wide == cols && (rr < r0 || (rr == r0 && cc < c0)))) {
                    count = k;
                    c0 = cc;
                    r0 = rr;
                    cols = wide;
                }
            }
        }
    }
    const int rows = colour::kPatchCount / cols;
    std::vector<Candidate> cells(colour::kPatchCount);
    std::vector<bool> filled(cells.size(), false);
    for (const Candidate &o : onGrid) {
        int cc = o.col - c0, rr = o.row - r0;
        if (cc < 0 || cc >= cols || rr < 0 || rr >= rows) {
            continue;
        }
        size_t idx = static_cast<size_t>(rr * cols + cc);
        if (!filled[idx]) {
            cells[idx] = o;
            cells[idx].col = cc;
            cells[idx].row = rr;
            filled[idx] = true;
        }
    }
    std::vector<Candidate> grid;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (filled[i]) {
            grid.push_back(cells[i]);
        }
    }
    return grid;
}

// What is wrong with a window for a chart, or nothing: it must span its
// 6 x 4 or 4 x 6 places. Which way round it stands is the orientation's
// question (readings()), answered by the patches' colours.
std::string grid_problem(const std::vector<Candidate> &grid, int cols)
{
    const int rows = colour::kPatchCount / cols;
    int cmin = cols, cmax = -1, rmin = rows, rmax = -1;
    for (const Candidate &c : grid) {
        cmin = std::min(cmin, c.col);
        cmax = std::max(cmax, c.col);
        rmin = std::min(rmin, c.row);
        rmax = std::max(rmax, c.row);
    }
    bool spans = cmin == 0 && cmax == cols - 1 && rmin == 0 && rmax == rows - 1;
    if (grid.size() < 12 || !spans) {
        return "no 6 x 4 grid of patches: " + std::to_string(grid.size()) + " regions on a grid";
    }
    return {};
}

// One search at one flatness threshold: the patches on the chart's grid,
// or none and why; every candidate region for the picture; and what the
// search measured on the way, for naming a failure's cause.
struct Try {
    std::vector<Candidate> grid;
    int cols = kChartCols;
    std::string why;
    std::vector<Candidate> all;
    size_t group = 0;       // the largest group of one size
    double side = 0;        // its median region's side, in pixels
    size_t onGrid = 0;      // of them on a grid
    double edge = INFINITY; // their nearest approach to the frame's edge, in patch pitches
};

double median_side(const std::vector<Candidate> &grp)
{
    std::vector<double> areas;
    for (const Candidate &o : grp) {
        areas.push_back(o.area);
    }
    std::nth_element(areas.begin(), areas.begin() + static_cast<long>(areas.size() / 2), areas.end());
    // A cell is 2 x 2 pixels.
    return areas.empty() ? 0 : 2 * std::sqrt(areas[areas.size() / 2]);
}

Try search(const Contrast &c, float threshold, std::vector<int> &label)
{
    Try t;
    t.all = compact(flat_regions(c, threshold, label), c.n);
    std::vector<Candidate> grp = one_size(t.all);
    t.group = grp.size();
    t.side = median_side(grp);
    if (grp.size() < 12) {
        t.why = "found " + std::to_string(grp.size()) + " patch-like regions of one size, 12 needed";
        return t;
    }
    const double pitch = grid_pitch(grp);
    std::vector<Candidate> onGrid = on_grid(std::move(grp));
    t.onGrid = onGrid.size();
    for (const Candidate &o : onGrid) {
        t.edge =
            std::min({t.edge, o.x / pitch, o.y / pitch, (c.w - 1 - o.x) / pitch, (c.h - 1 - o.y) / pitch});
    }
    t.grid = chart_window(onGrid, t.cols);
    t.why = grid_problem(t.grid, t.cols);
    if (!t.why.empty()) {
        t.grid.clear();
    }
    return t;
}

// Why no chart was found, from what the searches measured: the frame's
// brightest 1 % as a share of the range, the most regions on one grid and
// how near they came to the frame's edge, the largest group of regions of
// one size and their side.
NotFound not_found_cause(double top, const Try &most, const Try &largest, const std::string &noGrid)
{
    char b[200];
    if (top < kFindDarkShare) {
        std::snprintf(b, sizeof b, "the brightest 1 %% of the frame at %.1f %% of the range, limit %.0f %%",
                      100 * top, 100 * kFindDarkShare);
        return {"too dark", b};
    }
    if (most.onGrid >= 6 && most.edge < 1) {
        std::snprintf(b, sizeof b,
                      "%zu patches on a grid, the nearest %.2f patch pitches from the frame's edge, limit 1",
                      most.onGrid, most.edge);
        return {"partly outside the frame", b};
    }
    if (largest.group >= 1 && largest.side < kFindSmallSide) {
        std::snprintf(b, sizeof b, "%zu patch-like regions of one size, %.0f pixels across, limit %.0f",
                      largest.group, largest.side, kFindSmallSide);
        return {"too small", b};
    }
    return {"no grid", noGrid};
}

// A cross on the picture at a candidate (in cells).
void cross(Picture &look, double cx, double cy, uint8_t v)
{
    long x0 = std::lround(cx), y0 = std::lround(cy);
    for (long d = -3; d <= 3; ++d) {
        for (auto [x, y] : {std::pair<long, long>{x0 + d, y0}, {x0, y0 + d}}) {
            if (x >= 0 && y >= 0 && x < static_cast<long>(look.width) && y < static_cast<long>(look.height)) {
                look.grey[static_cast<size_t>(y) * look.width + static_cast<size_t>(x)] = v;
            }
        }
    }
}

} // namespace

bool find_chart(const BayerFrame &f, const std::array<double, 4> &black, Grid &out, NotFound &why,
                Picture &look)
{
    const uint32_t w = f.width / 2;
    const uint32_t hgt = f.height / 2;
    look = Picture{};
    if (w < 24 || hgt < 16) {
        why = {"too small", "the frame is too small to hold the chart"};
        return false;
    }
    const Contrast c = contrast(f, black, w, hgt);
    search_picture(c, look);
    Try best, most, largest;
    best.why = "no flat regions of one size";
    std::vector<int> label(c.n);
    for (float threshold : {0.05f, 0.1f, 0.2f, 0.35f}) {
        Try t = search(c, threshold, label);
        most = t.onGrid > most.onGrid ? t : most;
        largest = t.group > largest.group ? t : largest;
        if (!t.grid.empty() && t.grid.size() > best.grid.size()) {
            best = t;
        } else if (best.grid.empty() && t.grid.empty()) {
            best.why = t.why;
            best.all = t.all;
        }
    }
    for (const Candidate &k : best.all) {
        cross(look, k.x, k.y, 128);
    }
    if (best.grid.empty()) {
        const double range = std::max(1.0, f.white - (black[kGr] + black[kGb]) / 2);
        why = not_found_cause(c.top / range, most, largest, best.why);
        return false;
    }
    out.cols = best.cols;
    std::vector<std::array<double, 2>> from, to;
    for (const Candidate &k : best.grid) {
        from.push_back({static_cast<double>(k.col), static_cast<double>(k.row)});
        // The 2 x 2 cell (x, y) covers pixels 2x and 2x + 1: its centre is at 2x + 1.
        to.push_back({2 * k.x + 1, 2 * k.y + 1});
        cross(look, k.x, k.y, 255);
    }
    if (!fit_homography(from, to, out.h)) {
        why = {"no grid", "the patches found do not fix the chart's place"};
        return false;
    }
    return true;
}

std::vector<Reading> readings(const Grid &g)
{
    // Chart places (u, v) to grid places: column = a u + b v + c, row = d u + e v + f.
    struct Map {
        int turn;
        bool mirrored;
        double a, b, c, d, e, f;
    };
    static const Map kLandscape[] = {
        {0, false, 1, 0, 0, 0, 1, 0},
        {180, false, -1, 0, 5, 0, -1, 3},
        {0, true, -1, 0, 5, 0, 1, 0},
        {180, true, 1, 0, 0, 0, -1, 3},
    };
    static const Map kPortrait[] = {
        {90, false, 0, -1, 3, 1, 0, 0},
        {270, false, 0, 1, 0, -1, 0, 5},
        {90, true, 0, 1, 0, 1, 0, 0},
        {270, true, 0, -1, 3, -1, 0, 5},
    };
    std::vector<Reading> out;
    for (const Map &m : g.cols == kChartCols ? kLandscape : kPortrait) {
        Eigen::Matrix3d gm, t;
        gm << g.h.h[0], g.h.h[1], g.h.h[2], g.h.h[3], g.h.h[4], g.h.h[5], g.h.h[6], g.h.h[7], g.h.h[8];
        t << m.a, m.b, m.c, m.d, m.e, m.f, 0, 0, 1;
        Eigen::Matrix3d r = gm * t;
        Reading rd;
        rd.turn = m.turn;
        rd.mirrored = m.mirrored;
        for (Eigen::Index i = 0; i < 9; ++i) {
            rd.h.h[static_cast<size_t>(i)] = r(i / 3, i % 3);
        }
        out.push_back(rd);
    }
    return out;
}

namespace {

// One channel of a sampled square: its codes' sum and sum of squares, and the
// differences between each pixel and the same channel's pixel two to its right.
struct ChannelStats {
    double sum = 0, sumSq = 0;
    size_t count = 0;
    std::vector<double> steps;
    double mean() const { return sum / static_cast<double>(count); }
    double sd() const
    {
        return std::sqrt(std::max(0.0, sumSq / static_cast<double>(count) - mean() * mean()));
    }
    // The noise of one pixel from the median step, which an edge or a slope
    // across the square hardly moves; at least half a code (a noise-free frame).
    double noise()
    {
        if (steps.empty()) {
            return 0.5;
        }
        auto mid = steps.begin() + static_cast<long>(steps.size() / 2);
        std::nth_element(steps.begin(), mid, steps.end());
        return std::max(0.5, *mid / (0.6745 * std::sqrt(2.0)));
    }
};

bool in_square(const Homography &inv, double x, double y, int col, int row)
{
    auto uv = inv.map(x, y);
    return std::fabs(uv[0] - col) <= kSampleHalf && std::fabs(uv[1] - row) <= kSampleHalf;
}

// One patch's sampling square: each channel's pixels in it, how many of
// them are clipped, and whether it lies inside the frame at all.
struct Square {
    std::array<ChannelStats, 4> st;
    size_t clipped = 0, total = 0;
    bool inside = false;
};

Square sample_square(const BayerFrame &f, const Homography &h, const Homography &inv, bool ok, int col,
                     int row)
{
    Square sq;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (double du : {-kSampleHalf, kSampleHalf}) {
        for (double dv : {-kSampleHalf, kSampleHalf}) {
            auto q = h.map(col + du, row + dv);
            x0 = std::min(x0, q[0]);
            x1 = std::max(x1, q[0]);
            y0 = std::min(y0, q[1]);
            y1 = std::max(y1, q[1]);
        }
    }
    sq.inside = ok && x0 >= 0 && y0 >= 0 && x1 < f.width && y1 < f.height;
    if (!sq.inside) {
        return sq;
    }
    for (auto y = static_cast<uint32_t>(y0); y <= static_cast<uint32_t>(y1); ++y) {
        for (auto x = static_cast<uint32_t>(x0); x <= static_cast<uint32_t>(x1); ++x) {
            if (!in_square(inv, x + 0.5, y + 0.5, col, row)) {
                continue;
            }
            uint16_t v = f.at(x, y);
            ChannelStats &c = sq.st[f.channel(x, y)];
            c.sum += v;
            c.sumSq += static_cast<double>(v) * v;
            ++c.count;
            ++sq.total;
            sq.clipped += v >= f.white;
            if (x + 2 < f.width && in_square(inv, x + 2.5, y + 0.5, col, row)) {
                c.steps.push_back(std::fabs(static_cast<double>(f.at(x + 2, y)) - v));
            }
        }
    }
    return sq;
}

// The patch's means, spread and signal-to-noise from its square; clipped,
// too dark, outside or too small ones rejected.
void summarise(Square sq, const std::array<double, 4> &black, double range, PatchSample &p)
{
    std::array<ChannelStats, 4> &st = sq.st;
    size_t fewest = SIZE_MAX;
    for (const ChannelStats &c : st) {
        fewest = std::min(fewest, c.count);
    }
    if (!sq.inside) {
        p.used = false;
        p.reason = "outside the frame";
        return;
    }
    if (fewest < 4) {
        p.used = false;
        p.reason = "too small to sample";
        return;
    }
    std::array<double, 4> m{};
    std::array<double, 4> err{};
    for (size_t c = 0; c < 4; ++c) {
        m[c] = st[c].mean() - black[c];
        double noise = st[c].noise();
        p.spread = std::max(p.spread, st[c].sd() / noise);
        err[c] = noise / std::sqrt(static_cast<double>(st[c].count));
    }
    p.rgb = {m[kR], (m[kGr] + m[kGb]) / 2, m[kB]};
    p.gr = m[kGr];
    p.gb = m[kGb];
    p.pixels = fewest;
    p.level = p.rgb[1] / range;
    const double greenErr = std::hypot(err[kGr], err[kGb]) / 2;
    p.snr = std::min({m[kR] / err[kR], p.rgb[1] / greenErr, m[kB] / err[kB]});
    p.clipped = static_cast<double>(sq.clipped) > kClippedShare * static_cast<double>(sq.total);
    if (p.clipped) {
        p.used = false;
        p.reason = "clipped";
    } else if (p.rgb[1] < kDarkShare * range || p.rgb[0] <= 0 || p.rgb[2] <= 0) {
        p.used = false;
        p.reason = "too dark";
    }
}

} // namespace

std::vector<PatchSample> sample_patches(const BayerFrame &f, const std::array<double, 4> &black,
                                        const Homography &h)
{
    std::vector<PatchSample> out;
    Homography inv;
    bool ok = invert(h, inv);
    const double range = f.white - (black[kGr] + black[kGb]) / 2;
    for (int row = 0; row < kChartRows; ++row) {
        for (int col = 0; col < kChartCols; ++col) {
            PatchSample p;
            p.id = colour::patch_name(row * kChartCols + col);
            summarise(sample_square(f, h, inv, ok, col, row), black, range, p);
            out.push_back(p);
        }
    }
    return out;
}

} // namespace cal
