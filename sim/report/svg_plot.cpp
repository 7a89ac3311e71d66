// SPDX-License-Identifier: MIT
// The SVG writer: layout, "nice" 1-2-5 ticks, min/max decimation as the
// values come.
#include "svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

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

std::string esc(const std::string &s)
{
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += "&apos;"; break;
        default: o += c;
        }
    }
    return o;
}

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

} // namespace

std::string render_svg(const PlotSpec &plot)
{
    size_t frames = 0;
    for (const auto &panel : plot.panels) {
        for (const Series &s : panel) {
            frames = std::max(frames, series_length(s));
        }
    }
    const double x0 = kLeft, x1 = kWidth - kRight;
    const double height =
        kTop + static_cast<double>(plot.panels.size()) * (kLegend + kPanel + kGap) + kBottom;
    Axis xa = nice_axis(0, frames > 1 ? static_cast<double>(frames - 1) : 1.0, 8, 1.0, false);
    auto xmap = [&](double x) { return x0 + (x - xa.lo) / (xa.hi - xa.lo) * (x1 - x0); };

    std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(kWidth) + "\" height=\"" + px(height) +
         "\" viewBox=\"0 0 " + px(kWidth) + " " + px(height) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    o += "<text x=\"" + px(kWidth / 2) +
         "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\">" + esc(plot.title) +
         "</text>\n";

    size_t color = 0;
    double top = kTop;
    for (size_t p = 0; p < plot.panels.size(); ++p) {
        const auto &panel = plot.panels[p];
        const double y0 = top + kLegend, y1 = y0 + kPanel;
        top = y1 + kGap;

        // The y range over every finite value of the panel.
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        std::vector<std::string> units;
        for (const Series &s : panel) {
            for (double v : s.values) {
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            if (!s.unit.empty() && std::find(units.begin(), units.end(), s.unit) == units.end()) {
                units.push_back(s.unit);
            }
        }
        if (lo > hi) {
            lo = 0, hi = 1;
        } else if (hi - lo <= 1e-12 * std::max(std::fabs(hi), 1.0)) {
            double pad = hi != 0 ? std::fabs(hi) * 0.1 : 1.0;
            lo -= pad, hi += pad;
        }
        Axis ya = nice_axis(lo, hi, 4, 0.0, true);
        auto ymap = [&](double y) { return y1 - (y - ya.lo) / (ya.hi - ya.lo) * (y1 - y0); };

        o += "<g class=\"panel\">\n";
        o += "<rect x=\"" + px(x0) + "\" y=\"" + px(y0) + "\" width=\"" + px(x1 - x0) + "\" height=\"" +
             px(kPanel) + "\" fill=\"#fcfcfc\" stroke=\"none\"/>\n";
        for (double t : ticks(ya)) {
            std::string y = px(ymap(t));
            o += "<line x1=\"" + px(x0) + "\" y1=\"" + y + "\" x2=\"" + px(x1) + "\" y2=\"" + y +
                 "\" stroke=\"#e4e4e4\"/>\n";
            o += "<line x1=\"" + px(x0 - 5) + "\" y1=\"" + y + "\" x2=\"" + px(x0) + "\" y2=\"" + y +
                 "\" stroke=\"#555\"/>\n";
            o += "<text x=\"" + px(x0 - 8) + "\" y=\"" + px(ymap(t) + 4) + "\" text-anchor=\"end\">" +
                 num(t, ya.decimals) + "</text>\n";
        }
        for (double t : ticks(xa)) {
            std::string x = px(xmap(t));
            o += "<line x1=\"" + x + "\" y1=\"" + px(y0) + "\" x2=\"" + x + "\" y2=\"" + px(y1) +
                 "\" stroke=\"#e4e4e4\"/>\n";
            o += "<line x1=\"" + x + "\" y1=\"" + px(y1) + "\" x2=\"" + x + "\" y2=\"" + px(y1 + 5) +
                 "\" stroke=\"#555\"/>\n";
            if (p + 1 == plot.panels.size()) {
                o += "<text x=\"" + x + "\" y=\"" + px(y1 + 19) + "\" text-anchor=\"middle\">" +
                     num(t, xa.decimals) + "</text>\n";
            }
        }
        std::string unit_label;
        for (const std::string &u : units) {
            unit_label += (unit_label.empty() ? "" : ", ") + u;
        }
        const std::string ym = px((y0 + y1) / 2);
        o += "<text x=\"18\" y=\"" + ym + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + ym +
             ")\">" + esc(unit_label) + "</text>\n";

        // The frame, the lines over it (a line along the edge stays visible)
        // and the legend above the panel.
        o += "<rect x=\"" + px(x0) + "\" y=\"" + px(y0) + "\" width=\"" + px(x1 - x0) + "\" height=\"" +
             px(kPanel) + "\" fill=\"none\" stroke=\"#888\"/>\n";
        double lx = x0;
        for (const Series &s : panel) {
            std::string c = esc(s.color.empty() ? kPalette[color++ % std::size(kPalette)] : s.color);
            std::vector<std::pair<size_t, double>> pts = points(s);
            o += "<polyline data-series=\"" + esc(s.name) + "\" fill=\"none\" stroke=\"" + c +
                 "\" stroke-width=\"1.6\" stroke-linejoin=\"round\" points=\"";
            for (size_t k = 0; k < pts.size(); ++k) {
                o += (k ? " " : "") + px(xmap(static_cast<double>(pts[k].first))) + "," +
                     px(ymap(pts[k].second));
            }
            o += "\"/>\n";
            if (pts.size() == 1) {
                o += "<circle cx=\"" + px(xmap(static_cast<double>(pts[0].first))) + "\" cy=\"" +
                     px(ymap(pts[0].second)) + "\" r=\"3\" fill=\"" + c + "\"/>\n";
            }
            std::string label = s.name + (s.unit.empty() ? "" : " (" + s.unit + ")");
            const std::string ly = px(y0 - 8);
            o += "<line x1=\"" + px(lx) + "\" y1=\"" + px(y0 - 12) + "\" x2=\"" + px(lx + 20) + "\" y2=\"" +
                 px(y0 - 12) + "\" stroke=\"" + c + "\" stroke-width=\"3\"/>\n";
            o += "<text x=\"" + px(lx + 26) + "\" y=\"" + ly + "\">" + esc(label) + "</text>\n";
            lx += 26 + 7.0 * static_cast<double>(label.size()) + 24;
        }
        o += "</g>\n";
    }
    o += "<text x=\"" + px((x0 + x1) / 2) + "\" y=\"" + px(height - 10) + "\" text-anchor=\"middle\">" +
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
