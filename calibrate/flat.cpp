// SPDX-License-Identifier: MIT
// The shading mesh of a flat field, its correction of a capture, and the flat-field step with its report.
#include "flat.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cal {

namespace {

// Models lens shading from flat-field frames and removes it from captures. A flat is averaged into
// blocks per Bayer channel, a smooth polynomial is fitted to them, and its values at a coarse grid
// of nodes become gains. Those gains are blended across a capture and applied to its pixels in
// place. The stage at the end ties this together: it builds its meshes when the first capture
// arrives, keeps them for later captures, and picks one for each by colour temperature. Reports
// get the mesh figures, heatmaps and JSON.
constexpr int kBlocksX = 32;
constexpr int kBlocksY = 18;
// Degree 4 gives 5 * 6 / 2 = 15 coefficients, fitted to 32 * 18 = 576 block means, so noise in
// single blocks is averaged out.
constexpr int kDegree = 4;
// A flat field's brightest block must stay below this share of the range
// (clipping flattens the fall-off) and above the second (noise).
constexpr double kFlatMaxShare = 0.95;
constexpr double kFlatMinShare = 0.05;
// The heatmaps' characters, from gain 1 to the mesh's largest.
constexpr const char kRamp[] = " .:-=+*#%@";

using Blocks = std::array<std::array<double, kBlocksX * kBlocksY>, 4>;

// Mean light above black of each channel in each block, and where the
// channel's pixels in it lie on average (a channel's sites are half a
// pixel off the block's centre, which a steep fall-off feels).
struct BlockMeans {
    Blocks mean{}, x{}, y{};
};

// One pass sums light and pixel positions by channel and block, a second divides by the counts.
// Both the surface fit and non_uniformity build on this, so a change here moves the gains and the
// reported percentages alike.
BlockMeans block_means(const BayerFrame &f, const std::array<double, 4> &black)
{
    BlockMeans m;
    Blocks count{};
    for (uint32_t y = 0; y < f.height; ++y) {
        // Widened to size_t before the multiplication, so a large coordinate times the block count
        // does not wrap in 32 bits. With 1080 rows, row 59 falls in block 59 * 18 / 1080 = 0 and
        // row 60 in block 1.
        size_t by = std::min<size_t>(size_t{y} * kBlocksY / f.height, kBlocksY - 1);
        for (uint32_t x = 0; x < f.width; ++x) {
            size_t b = by * kBlocksX + std::min<size_t>(size_t{x} * kBlocksX / f.width, kBlocksX - 1);
            Channel c = f.channel(x, y);
            m.mean[c][b] += f.at(x, y) - black[c];
            m.x[c][b] += x + 0.5;
            m.y[c][b] += y + 0.5;
            count[c][b] += 1;
        }
    }
    for (size_t c = 0; c < 4; ++c) {
        for (size_t b = 0; b < count[c].size(); ++b) {
            // A block that holds no pixel of a channel, as in a very small frame, divides by 1 and
            // keeps mean 0 instead of becoming NaN.
            double n = std::max(count[c][b], 1.0);
            m.mean[c][b] /= n;
            m.x[c][b] /= n;
            m.y[c][b] /= n;
        }
    }
    return m;
}

// The polynomial's terms x^i y^j, i + j <= 4, at a point in [-1, 1]^2.
Eigen::VectorXd terms(double x, double y)
{
    // The number of pairs (i, j) with i + j <= kDegree. The order, 1, y, y^2 and so on, then x,
    // xy, matters only in that the fit and the evaluation of its result share it.
    Eigen::VectorXd t((kDegree + 1) * (kDegree + 2) / 2);
    int k = 0;
    for (int i = 0; i <= kDegree; ++i) {
        for (int j = 0; i + j <= kDegree; ++j) {
            t[k++] = std::pow(x, i) * std::pow(y, j);
        }
    }
    return t;
}

// A coordinate of the frame (0 to size, pixel centres at + 0.5) in [-1, 1].
double unit(double v, double size) { return 2.0 * v / size - 1.0; }

// Nodes lie on pixel indices, the first on pixel 0 and the last on pixel width - 1, so each pixel
// has nodes on both sides and nothing is extrapolated. apply_mesh uses the same spacing; the two
// must change together.
double node_x(const ShadingMesh &m, int i) { return i * (m.width - 1.0) / (kMeshSize - 1); }
double node_y(const ShadingMesh &m, int j) { return j * (m.height - 1.0) / (kMeshSize - 1); }

// Dividing by the middle node cancels the overall level of the ratio, so only its change over the
// frame counts: 0.50 at the centre and 0.55 in a corner give 10 %.
double largest_deviation(const std::array<double, kMeshNodes> &v)
{
    double centre = v[(kMeshSize / 2) * kMeshSize + kMeshSize / 2];
    double worst = 0;
    for (double x : v) {
        worst = std::max(worst, std::abs(x / centre - 1.0));
    }
    return 100.0 * worst;
}

} // namespace

