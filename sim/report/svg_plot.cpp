// SPDX-License-Identifier: MIT
// The SVG writer: layout, "nice" 1-2-5 ticks, min/max decimation as the
// values come.
#include "svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include "output/escape.h"

namespace sim {
namespace {

// Layout in pixels.
constexpr double kWidth = 960, kLeft = 80, kRight = 24;
constexpr double kTop = 44;    // title
constexpr double kLegend = 24; // legend strip above each panel
constexpr double kPanel = 150; // plot area of a panel
constexpr double kGap = 12;    // below each panel
constexpr double kBottom = 52; // x tick labels and x label
constexpr const char *kPalette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};

std::string num(double v, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, decimals);
    std::string s(buf, r.ptr);
    return s.find_first_not_of("-0.") == std::string::npos ? std::string(s, s[0] == '-' ? 1 : 0) : s;
}
std::string px(double v) { return num(v, 1); }

std::string esc(const std::string &s) { return support::svg_text(s); }

// Ticks at multiples of a 1, 2 or 5 times a power of ten, about `target` of
// them over [lo, hi]; widens [lo, hi] to whole steps when `snap`.
struct Axis {
    double lo, hi, step;
    int decimals;
};
Axis nice_axis(double lo, double hi, int target, double min_step, bool snap)
{
    double raw = std::max((hi - lo) / target, min_step);
    double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double r = raw / mag;
    double step = (r <= 1.0 ? 1.0 : r <= 2.0 ? 2.0 : r <= 5.0 ? 5.0 : 10.0) * mag;
    if (snap) {
        lo = std::floor(lo / step + 1e-9) * step;
        hi = std::ceil(hi / step - 1e-9) * step;
    }
    int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return {lo, hi, step, decimals};
}
std::vector<double> ticks(const Axis &a)
{
    std::vector<double> t;
    for (double k = std::ceil(a.lo / a.step - 1e-9); k * a.step <= a.hi + a.step * 1e-9; k += 1.0) {
        t.push_back(k * a.step);
    }
    return t;
}

constexpr size_t kBuckets = kMaxPlotPoints / 2;

// Bucket b of a series of n values holds the values from b * n / kBuckets.
size_t bucket_start(size_t b, size_t n) { return b * n / kBuckets; }

// The points of a series to draw, (x, value): all of them, or the minimum
// and the maximum of each bucket in the order they occur.
std::vector<std::pair<size_t, double>> points(const Series &s)
{
    std::vector<std::pair<size_t, double>> pts;
    if (s.reduced) {
        for (size_t k = 0; k < s.values.size() && k < s.at.size(); ++k) {
            pts.emplace_back(s.at[k], s.values[k]);
        }
        return pts;
    }
    Envelope e(s.values.size());
    for (double v : s.values) {
        e.add(v);
    }
    Series r = e.series("", "", "");
    if (!r.reduced) {
        for (size_t i = 0; i < r.values.size(); ++i) {
            if (std::isfinite(r.values[i])) {
                pts.emplace_back(i, r.values[i]);
            }
        }
        return pts;
    }
    return points(r);
}

size_t series_length(const Series &s) { return s.reduced ? s.length : s.values.size(); }

// The frames the longest series spans.
size_t frame_count(const PlotSpec &plot)
{
    size_t frames = 0;
    for (const auto &panel : plot.panels) {
        for (const Series &s : panel) {
            frames = std::max(frames, series_length(s));
        }
    }
    return frames;
}

// The shared x axis: frames mapped onto the plot's width.
struct XScale {
    double x0 = kLeft, x1 = kWidth - kRight;
    Axis a;
    double operator()(double x) const { return x0 + (x - a.lo) / (a.hi - a.lo) * (x1 - x0); }
};

// One panel's box and y axis.
struct YScale {
    double y0, y1;
    Axis a;
    double operator()(double y) const { return y1 - (y - a.lo) / (a.hi - a.lo) * (y1 - y0); }
};

