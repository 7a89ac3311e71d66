// SPDX-License-Identifier: MIT
// Writing the report in its three forms; every number formatted the same way in each, so that the same
// inputs give the same bytes.
#include "report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bayer.h"
#include "output/escape.h"

namespace cal {

namespace {

// The format must hold exactly one conversion, for a double. Text beyond 63 characters is cut.
std::string fmt(const char *f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// v to a multiple of unit (1e-N), as the nearest double to its decimal.
double round_to(double v, double unit)
{
    // Units such as 1e-5 have no exact binary form, so their inverse is rounded back to a whole
    // power of ten.
    double per = std::round(1 / unit);
    // Dividing by the whole number gives the double nearest the decimal, which prints short in
    // JSON. For 0.31 and unit 0.1, 3 / 10 gives 0.3, while 3 * 0.1 would give 0.30000000000000004.
    return std::round(v * per) / per;
}

std::string matrix_text(const IMat3 &q, const std::string &indent)
{
    std::string s;
    for (const auto &row : q) {
        char b[80];
        // Six-wide columns keep signs and digits lined up. With the four-space indent that
        // report_text() passes, a usual row takes 25 characters of the 80.
        std::snprintf(b, sizeof b, "%s%6d %6d %6d\n", indent.c_str(), row[0], row[1], row[2]);
        s += b;
    }
    return s;
}

// Joins the four whole-number gains with single spaces, in the order the callers label R Gr Gb B.
// The text and HTML reports share it, so both show the same digits.
std::string gains_text(const CaptureReport &c)
{
    std::string s;
    for (size_t i = 0; i < 4; ++i) {
        s += (i ? " " : "") + std::to_string(c.gains256[i]);
    }
    return s;
}

std::string black_text(const std::array<double, 4> &b)
{
    std::string s;
    for (size_t i = 0; i < 4; ++i) {
        s += (i ? " " : "") + fmt("%.2f", b[i]);
    }
    return s;
}

// A section with one line stays on its title's row, as "Title: line". With several, the title
// stands alone and the lines follow, two spaces deeper than the indent. With none, just the title
// and its colon remain.
std::string sections_text(const std::vector<Section> &ss, const std::string &indent)
{
    std::string s;
    for (const Section &x : ss) {
        s += indent + x.title + ":" + (x.lines.size() == 1 ? " " + x.lines[0] + "\n" : "\n");
        // The size test sits in the loop condition so that a single line, already placed beside
        // the title, is not printed twice.
        for (size_t i = 0; x.lines.size() > 1 && i < x.lines.size(); ++i) {
            s += indent + "  " + x.lines[i] + "\n";
        }
    }
    return s;
}

std::string sections_html(const std::vector<Section> &ss)
{
    std::string s;
    for (const Section &x : ss) {
        if (x.key == "gates") {
            continue; // the page draws the gates as a table of their own
        }
        s += "<p class=\"section\" data-key=\"" + html_escape(x.key) + "\"><b>" + html_escape(x.title) +
             "</b>:";
        for (size_t i = 0; i < x.lines.size(); ++i) {
            // The first line follows the title after a space, and later ones start after a break.
            // Escaping is done line by line so that the break itself stays markup.
            s += (i ? "<br>" : " ") + html_escape(x.lines[i]);
        }
        s += "</p>\n";
    }
    return s;
}

// Turns a linear value into its sRGB code value, still from 0 to 1. Small values take the straight
// part of the curve: 0.002 gives about 0.026. Larger ones take the power part: 0.5 gives about
// 0.735.
double encode(double c)
{
    // Corrected camera colours can fall outside 0 to 1. Clamping them first keeps the power away
    // from negative numbers and the result within two hex digits.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

} // namespace

std::string html_escape(const std::string &s) { return support::html_text(s); }

std::string srgb_hex(const Vec3 &rgb)
{
    // Exactly enough for "#", six digits and the closing zero. It relies on encode() staying
    // within 0 to 1, so that a channel rounds to 0 to 255. Linear 0.5 gives 188, written "bc".
    char b[8];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", static_cast<unsigned>(std::lround(encode(rgb[0]) * 255)),
                  static_cast<unsigned>(std::lround(encode(rgb[1]) * 255)),
                  static_cast<unsigned>(std::lround(encode(rgb[2]) * 255)));
    return b;
}

namespace {

// Text whose every line is printable (a file name's bytes escaped), its
// line breaks kept.
std::string printable_lines(const std::string &text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line break runs to the end of the text. The test below then adds
        // no break that was not there.
        end = end == std::string::npos ? text.size() : end;
        out += support::printable(text.substr(start, end - start));
        if (end < text.size()) {
            out += '\n';
        }
        // Steps over the line break. After an unterminated last line this is one past the size,
        // which also ends the loop.
        start = end + 1;
    }
    return out;
}

} // namespace

// Builds the whole text from raw strings and passes it through printable_lines() once at the end,
// so paths, reasons and section lines need no escaping where they are added. Patch figures are
// looked up by position, so the "each" lists must have an entry for rejected patches too, or later
// ones would shift.
std::string report_text(const Report &r)
{
    std::string s = r.tool + ": " + std::to_string(r.captures.size()) + " captures, chart reference " +
                    r.reference + "\n";
    for (const CaptureReport &c : r.captures) {
        s += "\n" + c.path + ": " + std::to_string(c.temp) + " K (from the " + c.tempFrom + "), " +
             std::to_string(c.width) + " x " + std::to_string(c.height) + " " + c.cfa + ", white " +
             std::to_string(c.white) + "\n";
        // Two opposite corners of the chart are enough here to show how it was placed. The JSON
        // report lists the whole set of corners.
        s += "  chart: " + c.placement + "; A01 at " + fmt("%.1f", c.corners[0][0]) + ", " +
             fmt("%.1f", c.corners[0][1]) + ", D06 at " + fmt("%.1f", c.corners[2][0]) + ", " +
             fmt("%.1f", c.corners[2][1]) + "\n";
        s += "  black level R Gr Gb B: " + black_text(c.black) + " (" + c.blackFrom + ")\n";
        // Collects entries such as "B03 reason", separated by commas. If it stays empty, the
        // report says "none" rather than leaving the line blank.
        std::string rejected;
        for (const PatchSample &p : c.patches) {
            if (!p.used) {
                rejected += (rejected.empty() ? "" : ", ") + p.id + " " + p.reason;
            }
        }
        s += "  patches rejected: " + (rejected.empty() ? std::string("none") : rejected) + "\n";
        // The green gain of the neutral fit is left out, as it is the 1 that the other two are
        // relative to; the JSON report writes it as 1.0.
        s += "  gains R Gr Gb B: " + gains_text(c) + " (256 = 1x; the neutral patches alone: R " +
             fmt("%.4f", c.fit.neutralGains[0]) + ", B " + fmt("%.4f", c.fit.neutralGains[2]) + ")\n";
        // Entries are whole 256ths, so 384 stands for 1.5 and -64 for -0.25.
        s += "  matrix (1/256, white-balanced camera RGB to linear sRGB):\n" +
             matrix_text(c.fit.quantised, "    ");
        s += "  CIEDE2000 before (" + c.beforeWhat + "): mean " + fmt("%.2f", c.before.mean) + ", max " +
             fmt("%.2f", c.before.max) + "\n";
        s += "  CIEDE2000 after: mean " + fmt("%.2f", c.fit.after.mean) + ", max " +
             fmt("%.2f", c.fit.after.max) + " (unquantised: mean " + fmt("%.2f", c.fit.fitted.mean) +
             ", max " + fmt("%.2f", c.fit.fitted.max) + ")\n";
        s += sections_text(c.sections, "  ");
        s += "  patch  before  after     SNR  spread\n";
        for (size_t i = 0; i < c.patches.size(); ++i) {
            const PatchSample &p = c.patches[i];
            if (p.used) {
                char b[80];
                // These widths match the heading above, whose columns end at characters 15, 22, 30
                // and 38. Change the two together.
                std::snprintf(b, sizeof b, "  %-5s %7.2f %6.2f %7.0f %7.2f\n", p.id.c_str(), c.before.each[i],
                              c.fit.after.each[i], p.snr, p.spread);
                s += b;
            } else {
                s += "  " + p.id + "   rejected: " + p.reason + "\n";
            }
        }
    }
    // Run-wide sections come after the captures, without indent. The test avoids a stray blank
    // line when there are none.
    if (!r.sections.empty()) {
        s += "\n" + sections_text(r.sections, "");
    }
    s += "\nreference: " + std::to_string(r.referenceTemp) + " K, gains";
    for (int g : r.referenceGains) {
        s += " " + std::to_string(g);
    }
    s += "\ntuning: " + r.tuningOut + " (" + r.tuningName + ", from " + r.tuningIn + ")\n";
    return printable_lines(s);
}

namespace {

// One capture's member of the JSON report.
nlohmann::ordered_json capture_json(const CaptureReport &c)
{
    using J = nlohmann::ordered_json;
    // The ordered type keeps members in the order they are first assigned, so moving a statement
    // here changes the bytes of the report.
    J cj;
    cj["file"] = c.path;
    cj["colour_temperature"] = c.temp;
    cj["colour_temperature_from"] = c.tempFrom;
    cj["size"] = {c.width, c.height};
    cj["cfa"] = c.cfa;
    cj["white_level"] = c.white;
    J black = J::array();
    for (double b : c.black) {
        // Finer than the two decimals of the text report, yet coarse enough to hide noise in the
        // last bits.
        black.push_back(round_to(b, 0.001));
    }
    cj["black_level"] = black;
    cj["black_level_from"] = c.blackFrom;
    cj["chart"] = c.placement;
    J corners = J::array();
    for (const auto &p : c.corners) {
        // The braces make one two-number array, so the result is a list of [x, y] pairs and not a
        // flat list.
        corners.push_back({round_to(p[0], 0.01), round_to(p[1], 0.01)});
    }
    cj["corner_patch_centres"] = corners;
    cj["gains"] = c.gains256;
    cj["gains_neutral_patches"] = {round_to(c.fit.neutralGains[0], 1e-5), 1.0,
                                   round_to(c.fit.neutralGains[2], 1e-5)};
    // These are the four gains before they become the whole numbers under "gains", hence the five
    // decimals.
    cj["gains_exact"] = {round_to(c.fit.gains4[0], 1e-5), round_to(c.fit.gains4[1], 1e-5),
                         round_to(c.fit.gains4[2], 1e-5), round_to(c.fit.gains4[3], 1e-5)};
    J m = J::array();
    for (const auto &row : c.fit.quantised) {
        m.push_back({row[0], row[1], row[2]});
    }
    cj["matrix"] = m;
    // Copies a 3 by 3 matrix into nested arrays by row, the same layout as "matrix". The entries
    // here are plain factors, not 256ths.
    auto real = [](const Mat3 &x) {
        J rows = J::array();
        for (Eigen::Index i = 0; i < 3; ++i) {
            rows.push_back({round_to(x(i, 0), 1e-6), round_to(x(i, 1), 1e-6), round_to(x(i, 2), 1e-6)});
        }
        return rows;
    };
    cj["matrix_least_squares"] = real(c.fit.leastSquares);
    cj["matrix_unquantised"] = real(c.fit.matrix);
    cj["before"] = c.beforeWhat;
    // A braced list of pairs that start with a string becomes an object, here with the members
    // "mean" and "max".
    cj["delta_e_before"] = {{"mean", round_to(c.before.mean, 1e-4)}, {"max", round_to(c.before.max, 1e-4)}};
    cj["delta_e_after"] = {{"mean", round_to(c.fit.after.mean, 1e-4)},
                           {"max", round_to(c.fit.after.max, 1e-4)}};
    cj["delta_e_unquantised"] = {{"mean", round_to(c.fit.fitted.mean, 1e-4)},
                                 {"max", round_to(c.fit.fitted.max, 1e-4)}};
    J patches = J::array();
    for (size_t i = 0; i < c.patches.size(); ++i) {
        const PatchSample &p = c.patches[i];
        J pj;
        pj["id"] = p.id;
        pj["used"] = p.used;
        // A rejected patch has a reason in place of its two colour differences, so a reader of the
        // JSON must look at "used" first. Its measured colour, SNR and spread are still written
        // below.
        if (!p.used) {
            pj["rejected"] = p.reason;
        } else {
            pj["before"] = round_to(c.before.each[i], 1e-4);
            pj["after"] = round_to(c.fit.after.each[i], 1e-4);
        }
        pj["camera"] = {round_to(p.rgb[0], 0.01), round_to(p.rgb[1], 0.01), round_to(p.rgb[2], 0.01)};
        pj["snr"] = round_to(p.snr, 0.1);
        pj["spread"] = round_to(p.spread, 0.001);
        patches.push_back(pj);
    }
    for (const Section &x : c.sections) {
        // The section brings its own ready-made JSON. Its key must differ from the fixed names in
        // this function: an earlier member would be replaced, and "patches" or "turn" would
        // replace the section.
        cj[x.key] = x.json;
    }
    cj["patches"] = patches;
    cj["turn"] = c.turn;
    return cj;
}

} // namespace

// Puts the run's own facts first, then one object per capture from capture_json(), then the
// run-wide sections as further top-level members.
std::string report_json(const Report &r)
{
    using J = nlohmann::ordered_json;
    J j;
    j["tool"] = r.tool;
    j["chart_reference"] = r.reference;
    j["dark_frames"] = r.darkFrames;
    j["reference_colour_temperature"] = r.referenceTemp;
    j["reference_gains"] = r.referenceGains;
    j["tuning"] = {{"input", r.tuningIn}, {"output", r.tuningOut}, {"name", r.tuningName}};
    J caps = J::array();
    for (const CaptureReport &c : r.captures) {
        caps.push_back(capture_json(c));
    }
    j["captures"] = caps;
    for (const Section &x : r.sections) {
        // As with captures, a key equal to one set above would overwrite that member, even the
        // whole "captures" list.
        j[x.key] = x.json;
    }
    // File names may hold bytes that are not UTF-8. The replace handler turns those into U+FFFD,
    // where the default would throw and lose the report. Other non-ASCII text is written as it is.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Assembles the page in one string: head, summary, a block per capture, then the run-wide parts.
// What page_head(), capture_views() and run_views() return is inserted unescaped, so they must
// hand back finished markup.
std::string report_html(const Report &r)
{
    std::string s = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Colour calibration: )" +
                    html_escape(r.tuningName) +
                    R"(</title>
<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
.chart { display: grid; grid-template-columns: repeat(6, 8.5em); gap: 0.4em; padding: 0.6em;
         background: #333; width: max-content; border-radius: 4px; }
.patch { display: flex; flex-direction: column; align-items: stretch; }
.swatches { display: flex; height: 4.2em; }
.swatches div { flex: 1; }
.label { background: #333; color: #eee; font-size: 0.8em; text-align: center; padding-top: 0.2em; }
.rejected .label { color: #f88; }
table { border-collapse: collapse; margin: 0.6em 0; }
td, th { border: 1px solid #ccc; padding: 0.15em 0.5em; text-align: right; font-variant-numeric: tabular-nums; }
.note { color: #555; font-size: 0.9em; }
</style>
)" + page_head(r) +
                    R"(</head>
<body data-status="rendered">
<h1>Colour calibration: )" +
                    html_escape(r.tuningName) +
                    R"(</h1>
<p>)" + html_escape(r.tool) +
                    ": " + std::to_string(r.captures.size()) + " captures; chart reference " +
                    html_escape(r.reference) + "; reference " + std::to_string(r.referenceTemp) + " K, gains";
    for (int g : r.referenceGains) {
        s += " " + std::to_string(g);
    }
    s += "; tuning " + html_escape(r.tuningOut) + ".</p>\n";
    s += "<p class=\"note\">In each patch: left the chart's reference (adapted to D65), right the camera's "
         "colour through the white-balance gains and the quantised matrix; below, its CIEDE2000.</p>\n";
    // Counted by index because capture_views() takes the whole report and the capture's position
    // in it.
    for (size_t index = 0; index < r.captures.size(); ++index) {
        const CaptureReport &c = r.captures[index];
        s += "<section class=\"illuminant\" data-temp=\"" + std::to_string(c.temp) + "\">\n";
        s += "<h2>" + std::to_string(c.temp) + " K: " + html_escape(c.path) + "</h2>\n";
        s += "<p>Gains R Gr Gb B " + gains_text(c) + " (256 = 1&times;); black level " + black_text(c.black) +
             " (" + html_escape(c.blackFrom) + "); chart " + html_escape(c.placement) +
             ".<br>CIEDE2000 before (" + html_escape(c.beforeWhat) + "): mean <b>" +
             fmt("%.2f", c.before.mean) + "</b>, max " + fmt("%.2f", c.before.max) +
             "; after: mean <b class=\"mean-after\">" + fmt("%.2f", c.fit.after.mean) +
             "</b>, max <b class=\"max-after\">" + fmt("%.2f", c.fit.after.max) + "</b>.</p>\n";
        s += capture_views(r, index);
        s += sections_html(c.sections);
        // The style sheet gives this grid six columns, so a patch's place on the page follows from
        // its order in the list.
        s += "<div class=\"chart\">\n";
        for (size_t i = 0; i < c.patches.size(); ++i) {
            const PatchSample &p = c.patches[i];
            // A rejected patch gets the extra class that turns its label red.
            s +=
                "<div class=\"patch" + std::string(p.used ? "" : " rejected") + "\" data-id=\"" + p.id + "\"";
            if (p.used) {
                // Left out for rejected patches, so a script reading the page can tell a missing
                // difference from a difference of zero.
                s += " data-de=\"" + fmt("%.2f", c.fit.after.each[i]) + "\"";
            }
            // The references belong to the run and the corrected colours to the capture, but both
            // are indexed by patch position. The capture's patches must therefore follow the order
            // of r.refs. A rejected patch shows black on the right and its reason in place of the
            // difference.
            s += "><div class=\"swatches\"><div style=\"background:" + srgb_hex(r.refs[i].rgb) +
                 "\"></div><div style=\"background:" + (p.used ? srgb_hex(c.fit.corrected[i]) : "#000000") +
                 "\"></div></div><div class=\"label\">" + p.id + " " +
                 (p.used ? "&Delta;E " + fmt("%.2f", c.fit.after.each[i]) : html_escape(p.reason)) +
                 "</div></div>\n";
        }
        s += "</div>\n<table class=\"matrix\"><caption>Matrix, 1/256</caption>\n";
        // These are the same whole 256ths as in the text and JSON reports, so no rounding is
        // needed.
        for (const auto &row : c.fit.quantised) {
            s += "<tr><td>" + std::to_string(row[0]) + "</td><td>" + std::to_string(row[1]) + "</td><td>" +
                 std::to_string(row[2]) + "</td></tr>\n";
        }
        s += "</table>\n</section>\n";
    }
    // The run-wide views and sections follow the last capture, outside the per-capture blocks.
    s += run_views(r);
    s += sections_html(r.sections);
    s += "</body>\n</html>\n";
    return s;
}

namespace {

// The report's files, one a line: the suffix after PREFIX, what it holds,
// its writer. A new one is a row here; the run writes it with the others,
// all or none, and --help and the manual page list it (the build reads
// these rows: keep each on one line).
// clang-format off
const ReportFile kReportFiles[] = {
    {".txt", "the report as text, also written to standard output", report_text},
    {".json", "the report as JSON", report_json},
    {".html", "a self-contained page: each patch's reference and corrected colour side by side with its CIEDE2000", report_html},
};
// clang-format on

} // namespace

// The span takes its length from the table, so a new row needs no change here. The table is
// static, which keeps the span valid for the whole run.
std::span<const ReportFile> report_files() { return kReportFiles; }

} // namespace cal