// Fills the gains and the quality figures of m; the path and temperature are the caller's. On
// false, error holds the reason and m is only partly filled.
bool shading_mesh(const BayerFrame &flat, const std::array<double, 4> &black, ShadingMesh &m,
                  std::string &error)
{
    m.width = flat.width;
    m.height = flat.height;
    BlockMeans blocks = block_means(flat, black);
    const Blocks &means = blocks.mean;
    double range = flat.white - black[kGr];
    std::array<std::array<double, kMeshNodes>, 4> surface{};
    for (size_t c = 0; c < 4; ++c) {
        // The brightest block mean, not the brightest pixel, so a lone hot pixel does not reject
        // the flat. With a range of 960 codes, a top of 912 or more, or 48 or less, is refused.
        double top = *std::max_element(means[c].begin(), means[c].end());
        if (top >= kFlatMaxShare * range || top <= kFlatMinShare * range) {
            error = std::string("the flat field's ") + kChannelNames[c] + " is " +
                    (top > 0.5 * range ? "clipped" : "too dark") + ": its brightest part at " +
                    std::to_string(static_cast<int>(100.0 * top / range)) +
                    " % of the range (expose it at 20 "
                    "to 90 %)";
            return false;
        }
        Eigen::MatrixXd a(kBlocksX * kBlocksY, (kDegree + 1) * (kDegree + 2) / 2);
        Eigen::VectorXd b(kBlocksX * kBlocksY);
        for (int by = 0; by < kBlocksY; ++by) {
            for (int bx = 0; bx < kBlocksX; ++bx) {
                int k = by * kBlocksX + bx;
                size_t kb = static_cast<size_t>(k);
                // Each row weighted by 1 / its value: the fit's error relative, as the gains feel it.
                double wgt = 1.0 / std::max(means[c][kb], 1e-3 * top);
                a.row(k) =
                    wgt *
                    terms(unit(blocks.x[c][kb], flat.width), unit(blocks.y[c][kb], flat.height)).transpose();
                b[k] = wgt * means[c][kb];
            }
        }
        // Each channel has its own fit, since colour shading is precisely the difference between
        // the channels' surfaces.
        Eigen::VectorXd p = a.colPivHouseholderQr().solve(b);
        for (int j = 0; j < kMeshSize; ++j) {
            for (int i = 0; i < kMeshSize; ++i) {
                // The + 0.5 turns a node's pixel index into the pixel-centre coordinate that
                // block_means averaged; without it the surface would be read half a pixel off.
                double v =
                    terms(unit(node_x(m, i) + 0.5, flat.width), unit(node_y(m, j) + 0.5, flat.height)).dot(p);
                // A polynomial can dip to zero or below towards the corners. The floor keeps the
                // surface positive, so the gains and the colour ratios below stay finite.
                surface[c][static_cast<size_t>(j * kMeshSize + i)] = std::max(v, 1e-3 * top);
            }
        }
        // Scaled to the channel's own brightest node, which gets gain 1; the others get more. A
        // node at 400 under a peak of 800 gets gain 2.
        double peak = *std::max_element(surface[c].begin(), surface[c].end());
        for (size_t n = 0; n < kMeshNodes; ++n) {
            m.gain[c][n] = peak / surface[c][n];
        }
    }
    std::array<double, kMeshNodes> rg{}, bg{};
    for (size_t n = 0; n < kMeshNodes; ++n) {
        double g = (surface[kGr][n] + surface[kGb][n]) / 2;
        rg[n] = surface[kR][n] / g;
        bg[n] = surface[kB][n] / g;
    }
    m.rgShading = largest_deviation(rg);
    m.bgShading = largest_deviation(bg);
    m.before = non_uniformity(flat, black);
    BayerFrame corrected = flat;
    // Needs the finished gains, and works on a copy because the flat is const. The same measure
    // before and after shows how much shading the mesh leaves behind.
    apply_mesh(m, black, corrected);
    m.after = non_uniformity(corrected, black);
    return true;
}

