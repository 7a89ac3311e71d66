// SPDX-License-Identifier: MIT
// The chart scene's and the raw captures' options, and the rules between them.
#include "capture/chart_cli.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "cli_values.h"

namespace sim {

namespace {

bool number_in(const std::string &s, double lo, double hi, double &v)
{
    // Decimal as written: an optional minus, digits, optionally a point and
    // digits (no blank, plus, exponent or hexadecimal, which strtod takes).
    size_t d = !s.empty() && s[0] == '-' ? 1 : 0;
    size_t point = s.find('.', d);
    auto digits = [&s](size_t from, size_t to) {
        return to > from && s.find_first_not_of("0123456789", from) >= to;
    };
    if (!(point == std::string::npos ? digits(d, s.size())
                                     : digits(d, point) && digits(point + 1, s.size()))) {
        return false;
    }
    char *end = nullptr;
    v = s.empty() ? NAN : std::strtod(s.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(v) && v >= lo && v <= hi;
}

void set_place(ChartOptions &c, const std::string &s)
{
    // X,Y,WIDTH,ANGLE: the centre inside the frame, a width from 64 to
    // 3840 pixels, a turn of at most 45 degrees either way.
    static const double kLo[4] = {0, 0, 64, -45}, kHi[4] = {1920, 1080, 3840, 45};
    std::array<double, 4> v{};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = s.find(',', start);
        bool last = i == 3;
        if ((comma == std::string::npos) != last ||
            !number_in(s.substr(start, last ? std::string::npos : comma - start), kLo[i], kHi[i],
                       v[static_cast<size_t>(i)])) {
            throw CLI::ValidationError("--chart", "expected X,Y,WIDTH,ANGLE (centre 0-1920, 0-1080; width "
                                                  "64-3840 pixels; angle -45 to 45 degrees), got \"" +
                                                      s + "\"");
        }
        start = comma + 1;
    }
    c.place = v;
}

} // namespace

void add_chart_options(CLI::App &app, ChartOptions &c)
{
    const char *g = "Chart scene and raw captures";
    app.add_option("--illuminant", c.kelvin,
                   "with --scene chart: the light's colour temperature in kelvin (blackbody below 4000, "
                   "daylight from 4000)")
        ->transform(whole(1667, 25000))
        ->capture_default_str()
        ->group(g);
    app.add_option("--lux", c.lux, "with --scene chart: the light level on the chart, lux")
        ->transform(whole(1, 1000000))
        ->capture_default_str()
        ->group(g);
    app.add_option_function<std::string>(
           "--chart", [&c](const std::string &s) { set_place(c, s); },
           "with --scene chart: the chart's centre in pixels, its width in pixels and its clockwise turn in "
           "degrees")
        ->type_name("X,Y,WIDTH,ANGLE")
        ->default_str("960,540,1200,0")
        ->group(g);
    app.add_option_function<std::string>(
           "--lens-shading",
           [&c](const std::string &s) {
               if (!number_in(s, 0.0, 0.9, c.shading)) {
                   throw CLI::ValidationError("--lens-shading",
                                              "expected a number from 0 to 0.9, got \"" + s + "\"");
               }
           },
           "with --scene chart: the light lost in the frame's corners, 0 to 0.9")
        ->type_name("S")
        ->default_str("0")
        ->group(g);
    app.add_flag("--noise-free", c.noiseFree, "with --scene chart: no shot or read noise")->group(g);
    app.add_option("--seed", c.seed, "with --scene chart: the noise's seed")
        ->transform(whole(0, 9223372036854775807ull))
        ->capture_default_str()
        ->group(g);
    app.add_option("--reference", c.reference,
                   "with --scene chart: the chart's CGATS reference (default: argyll-ref's ColorChecker.cie)")
        ->type_name("FILE")
        ->group(g);
    app.add_option("--capture", c.capture,
                   "with --scene chart: write the last frame's raw DNG to FILE.dng, or into the folder DIR "
                   "as CTk_LUXl.dng")
        ->type_name("FILE.dng|DIR")
        ->group(g);
    app.add_option("--capture-every", c.every,
                   "with --capture DIR: every K-th frame, as CTk_LUXl_fNNNNNN.dng (frame K-1, 2K-1, ...)")
        ->transform(whole(1, 100000000))
        ->group(g);
    app.add_flag("--dark", c.dark,
                 "with --capture: the captures taken with the lens capped (at the exposure the AE loop "
                 "chose on the chart), named dark_...")
        ->group(g);
}

void check_chart_options(const CLI::App &app, ChartOptions &c, bool chartScene, uint32_t frames,
                         const std::vector<std::pair<const char *, std::string>> &outputs)
{
    static const char *kChartOnly[] = {"--illuminant",    "--lux",  "--chart",     "--lens-shading",
                                       "--noise-free",    "--seed", "--reference", "--capture",
                                       "--capture-every", "--dark"};
    for (const char *o : kChartOnly) {
        if (app.count(o) > 0 && !chartScene) {
            throw CLI::ValidationError(o, "needs --scene chart");
        }
    }
    if (chartScene && !chart_capture_built()) {
        throw CLI::ValidationError("--scene",
                                   "chart is not in this build (it needs a host build with Little CMS 2, "
                                   "libtiff and Eigen)");
    }
    if (c.capture.empty()) {
        for (const char *o : {"--capture-every", "--dark"}) {
            if (app.count(o) > 0) {
                throw CLI::ValidationError(o, "needs --capture");
            }
        }
        return;
    }
    struct stat st {};
    c.captureFolder = ::stat(c.capture.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!c.captureFolder && !(c.capture.size() > 4 && c.capture.ends_with(".dng"))) {
        throw CLI::ValidationError("--capture",
                                   "expected FILE.dng or an existing folder, got \"" + c.capture + "\"");
    }
    if (!c.captureFolder && app.count("--capture-every") > 0) {
        throw CLI::ValidationError("--capture-every", "needs --capture DIR (a folder), not a file");
    }
    if (frames == 0) {
        throw CLI::ValidationError("--capture", "needs at least one frame (--frames)");
    }
    if (c.captureFolder && c.every > frames) {
        throw CLI::ValidationError("--capture-every", std::to_string(c.every) + " is past --frames " +
                                                          std::to_string(frames) +
                                                          ": nothing would be captured");
    }
    for (const auto &[what, path] : outputs) {
        if (path.empty()) {
            continue;
        }
        struct stat a {
        }, b{};
        bool same =
            path == c.capture || (::stat(path.c_str(), &a) == 0 && ::stat(c.capture.c_str(), &b) == 0 &&
                                  a.st_dev == b.st_dev && a.st_ino == b.st_ino);
        if (same) {
            throw CLI::ValidationError("--capture", "\"" + c.capture + "\" is also the " + what + " output");
        }
    }
}

} // namespace sim