// The y range over every finite value of the panel, padded when flat.
Axis y_axis(const std::vector<Series> &panel)
{
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const Series &s : panel) {
        for (double v : s.values) {
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (lo > hi) {
        lo = 0, hi = 1;
    } else if (hi - lo <= 1e-12 * std::max(std::fabs(hi), 1.0)) {
        double pad = hi != 0 ? std::fabs(hi) * 0.1 : 1.0;
        lo -= pad, hi += pad;
    }
    return nice_axis(lo, hi, 4, 0.0, true);
}

// The panel's distinct units in order, comma-separated.
std::string unit_label(const std::vector<Series> &panel)
{
    std::vector<std::string> units;
    for (const Series &s : panel) {
        if (!s.unit.empty() && std::find(units.begin(), units.end(), s.unit) == units.end()) {
            units.push_back(s.unit);
        }
    }
    std::string label;
    for (const std::string &u : units) {
        label += (label.empty() ? "" : ", ") + u;
    }
    return label;
}

std::string document_head(const PlotSpec &plot, double height)
{
    std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(kWidth) + "\" height=\"" + px(height) +
         "\" viewBox=\"0 0 " + px(kWidth) + " " + px(height) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    o += "<text x=\"" + px(kWidth / 2) +
         "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\">" + esc(plot.title) +
         "</text>\n";
    return o;
}

// The panel's box, y grid and y tick labels.
void y_grid(std::string &o, const XScale &xs, const YScale &ys)
{
    o += "<rect x=\"" + px(xs.x0) + "\" y=\"" + px(ys.y0) + "\" width=\"" + px(xs.x1 - xs.x0) +
         "\" height=\"" + px(kPanel) + "\" fill=\"#fcfcfc\" stroke=\"none\"/>\n";
    for (double t : ticks(ys.a)) {
        std::string y = px(ys(t));
        o += "<line x1=\"" + px(xs.x0) + "\" y1=\"" + y + "\" x2=\"" + px(xs.x1) + "\" y2=\"" + y +
             "\" stroke=\"#e4e4e4\"/>\n";
        o += "<line x1=\"" + px(xs.x0 - 5) + "\" y1=\"" + y + "\" x2=\"" + px(xs.x0) + "\" y2=\"" + y +
             "\" stroke=\"#555\"/>\n";
        o += "<text x=\"" + px(xs.x0 - 8) + "\" y=\"" + px(ys(t) + 4) + "\" text-anchor=\"end\">" +
             num(t, ys.a.decimals) + "</text>\n";
    }
}

// The x grid; the tick labels only under the last panel.
void x_grid(std::string &o, const XScale &xs, const YScale &ys, bool labelled)
{
    for (double t : ticks(xs.a)) {
        std::string x = px(xs(t));
        o += "<line x1=\"" + x + "\" y1=\"" + px(ys.y0) + "\" x2=\"" + x + "\" y2=\"" + px(ys.y1) +
             "\" stroke=\"#e4e4e4\"/>\n";
        o += "<line x1=\"" + x + "\" y1=\"" + px(ys.y1) + "\" x2=\"" + x + "\" y2=\"" + px(ys.y1 + 5) +
             "\" stroke=\"#555\"/>\n";
        if (labelled) {
            o += "<text x=\"" + x + "\" y=\"" + px(ys.y1 + 19) + "\" text-anchor=\"middle\">" +
                 num(t, xs.a.decimals) + "</text>\n";
        }
    }
}

// One series' line (a dot when it has one point) and its legend entry at
// lx, which moves on past it.
void series_line(std::string &o, const XScale &xs, const YScale &ys, const Series &s, const std::string &c,
                 double &lx)
{
    std::vector<std::pair<size_t, double>> pts = points(s);
    o += "<polyline data-series=\"" + esc(s.name) + "\" fill=\"none\" stroke=\"" + c +
         "\" stroke-width=\"1.6\" stroke-linejoin=\"round\" points=\"";
    for (size_t k = 0; k < pts.size(); ++k) {
        o += (k ? " " : "") + px(xs(static_cast<double>(pts[k].first))) + "," + px(ys(pts[k].second));
    }
    o += "\"/>\n";
    if (pts.size() == 1) {
        o += "<circle cx=\"" + px(xs(static_cast<double>(pts[0].first))) + "\" cy=\"" +
             px(ys(pts[0].second)) + "\" r=\"3\" fill=\"" + c + "\"/>\n";
    }
    std::string label = s.name + (s.unit.empty() ? "" : " (" + s.unit + ")");
    const std::string ly = px(ys.y0 - 8);
    o += "<line x1=\"" + px(lx) + "\" y1=\"" + px(ys.y0 - 12) + "\" x2=\"" + px(lx + 20) + "\" y2=\"" +
         px(ys.y0 - 12) + "\" stroke=\"" + c + "\" stroke-width=\"3\"/>\n";
    o += "<text x=\"" + px(lx + 26) + "\" y=\"" + ly + "\">" + esc(label) + "</text>\n";
    lx += 26 + 7.0 * static_cast<double>(label.size()) + 24;
}

// A panel: grid and axis label, then the frame, the lines over it (a line
// along the edge stays visible) and the legend above it. `color` counts the
// palette colours taken so far.
void panel_group(std::string &o, const XScale &xs, const YScale &ys, const std::vector<Series> &panel,
                 bool last, size_t &color)
{
    o += "<g class=\"panel\">\n";
    y_grid(o, xs, ys);
    x_grid(o, xs, ys, last);
    const std::string ym = px((ys.y0 + ys.y1) / 2);
    o += "<text x=\"18\" y=\"" + ym + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + ym + ")\">" +
         esc(unit_label(panel)) + "</text>\n";
    o += "<rect x=\"" + px(xs.x0) + "\" y=\"" + px(ys.y0) + "\" width=\"" + px(xs.x1 - xs.x0) +
         "\" height=\"" + px(kPanel) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    double lx = xs.x0;
    for (const Series &s : panel) {
        std::string c = esc(s.color.empty() ? kPalette[color++ % std::size(kPalette)] : s.color);
        series_line(o, xs, ys, s, c, lx);
    }
    o += "</g>\n";
}

} // namespace