// Corrects f in place. The nodes are stretched over f's own size, not m.width and m.height, so the
// caller must see to it that the mesh fits the frame.
void apply_mesh(const ShadingMesh &m, const std::array<double, 4> &black, BayerFrame &f)
{
    // The lens's fall-off (the gains' inverse) is the smooth one: it is
    // blended between the nodes, and a pixel's gain is its inverse.
    std::array<std::array<double, kMeshNodes>, 4> fall{};
    for (size_t c = 0; c < 4; ++c) {
        for (size_t n = 0; n < kMeshNodes; ++n) {
            fall[c][n] = 1.0 / m.gain[c][n];
        }
    }
    // Each column's and row's node and weight.
    std::vector<int> ix(f.width), iy(f.height);
    std::vector<double> fx(f.width), fy(f.height);
    auto place = [](double v, double step, int &i, double &w) {
        double t = v / step;
        // The last pixel sits exactly on the last node, which has no right-hand neighbour.
        // Limiting i to kMeshSize - 2 makes it the end of the last cell, with weight 1, and keeps
        // the reads of i + 1 inside the mesh.
        i = std::min(static_cast<int>(t), kMeshSize - 2);
        w = t - i;
    };
    double sx = (f.width - 1.0) / (kMeshSize - 1), sy = (f.height - 1.0) / (kMeshSize - 1);
    for (uint32_t x = 0; x < f.width; ++x) {
        place(x, sx, ix[x], fx[x]);
    }
    for (uint32_t y = 0; y < f.height; ++y) {
        place(y, sy, iy[y], fy[y]);
    }
    for (uint32_t y = 0; y < f.height; ++y) {
        uint16_t *row = f.data.data() + size_t{y} * f.width;
        size_t j = static_cast<size_t>(iy[y]) * kMeshSize;
        double wy = fy[y];
        for (uint32_t x = 0; x < f.width; ++x) {
            Channel c = f.channel(x, y);
            // A pixel at the white level has lost its true value, so it is left there and still
            // reads as clipped.
            if (row[x] >= f.white) {
                continue;
            }
            const double *g = fall[c].data() + j + static_cast<size_t>(ix[x]);
            double wx = fx[x];
            double top = g[0] + wx * (g[1] - g[0]);
            double bottom = g[kMeshSize] + wx * (g[kMeshSize + 1] - g[kMeshSize]);
            // Between nodes of gain 1 and 2 the fall-off midway is (1 + 0.5) / 2 = 0.75, so the
            // gain is 1.33, where blending the gains themselves would give 1.5.
            double gain = 1.0 / (top + wy * (bottom - top));
            // Only the light above black is scaled: with black 64 and gain 1.5, code 264 becomes
            // 64 + 200 * 1.5 = 364. The clamp holds lifted pixels at white and stops those below
            // black from wrapping under 0.
            double v = black[c] + (row[x] - black[c]) * gain;
            row[x] = static_cast<uint16_t>(std::clamp(std::nearbyint(v), 0.0, static_cast<double>(f.white)));
        }
    }
}

// The largest deviation of a block from its own channel's mean, in percent, over the four
// channels. Levels that differ between channels do not count: block means of 80, 100 and 120 give
// 20 %.
double non_uniformity(const BayerFrame &f, const std::array<double, 4> &black)
{
    Blocks means = block_means(f, black).mean;
    double worst = 0;
    for (const auto &ch : means) {
        double mean = 0;
        for (double v : ch) {
            mean += v / static_cast<double>(ch.size());
        }
        for (double v : ch) {
            worst = std::max(worst, std::abs(v / mean - 1.0));
        }
    }
    return 100.0 * worst;
}

