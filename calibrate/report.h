// SPDX-License-Identifier: MIT
// The calibration's report: per illuminant the gains, the matrix and each patch's CIEDE2000 before and
// after, as text, as JSON and as a self-contained HTML page.
#ifndef SC2335_CALIBRATE_REPORT_H
#define SC2335_CALIBRATE_REPORT_H

#include <nlohmann/json.hpp>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "fit.h"
#include "gates.h"
#include "thumbnail.h"

namespace cal {

// A step's own part of the report, for a step whose results the fixed
// fields below do not hold: its JSON member, its heading, its lines of text
// (also the page's) and its JSON value. A capture's sections follow its
// errors in the text and on the page, and its fields in the JSON; the run's
// follow the captures. In the order the steps gave them.
struct Section {
    std::string key;   // the JSON member, "flat_field"
    std::string title; // the heading, "flat field"
    std::vector<std::string> lines;
    nlohmann::ordered_json json;
};

struct CaptureReport {
    std::string path;
    int temp = 0;
    std::string tempFrom;                           // "file name" or "--temps"
    std::string placement;                          // "found" or "--corners"
    std::array<std::array<double, 2>, 4> corners{}; // A01, A06, D06, D01 centres, pixels
    uint32_t width = 0, height = 0, white = 0;
    std::string cfa;
    std::array<double, 4> black{};
    std::string blackFrom; // "dark frames", "file tag", "default"
    std::vector<PatchSample> patches;
    FitResult fit;
    std::array<int, 4> gains256{};
    std::string beforeWhat; // what the "before" matrix is
    Mat3 beforeMatrix = Mat3::Identity();
    Errors before;
    int turn = 0;                  // the chart's clockwise turn in the frame, as read
    Homography chart;              // chart places to the frame's pixels, as read
    std::string shot;              // exposure time, gains or ISO, as the file or the options give them
    Thumbnail after, beforeView;   // the capture through the fitted colour, and through the matrix before
    std::vector<GateResult> gates; // every gate passed, in the order measured
    std::vector<Section> sections;
};

struct Report {
    std::string tool;      // "sc2335-calibrate VERSION"
    std::string reference; // the chart reference file
    std::vector<PatchRef> refs;
    std::vector<CaptureReport> captures;
    int darkFrames = 0;
    int referenceTemp = 0;
    std::array<int, 4> referenceGains{};
    std::string tuningIn, tuningOut, tuningName;
    std::vector<GateResult> gates; // the gates across the captures
    std::vector<Section> sections;
    // The black level measured from the dark frames, at 12 bits, rounded,
    // for the tuning file; empty without dark frames.
    std::vector<int> blackLevel;
};

// The page's views of what the program saw (report_page.cpp): its style and
// scripts for the head (the error marker, the charting library, the data);
// the `index`-th capture's thumbnails with the sampled squares, its charts,
// signal and gates; the white-balance gains across the captures.
std::string page_head(const Report &r);
std::string capture_views(const Report &r, size_t index);
std::string run_views(const Report &r);

std::string report_text(const Report &r);
std::string report_json(const Report &r);
std::string report_html(const Report &r);

// One of the report's files: PREFIX and its suffix, what it holds (for
// --help and the manual), what writes it.
struct ReportFile {
    const char *suffix;
    const char *what;
    std::string (*write)(const Report &r);
};

// The report's files (kReportFiles in report.cpp), in the order they are
// named.
std::span<const ReportFile> report_files();

// Text for an HTML page: & < > " ' as character references.
std::string html_escape(const std::string &s);
// Linear sRGB (white 1) as "#rrggbb", clipped to the gamut.
std::string srgb_hex(const Vec3 &rgb);

} // namespace cal

#endif // SC2335_CALIBRATE_REPORT_H
