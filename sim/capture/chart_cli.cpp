// SPDX-License-Identifier: MIT
// The chart scene's and the raw captures' options, and the rules between them.
#include "capture/chart_cli.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "cli_table.h"
#include "cli_values.h"

namespace sim {

namespace {

// Checks the text's shape by hand before strtod sees it, so a point needs digits on both sides:
// "-4.5" passes, while "5.", ".5", "-" and the empty string fail. Both bounds are inclusive. A
// well-formed number that is out of range has already been stored in `v` when false comes back, so
// callers must not use `v` after a refusal.
bool number_in(const std::string &s, double lo, double hi, double &v)
{
    // Decimal as written: an optional minus, digits, optionally a point and
    // digits (no blank, plus, exponent or hexadecimal, which strtod takes).
    size_t d = !s.empty() && s[0] == '-' ? 1 : 0;
    size_t point = s.find('.', d);
    auto digits = [&s](size_t from, size_t to) {
        // The search stops at the first character that is no digit, or gives npos. For the part
        // before the point that is the point itself, at `to`, so reaching `to` or beyond means the
        // stretch was all digits.
        return to > from && s.find_first_not_of("0123456789", from) >= to;
    };
    if (!(point == std::string::npos ? digits(d, s.size())
                                     : digits(d, point) && digits(point + 1, s.size()))) {
        return false;
    }
    char *end = nullptr;
    v = s.empty() ? NAN : std::strtod(s.c_str(), &end);
    // A digit string too long for a double comes back from strtod as infinity; isfinite turns it
    // away.
    return end != nullptr && *end == '\0' && std::isfinite(v) && v >= lo && v <= hi;
}

// N comma-separated decimals, each within its bounds; false otherwise.
template <size_t N>
bool numbers_in(const std::string &s, const double (&lo)[N], const double (&hi)[N], std::array<double, N> &v)
{
    size_t start = 0;
    for (size_t i = 0; i < N; ++i) {
        size_t comma = s.find(',', start);
        bool last = i + 1 == N;
        // A comma must follow each field but the last, and none may follow the last. With four
        // fields, "960,540,1200" fails at the third (no comma left) and "1,2,3,4,5" at the fourth
        // (a comma too many). Fields before a failure are already in `v`.
        if ((comma == std::string::npos) != last ||
            !number_in(s.substr(start, last ? std::string::npos : comma - start), lo[i], hi[i], v[i])) {
            return false;
        }
        // After the last field `comma` is npos and this wraps to 0, which no one reads because the
        // loop ends.
        start = comma + 1;
    }
    return true;
}

// Parses straight into `c.place`, so a refused value can leave it half changed; the exception is
// what keeps it from being used.
void set_place(ChartOptions &c, const std::string &s)
{
    // X,Y,WIDTH,ANGLE: the centre inside the frame, a width from 64 to
    // 3840 pixels, a turn of at most 45 degrees either way.
    static const double kLo[4] = {0, 0, 64, -45}, kHi[4] = {1920, 1080, 3840, 45};
    if (!numbers_in(s, kLo, kHi, c.place)) {
        throw CLI::ValidationError("--chart", "expected X,Y,WIDTH,ANGLE (centre 0-1920, 0-1080; width "
                                              "64-3840 pixels; angle -45 to 45 degrees), got \"" +
                                                  s + "\"");
    }
}

// Tells the three forms apart in a fixed order: digits are a temperature first, even though they
// would also pass as a name. So "900" is refused as too cold rather than looked up as a spectrum,
// and "5232" sets `kelvin` to 5232. A name or a file leaves `kelvin` at 0 until resolve_light
// fills it in.
void set_illuminant(ChartOptions &c, const std::string &s)
{
    // Kelvin, a spectrum's name (letters, digits, _ and -) or a .sp file;
    // the light itself is read when the run starts.
    bool whole = !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
    long k = whole ? std::strtol(s.c_str(), nullptr, 10) : 0;
    bool name = !s.empty() && s.size() <= 64 &&
                s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
                    std::string::npos;
    // The length test refuses a bare ".sp", which has no file name before the suffix.
    bool file = s.size() > 3 && s.ends_with(".sp");
    if ((whole && (k < 1667 || k > 25000)) || (!whole && !name && !file)) {
        throw CLI::ValidationError("--illuminant",
                                   "expected a colour temperature of 1667 to 25000 K, the name "
                                   "of one of argyll-ref's spectra (F1, F5, F8, Office, ...) "
                                   "or FILE.sp, got \"" +
                                       s + "\"");
    }
    c.illuminant = s;
    c.kelvin = whole ? static_cast<uint32_t>(k) : 0;
}

} // namespace

namespace {

// The light and the sensor's colour response.
void add_light_options(CLI::App &app, ChartOptions &c)
{
    const support::OptionTable &t = options();
    // The callbacks hold `c` by reference and run while the command line is parsed, so the options
    // object must outlive the parse. default_str only sets what the help shows: the value in force
    // without the option is ChartOptions' own initialiser, and the two must be changed together.
    t.add_option_function<std::string>(app, "--illuminant", [&c](const std::string &s) {
         set_illuminant(c, s);
     })->default_str("5232");
    t.add_option_function<std::string>(app, "--sensor-model", [&c](const std::string &s) {
         if (s != "matrix" && s != "spectral") {
             throw CLI::ValidationError("--sensor-model", "expected matrix or spectral, got \"" + s + "\"");
         }
         c.spectral = s == "spectral";
     })->default_str("matrix");
    t.add_option(app, "--lux", c.lux)->transform(whole(1, 1000000))->capture_default_str();
    t.add_option_function<std::string>(app, "--chart", [&c](const std::string &s) {
         set_place(c, s);
     })->default_str("960,540,1200,0");
}

// The lens: its shading and axis.
void add_lens_options(CLI::App &app, ChartOptions &c)
{
    const support::OptionTable &t = options();
    // The limit of 0.9 holds for this number alone. A channel's share can be as high as 2, so
    // their product is checked later, in check_chart_options, once both options are known.
    t.add_option_function<std::string>(app, "--lens-shading", [&c](const std::string &s) {
         if (!number_in(s, 0.0, 0.9, c.shading)) {
             throw CLI::ValidationError("--lens-shading",
                                        "expected a number from 0 to 0.9, got \"" + s + "\"");
         }
     })->default_str("0");
    t.add_option_function<std::string>(app, "--colour-shading", [&c](const std::string &s) {
         static const double kLo[2] = {0, 0}, kHi[2] = {2, 2};
         std::array<double, 2> v{};
         if (!numbers_in(s, kLo, kHi, v)) {
             throw CLI::ValidationError("--colour-shading", "expected R,B, each 0 to 2, got \"" + s + "\"");
         }
         // Green is the reference and keeps the full fall-off, the two numbers being the shares of
         // red and blue: "1.2,0.8" becomes {1.2, 1.0, 0.8}.
         c.channelShading = {v[0], 1.0, v[1]};
     })->default_str("1,1");
    t.add_option_function<std::string>(app, "--lens-axis", [&c](const std::string &s) {
         static const double kLo[2] = {0, 0}, kHi[2] = {1920, 1080};
         if (!numbers_in(s, kLo, kHi, c.axis)) {
             throw CLI::ValidationError("--lens-axis",
                                        "expected X,Y within 0-1920, 0-1080 pixels, got \"" + s + "\"");
         }
     })->default_str("960,540");
}

// What is in front of the camera besides, the noise, and the files written.
void add_capture_options(CLI::App &app, ChartOptions &c)
{
    const support::OptionTable &t = options();
    t.add_flag(app, "--flat", c.flat);
    t.add_option(app, "--write-chart", c.writeChart);
    t.add_flag(app, "--noise-free", c.noiseFree);
    t.add_option(app, "--seed", c.seed)->transform(whole(0, 9223372036854775807ull))->capture_default_str();
    t.add_option(app, "--reference", c.reference);
    t.add_option(app, "--capture", c.capture);
    // Starts at 1 because `every` at 0 stands for the option not given, which means the last frame
    // only.
    t.add_option(app, "--capture-every", c.every)->transform(whole(1, 100000000));
    t.add_flag(app, "--dark", c.dark);
}

} // namespace

// Call before parsing, with a `c` that outlives it; check_chart_options then needs the same app
// and the same `c`.
void add_chart_options(CLI::App &app, ChartOptions &c)
{
    add_light_options(app, c);
    add_lens_options(app, c);
    add_capture_options(app, c);
}

// Holds the rules that span several options, which the callbacks can't test because options come
// in any order. It also completes `c`: resolve_light sets the light's temperature and the stat
// below sets `captureFolder`, both of which the capture names depend on. The first broken rule
// throws.
void check_chart_options(const CLI::App &app, ChartOptions &c, bool chartScene, uint32_t frames,
                         const std::vector<std::pair<const char *, std::string>> &outputs)
{
    // Goes by the table's group, so an option added to the "chart" group falls under this rule
    // without a change here. It must also be registered with the app, since CLI11's count throws
    // for an option it doesn't know.
    for (const support::OptionRow &r : options().rows()) {
        if (std::string_view(r.group) == "chart" && app.count(r.name) > 0 && !chartScene) {
            throw CLI::ValidationError(r.name, "needs --scene chart");
        }
    }
    for (const char *o : {"--colour-shading", "--lens-axis"}) {
        if (app.count(o) > 0 && app.count("--lens-shading") == 0) {
            throw CLI::ValidationError(o, "needs --lens-shading");
        }
    }
    // At the corner farthest from the axis the light left is 1 - shading x share. Shading 0.6 with
    // a share of 1.8 gives 1.08, a negative light, and is refused; 0.5 with 1.8 gives 0.9 and
    // leaves a tenth. ChartRenderer::init keeps the same rule.
    for (double k : c.channelShading) {
        if (c.shading * k >= 1.0) {
            throw CLI::ValidationError("--colour-shading",
                                       "a channel's share times --lens-shading must stay below "
                                       "1, so that the corners keep some light");
        }
    }
    if (c.spectral && app.count("--reference") > 0) {
        throw CLI::ValidationError("--reference", "the spectral model's chart is its own reflectances (write "
                                                  "their reference with --write-chart)");
    }
    // Comes before the light is resolved, because resolve_light in a build without the colour
    // libraries reports success without doing anything.
    if (chartScene && !chart_capture_built()) {
        throw CLI::ValidationError("--scene",
                                   "chart is not in this build (it needs a host build with Little CMS 2, "
                                   "libtiff and Eigen)");
    }
    std::string lightError;
    // The light is resolved only for the chart scene, so other runs don't read a spectrum.
    if (chartScene && !resolve_light(c, lightError)) {
        throw CLI::ValidationError("--illuminant", lightError);
    }
    // Without a capture the remaining rules have nothing to check, and `captureFolder` keeps its
    // false.
    if (c.capture.empty()) {
        for (const char *o : {"--capture-every", "--dark"}) {
            if (app.count(o) > 0) {
                throw CLI::ValidationError(o, "needs --capture");
            }
        }
        return;
    }
    struct stat st {};
    // An existing directory counts as a folder even if its name ends in ".dng". A path that
    // doesn't exist is taken as a file and so needs the suffix.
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
    // Frame n is captured when n + 1 is a multiple of `every`, so the first one is frame every -
    // 1. With 30, a run of 30 frames captures frame 29 and a run of 29 captures none. An `every`
    // of 0 passes.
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
        // Equal text is enough for files not written yet. When both paths exist, device and inode
        // also catch one file under two spellings or through a link.
        bool same =
            path == c.capture || (::stat(path.c_str(), &a) == 0 && ::stat(c.capture.c_str(), &b) == 0 &&
                                  a.st_dev == b.st_dev && a.st_ino == b.st_ino);
        if (same) {
            throw CLI::ValidationError("--capture", "\"" + c.capture + "\" is also the " + what + " output");
        }
    }
}

} // namespace sim