namespace {

std::string percent(double v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.1f %%", v);
    return b;
}

// Three heatmaps side by side, R, G (the mean of Gr and Gb) and B: one
// character a node, from gain 1 (blank) to the mesh's largest gain (@) on a
// logarithmic scale, which a steep corner does not swamp.
std::vector<std::string> heatmaps(const ShadingMesh &m)
{
    std::array<std::array<double, kMeshNodes>, 3> maps{};
    for (size_t n = 0; n < kMeshNodes; ++n) {
        maps[0][n] = m.gain[kR][n];
        maps[1][n] = (m.gain[kGr][n] + m.gain[kGb][n]) / 2;
        maps[2][n] = m.gain[kB][n];
    }
    double top = 1.0;
    for (const auto &map : maps) {
        top = std::max(top, *std::max_element(map.begin(), map.end()));
    }
    char head[96];
    std::snprintf(head, sizeof head, "gains 1 (' ') to %.2f ('@'), logarithmic, R | G | B:", top);
    std::vector<std::string> lines{head};
    // sizeof counts the terminating zero, so ten characters give 11 - 2 = 9, the index of the last
    // one.
    const int steps = static_cast<int>(sizeof kRamp) - 2;
    for (int j = 0; j < kMeshSize; ++j) {
        std::string line;
        for (size_t k = 0; k < maps.size(); ++k) {
            line += k ? " | " : "";
            for (int i = 0; i < kMeshSize; ++i) {
                double v = maps[k][static_cast<size_t>(j * kMeshSize + i)];
                // With a largest gain of 8, gain 2 maps to 9 * log 2 / log 8 = 3, the character
                // '-'. A mesh of gain 1 throughout would divide by log 1 = 0, hence the test.
                int s = top > 1.0 ? static_cast<int>(std::lround(std::log(v) / std::log(top) * steps)) : 0;
                line += kRamp[std::clamp(s, 0, steps)];
            }
        }
        lines.push_back(line);
    }
    return lines;
}

// The ordered type keeps keys as inserted. Gains are rounded to four decimals and percentages to
// two for the report only; apply_mesh works with the unrounded mesh.
nlohmann::ordered_json mesh_json(const ShadingMesh &m)
{
    nlohmann::ordered_json j;
    j["file"] = m.path;
    j["colour_temperature"] = m.temp;
    nlohmann::ordered_json gains;
    for (size_t c = 0; c < 4; ++c) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int r = 0; r < kMeshSize; ++r) {
            nlohmann::ordered_json row = nlohmann::ordered_json::array();
            for (int i = 0; i < kMeshSize; ++i) {
                row.push_back(std::round(m.gain[c][static_cast<size_t>(r * kMeshSize + i)] * 1e4) / 1e4);
            }
            rows.push_back(row);
        }
        gains[kChannelNames[c]] = rows;
    }
    j["gains"] = gains;
    j["colour_shading_percent"] = {{"R/G", std::round(m.rgShading * 100) / 100},
                                   {"B/G", std::round(m.bgShading * 100) / 100}};
    j["non_uniformity_percent"] = {{"before", std::round(m.before * 100) / 100},
                                   {"after", std::round(m.after * 100) / 100}};
    return j;
}

// Without flats the stage only leaves a warning in the run's report and passes captures through
// unchanged. With them, each capture's frame is overwritten with its corrected values, so whatever
// reads it afterwards sees the shading removed.
class FlatField final : public Stage {
  public:
    const char *name() const override { return "flat field"; }

    bool prepare(Run &run, Failure &) override
    {
        if (run.setup.flats.empty()) {
            Section s{"lens_shading",
                      "lens shading",
                      {"warning: not corrected, no flat fields (--flat): each patch is read with the lens's "
                       "fall-off and colour shading where it lies in the frame"},
                      {{"corrected", false}, {"warning", "no flat fields"}}};
            run.report.sections.push_back(s);
        }
        return true;
    }