std::string render_svg(const PlotSpec &plot)
{
    const size_t frames = frame_count(plot);
    const double height =
        kTop + static_cast<double>(plot.panels.size()) * (kLegend + kPanel + kGap) + kBottom;
    XScale xs;
    xs.a = nice_axis(0, frames > 1 ? static_cast<double>(frames - 1) : 1.0, 8, 1.0, false);

    std::string o = document_head(plot, height);
    size_t color = 0;
    double top = kTop;
    for (size_t p = 0; p < plot.panels.size(); ++p) {
        const double y0 = top + kLegend, y1 = y0 + kPanel;
        top = y1 + kGap;
        const YScale ys{y0, y1, y_axis(plot.panels[p])};
        panel_group(o, xs, ys, plot.panels[p], p + 1 == plot.panels.size(), color);
    }
    o += "<text x=\"" + px((xs.x0 + xs.x1) / 2) + "\" y=\"" + px(height - 10) + "\" text-anchor=\"middle\">" +
         esc(plot.x_label) + "</text>\n";
    o += "</svg>\n";
    return o;
}

Envelope::Envelope(size_t length) : length_(length)
{
    if (length_ <= kMaxPlotPoints) {
        all_.reserve(length_);
    } else {
        buckets_.resize(kBuckets);
    }
}

void Envelope::add(double v)
{
    size_t i = n_;
    if (i >= length_) {
        return;
    }
    ++n_;
    if (buckets_.empty()) {
        all_.push_back(v);
        return;
    }
    while (bucket_ + 1 < kBuckets && i >= bucket_start(bucket_ + 1, length_)) {
        ++bucket_;
    }
    if (!std::isfinite(v)) {
        return;
    }
    Bucket &b = buckets_[bucket_];
    if (!b.any || v < b.vmn) {
        b.mn = i, b.vmn = v;
    }
    if (!b.any || v > b.vmx) {
        b.mx = i, b.vmx = v;
    }
    b.any = true;
}

Series Envelope::series(std::string name, std::string unit, std::string color) const
{
    Series s{std::move(name), std::move(unit), {}, std::move(color)};
    if (buckets_.empty()) {
        s.values = all_;
        return s;
    }
    s.reduced = true;
    s.length = length_;
    for (const Bucket &b : buckets_) {
        if (!b.any) {
            continue;
        }
        s.at.push_back(std::min(b.mn, b.mx));
        s.values.push_back(b.mn < b.mx ? b.vmn : b.vmx);
        if (b.mn != b.mx) {
            s.at.push_back(std::max(b.mn, b.mx));
            s.values.push_back(b.mn < b.mx ? b.vmx : b.vmn);
        }
    }
    return s;
}

} // namespace sim