    bool capture(Run &run, Capture &c, Failure &fail) override
    {
        const Setup &s = run.setup;
        if (s.flats.empty()) {
            return true;
        }
        // Loading waits for a capture because the flats are checked against its size and Bayer
        // order and read with its black levels. An empty meshes_ means not loaded yet.
        if (meshes_.empty() && !load(run, c, fail)) {
            return false;
        }
        const ShadingMesh *near = &meshes_[0];
        for (const ShadingMesh &m : meshes_) {
            // The comparison is strict, so on a tie the flat listed first wins: for a capture at
            // 4000 K, flats at 3000 K and 5000 K give the first of the two. A single mesh serves
            // every capture.
            if (std::abs(m.temp - c.report.temp) < std::abs(near->temp - c.report.temp)) {
                near = &m;
            }
        }
        apply_mesh(*near, c.report.black, c.frame);
        std::string what = near->path + (near->temp ? " (" + std::to_string(near->temp) + " K)" : "");
        c.report.sections.push_back({"flat_field",
                                     "flat field",
                                     {"corrected with the mesh of " + what},
                                     {{"file", near->path}, {"colour_temperature", near->temp}}});
        return true;
    }

  private:
    // Builds a mesh from each flat, in the order given, and one report section for them all. It
    // stops at the first flat that fails, with the file's name in the messages set here.
    bool load(Run &run, const Capture &c, Failure &fail)
    {
        const Setup &s = run.setup;
        Section sec{"lens_shading", "lens shading", {}, {}};
        sec.json["corrected"] = true;
        sec.json["grid"] = {{"columns", kMeshSize},
                            {"rows", kMeshSize},
                            {"layout",
                             "gains[channel][row][column], node (column i, row j) at x = i (W - 1) / 16, "
                             "y = j (H - 1) / 16, pixels counted from 0; a pixel's gain is the inverse of "
                             "the bilinear blend of its four nodes' inverse gains"}};
        sec.json["channels"] = {"R", "Gr", "Gb", "B"};
        sec.json["meshes"] = nlohmann::ordered_json::array();
        for (size_t i = 0; i < s.flats.size(); ++i) {
            BayerFrame f;
            if (!read_frame(s, s.flats[i], f, fail)) {
                return false;
            }
            // The Bayer order must match as well as the size, since gains are looked up by
            // channel.
            if (f.width != c.frame.width || f.height != c.frame.height || f.cfa != c.frame.cfa) {
                fail.message = s.flats[i] + ": a flat field of " + std::to_string(f.width) + " x " +
                               std::to_string(f.height) + " " + cfa_name(f.cfa) + ", the captures are " +
                               std::to_string(c.frame.width) + " x " + std::to_string(c.frame.height) + " " +
                               cfa_name(c.frame.cfa);
                return false;
            }
            ShadingMesh m;
            m.path = s.flats[i];
            // flatTemps runs parallel to flats, one entry each. A temperature of 0 is left out of
            // the report's text lines but still written to the JSON.
            m.temp = s.flatTemps[i];
            std::string error;
            if (!shading_mesh(f, c.report.black, m, error)) {
                fail.message = s.flats[i] + ": " + error;
                return false;
            }
            sec.lines.push_back(m.path + (m.temp ? " (" + std::to_string(m.temp) + " K)" : "") +
                                ": colour shading R/G " + percent(m.rgShading) + ", B/G " +
                                percent(m.bgShading) + " at most; the flat's non-uniformity " +
                                percent(m.before) + " before, " + percent(m.after) + " after correction");
            for (const std::string &l : heatmaps(m)) {
                sec.lines.push_back("  " + l);
            }
            sec.json["meshes"].push_back(mesh_json(m));
            // The move comes last, after the text, heatmaps and JSON have been taken from m.
            meshes_.push_back(std::move(m));
        }
        // Reached only when every flat has given a mesh, so a failed load adds no section claiming
        // a correction.
        run.report.sections.push_back(sec);
        return true;
    }

    std::vector<ShadingMesh> meshes_;
};

} // namespace

std::unique_ptr<Stage> flat_field_stage() { return std::make_unique<FlatField>(); }

} // namespace cal
