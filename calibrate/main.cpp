// SPDX-License-Identifier: MIT
// sc2335-calibrate: from raw captures of the 24-patch chart under two or more illuminants to the
// tuning file's AWB colour data (reference gains, colour matrices), with a CIEDE2000 report.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>

#include "bayer.h"
#include "chart.h"
#include "colour/chart.h"
#include "colour/maths.h"
#include "colour/sensor_model.h"
#include "fit.h"
#include "outputs.h"
#include "report.h"
#include "tuning.h"

namespace {

constexpr int kExitFailure = 1; // an input that cannot be read or used, the chart not found, an output
constexpr int kExitUsage = 2;   // a bad option or value

// The plug-in's black level, at 12 bits.
constexpr double kDefaultBlack12 = 260;
// What the tuning file takes: colour temperatures (which the colour model
// must also have a white for) and gains in 1/256.
constexpr long kMinTemp = 1667;
constexpr long kMaxTemp = 20000;
constexpr int kMinGain256 = 64;
constexpr int kMaxGain256 = 4095;

const char *kDescription =
    R"(sc2335-calibrate: the AWB colour data of a tuning file from raw captures of the 24-patch chart.

Give captures of the chart under two or more illuminants (at most 7), each
with its colour temperature: from the file name in the form
<CT>k_<lux>l.dng (for example 5232k_800l.dng) or from --temps. Captures are
DNGs, or with --raw WxH headerless Bayer dumps of a board (--raw-bits,
--raw-packing, --raw-order, --bayer). For each capture the program finds the
chart (or takes --corners), samples the centre of every patch (clipped and
too-dark patches are rejected by name), takes the black level per channel
from the --dark frames, else from the file's tag, else the plug-in's 260 at
12 bits, and fits:
  - white-balance gains that make the chart's white grey, as the least-squares
    fit of all patches against their references sees it (the two greens
    balanced on the neutral patches; the report also gives the gains of the
    neutral patches alone, which the chart's not quite neutral greys shift);
  - a matrix from white-balanced linear camera RGB to linear sRGB, by least
    squares, then by the smallest mean CIEDE2000 (CIELAB, D65 white) against
    the chart's reference adapted to D65 (Bradford), its rows summing to one;
  - the matrix in 1/256 with every row summing to exactly 256, each
    coefficient rounded down or up as gives the smallest error, and the
    error computed again.
It writes --out: the --tuning file with its awb section replaced (the
reference colour temperature, its gains and the matrices; the calibration
coefficients and the step table kept), named --name; and the report
PREFIX.txt, PREFIX.json and PREFIX.html (--report; the page shows each
patch's reference and corrected colour side by side with its CIEDE2000).
The text report also goes to standard output. Every file is written aside
and renamed into place: all of them or none. The same inputs give the same
bytes.

When the chart is not found in a capture, one line says so and a picture of
where the program looked (the capture's green, the patch-like regions
marked) is written to PREFIX-search.pgm.

Exit status: 0 done; 1 an input cannot be read or used (named with what is
wrong), the chart was not found, the fit failed or an output cannot be
written; 2 a bad option or value.

Example:
  sc2335-calibrate --tuning tuning.json --out my.json --name my-module \
      2570k_200l.dng 3213k_300l.dng 5232k_800l.dng 7783k_800l.dng
)";

struct Cli {
    std::vector<std::string> captures;
    std::vector<int> temps;
    std::vector<std::string> darks;
    std::string reference = colour::kDefaultReference;
    std::string tuning, out, name, description, report;
    std::string before = "auto";
    std::vector<double> corners;
    bool raw = false;
    cal::DumpLayout layout;
    int referenceTemp = 0;
};

std::string one_line(std::string s)
{
    for (char &c : s) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return s;
}

[[noreturn]] void fail(int status, const std::string &msg)
{
    std::fflush(stdout);
    std::fprintf(stderr, "sc2335-calibrate: %s\n", one_line(msg).c_str());
    std::exit(status);
}

CLI::Validator whole(long lo, long hi)
{
    return CLI::Validator(
        [lo, hi](std::string &s) {
            bool ok = !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
            long v = ok ? std::strtol(s.c_str(), nullptr, 10) : 0;
            if (ok && v >= lo && v <= hi) {
                return std::string();
            }
            return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", got \"" + s + "\"";
        },
        "", "");
}

void parse_size(const std::string &s, cal::DumpLayout &l)
{
    static const std::regex kSize("([0-9]{1,5})x([0-9]{1,5})");
    std::smatch m;
    long w = 0, h = 0;
    if (std::regex_match(s, m, kSize)) {
        w = std::stol(m[1]);
        h = std::stol(m[2]);
    }
    if (w < 16 || h < 16 || w > 16384 || h > 16384 || w % 4 != 0 || h % 2 != 0) {
        throw CLI::ValidationError("--raw",
                                   "expected WIDTHxHEIGHT, a width of 16 to 16384 divisible by 4 and "
                                   "an even height of 16 to 16384, got \"" +
                                       s + "\"");
    }
    l.width = static_cast<uint32_t>(w);
    l.height = static_cast<uint32_t>(h);
}

void parse(int argc, char **argv, Cli &cli)
{
    CLI::App app(kDescription, "sc2335-calibrate");
    app.get_formatter()->column_width(34);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("captures", cli.captures, "raw captures of the chart, one per illuminant")
        ->type_name("CAPTURE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--temps", cli.temps, "colour temperatures of the captures, in order, in kelvin")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(whole(kMinTemp, kMaxTemp))
        ->type_name("K,K,...");
    app.add_option("--dark", cli.darks, "a dark (lens-cap) frame, of the captures' size; repeatable")
        ->type_name("FILE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--reference", cli.reference, "the chart's reference values, CGATS")
        ->type_name("FILE.cie")
        ->capture_default_str();
    app.add_option("--tuning", cli.tuning, "the tuning file to start from")->type_name("FILE")->required();
    app.add_option("--out", cli.out, "the calibrated tuning file to write")->type_name("FILE")->required();
    app.add_option("--name", cli.name, "the calibrated tuning's name (1 to 64 of A-Z a-z 0-9 . _ -)")
        ->required()
        ->check(CLI::Validator(
            [](std::string &s) {
                static const std::regex kName("[A-Za-z0-9][A-Za-z0-9._-]{0,63}");
                return std::regex_match(s, kName)
                           ? std::string()
                           : "expected 1 to 64 of A-Z a-z 0-9 . _ -, first a letter or "
                             "digit, got \"" +
                                 s + "\"";
            },
            "", ""));
    app.add_option("--description", cli.description, "its description (default: what it was made from)");
    app.add_option("--report", cli.report,
                   "the report's files PREFIX.txt, .json, .html (default: --out "
                   "without .json, then -report)")
        ->type_name("PREFIX");
    app.add_option("--before", cli.before,
                   "the matrix the report compares with: the input tuning's nearest in temperature, or the "
                   "identity after white balance (auto: tuning when it has matrices)")
        ->check(CLI::IsMember({"auto", "tuning", "identity"}))
        ->capture_default_str();
    app.add_option("--reference-temp", cli.referenceTemp,
                   "the capture whose gains are the reference (default: the one nearest 5000 K)")
        ->type_name("K")
        ->check(whole(kMinTemp, kMaxTemp));
    app.add_option("--corners", cli.corners,
                   "the centres of patches A01, A06, D06 and D01 in pixels, for every capture (default: "
                   "find the chart)")
        ->delimiter(',')
        ->expected(8)
        ->allow_extra_args(false)
        ->type_name("X,Y,X,Y,X,Y,X,Y");
    auto *raw = app.add_option_function<std::string>(
                       "--raw", [&cli](const std::string &s) { parse_size(s, cli.layout), cli.raw = true; },
                       "the captures and dark frames are headerless Bayer dumps of this size")
                    ->type_name("WxH");
    app.add_option_function<int>(
           "--raw-bits", [&cli](int b) { cli.layout.bits = static_cast<uint32_t>(b); },
           "significant bits of a code, 8 to 16 (default 12)")
        ->check(whole(8, 16))
        ->needs(raw);
    app.add_option_function<std::string>(
           "--raw-packing",
           [&cli](const std::string &s) {
               cli.layout.packing = s == "mipi" ? cal::Packing::Mipi : cal::Packing::None;
           },
           "none: a 16-bit word per code (low bits); mipi: CSI-2 RAW10 or RAW12 packing")
        ->check(CLI::IsMember({"none", "mipi"}))
        ->needs(raw);
    app.add_option_function<std::string>(
           "--raw-order", [&cli](const std::string &s) { cli.layout.bigEndian = s == "big"; },
           "byte order of 16-bit words: little (default) or big")
        ->check(CLI::IsMember({"little", "big"}))
        ->needs(raw);
    app.add_option_function<std::string>(
           "--bayer",
           [&cli](const std::string &s) {
               if (!cal::parse_cfa(s, cli.layout.cfa)) {
                   throw CLI::ValidationError("--bayer",
                                              "expected RGGB, GRBG, GBRG or BGGR, got \"" + s + "\"");
               }
           },
           "the dump's Bayer order from its top-left pixel: RGGB (default), GRBG, GBRG or BGGR")
        ->needs(raw);
    try {
        app.parse(argc, argv);
        for (const CLI::Option *o : app.get_options()) {
            if (o->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll &&
                o->count() > static_cast<size_t>(std::max(1, o->get_expected_max()))) {
                throw CLI::ArgumentMismatch(o->get_name() + ": given more than once");
            }
        }
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        std::exit(0);
    } catch (const CLI::ParseError &e) {
        fail(kExitUsage, e.what());
    }
    if (cli.layout.packing == cal::Packing::Mipi && cli.layout.bits != 10 && cli.layout.bits != 12) {
        fail(kExitUsage, "--raw-packing mipi: needs --raw-bits 10 or 12");
    }
    if (cli.captures.size() < 2) {
        fail(kExitUsage,
             "give captures under two or more illuminants, got " + std::to_string(cli.captures.size()));
    }
    if (cli.captures.size() > cal::kMaxMatrices) {
        fail(kExitUsage, "at most " + std::to_string(cal::kMaxMatrices) +
                             " captures (the AWB record's matrices), got " +
                             std::to_string(cli.captures.size()));
    }
    if (!cli.temps.empty() && cli.temps.size() != cli.captures.size()) {
        fail(kExitUsage, "--temps: " + std::to_string(cli.temps.size()) + " temperatures for " +
                             std::to_string(cli.captures.size()) + " captures");
    }
    if (cli.report.empty()) {
        cli.report = cli.out;
        if (cli.report.size() > 5 && cli.report.compare(cli.report.size() - 5, 5, ".json") == 0) {
            cli.report.resize(cli.report.size() - 5);
        }
        cli.report += "-report";
    }
}

// The colour temperature in a name like 5232k_800l.dng, or 0.
int temp_from_name(const std::string &path)
{
    static const std::regex kName("([0-9]{4,5})[kK]_[0-9]+(\\.[0-9]+)?[lL]\\.[A-Za-z0-9]+");
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::smatch m;
    if (!std::regex_match(base, m, kName)) {
        return 0;
    }
    return std::stoi(m[1]);
}

cal::BayerFrame read_frame(const Cli &cli, const std::string &path)
{
    cal::BayerFrame f;
    std::string error;
    bool ok = cli.raw ? cal::read_dump(path, cli.layout, f, error) : cal::read_dng(path, f, error);
    if (!ok) {
        fail(kExitFailure, error);
    }
    return f;
}

// The mean of each channel over every dark frame.
std::array<double, 4> dark_level(const Cli &cli, const cal::BayerFrame &like)
{
    std::array<double, 4> sum{};
    std::array<double, 4> count{};
    for (const std::string &path : cli.darks) {
        cal::BayerFrame d = read_frame(cli, path);
        if (d.width != like.width || d.height != like.height || d.cfa != like.cfa) {
            fail(kExitFailure, path + ": a dark frame of " + std::to_string(d.width) + " x " +
                                   std::to_string(d.height) + " " + cal::cfa_name(d.cfa) +
                                   ", the captures are " + std::to_string(like.width) + " x " +
                                   std::to_string(like.height) + " " + cal::cfa_name(like.cfa));
        }
        for (uint32_t y = 0; y < d.height; ++y) {
            for (uint32_t x = 0; x < d.width; ++x) {
                sum[d.channel(x, y)] += d.at(x, y);
                count[d.channel(x, y)] += 1;
            }
        }
    }
    for (size_t c = 0; c < 4; ++c) {
        sum[c] /= count[c];
    }
    return sum;
}

std::vector<cal::PatchRef> load_refs(const std::string &path)
{
    colour::ChartReference ref;
    std::string error;
    if (!colour::load_reference(path, ref, error)) {
        fail(kExitFailure, error);
    }
    const colour::Mat3 toSrgb = colour::xyz_to_srgb();
    std::vector<cal::PatchRef> refs(colour::kPatchCount);
    for (int i = 0; i < colour::kPatchCount; ++i) {
        cal::PatchRef &r = refs[static_cast<size_t>(i)];
        r.lab = colour::patch_reference_lab(ref, i);
        r.rgb = toSrgb * colour::patch_reference_xyz(ref, i);
        r.neutral = colour::is_neutral(i);
    }
    return refs;
}

int gain256(double g) { return static_cast<int>(std::lround(g * 256)); }

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Cli cli;
    parse(argc, argv, cli);

    // The temperatures first: a capture without one is a usage error.
    std::vector<int> temps;
    std::vector<std::string> tempFrom;
    for (size_t i = 0; i < cli.captures.size(); ++i) {
        int t = cli.temps.empty() ? temp_from_name(cli.captures[i]) : cli.temps[i];
        if (t == 0) {
            fail(kExitUsage,
                 cli.captures[i] + ": no colour temperature: name it <CT>k_<lux>l.dng or give --temps");
        }
        if (t < kMinTemp || t > kMaxTemp) {
            fail(kExitUsage, cli.captures[i] + ": colour temperature " + std::to_string(t) + " K outside " +
                                 std::to_string(kMinTemp) + " to " + std::to_string(kMaxTemp) + " K");
        }
        if (std::find(temps.begin(), temps.end(), t) != temps.end()) {
            fail(kExitUsage, cli.captures[i] + ": a second capture at " + std::to_string(t) + " K");
        }
        temps.push_back(t);
        tempFrom.push_back(cli.temps.empty() ? "file name" : "--temps");
    }
    int refTemp = cli.referenceTemp;
    if (refTemp == 0) {
        refTemp = *std::min_element(temps.begin(), temps.end(),
                                    [](int a, int b) { return std::abs(a - 5000) < std::abs(b - 5000); });
    } else if (std::find(temps.begin(), temps.end(), refTemp) == temps.end()) {
        fail(kExitUsage,
             "--reference-temp: " + std::to_string(refTemp) + " K is not a capture's temperature");
    }

    // The outputs' folders first: a run that could not write its results
    // stops before the work.
    for (const std::string &out : {cli.out, cli.report}) {
        size_t slash = out.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            fail(kExitFailure, "cannot write " + out + ": " + dir + ": " + std::strerror(errno));
        }
    }

    cal::Tuning tuning;
    std::string error;
    if (!cal::read_tuning(cli.tuning, tuning, error)) {
        fail(kExitFailure, error);
    }
    bool beforeTuning = cli.before == "tuning" || (cli.before == "auto" && !tuning.matrices.empty());
    if (beforeTuning && tuning.matrices.empty()) {
        fail(kExitFailure, cli.tuning + ": --before tuning, but the file has no colour matrices");
    }

    cal::Report rep;
    rep.tool = std::string("sc2335-calibrate ") + SC2335_CALIBRATE_VERSION;
    rep.reference = cli.reference;
    rep.refs = load_refs(cli.reference);
    rep.darkFrames = static_cast<int>(cli.darks.size());
    rep.tuningIn = cli.tuning;
    rep.tuningOut = cli.out;
    rep.tuningName = cli.name;

    bool haveDark = false;
    std::array<double, 4> dark{};
    for (size_t i = 0; i < cli.captures.size(); ++i) {
        const std::string &path = cli.captures[i];
        cal::BayerFrame f = read_frame(cli, path);
        cal::CaptureReport c;
        c.path = path;
        c.temp = temps[i];
        c.tempFrom = tempFrom[i];
        c.width = f.width;
        c.height = f.height;
        c.white = f.white;
        c.cfa = cal::cfa_name(f.cfa);
        if (!cli.darks.empty()) {
            if (!haveDark) {
                dark = dark_level(cli, f);
                haveDark = true;
            }
            c.black = dark;
            c.blackFrom = "from " + std::to_string(cli.darks.size()) + " dark frame" +
                          (cli.darks.size() > 1 ? "s" : "");
        } else if (f.hasBlackTag) {
            c.black = f.tagBlack;
            c.blackFrom = "from the file's tag";
        } else {
            double b = kDefaultBlack12 * std::ldexp(1.0, static_cast<int>(f.bits) - 12);
            c.black = {b, b, b, b};
            c.blackFrom = "the plug-in's 260 at 12 bits";
        }
        cal::Homography h;
        if (!cli.corners.empty()) {
            std::array<std::array<double, 2>, 4> k{};
            for (size_t p = 0; p < 4; ++p) {
                k[p] = {cli.corners[2 * p], cli.corners[2 * p + 1]};
            }
            if (!cal::chart_from_corners(k, h, error)) {
                fail(kExitUsage, error);
            }
            c.placement = "at --corners";
        } else {
            cal::Picture look;
            if (!cal::find_chart(f, c.black, h, error, look)) {
                cal::OutputSet pic;
                std::string where = cli.report + "-search.pgm";
                pic.add(where, look.pgm());
                std::string werr;
                std::string wrote = pic.commit(werr) ? "where it looked: " + where : werr;
                fail(kExitFailure, path + ": chart not found: " + error + "; " + wrote);
            }
            c.placement = "found";
        }
        const double cornerUv[4][2] = {{0, 0}, {5, 0}, {5, 3}, {0, 3}};
        for (size_t p = 0; p < 4; ++p) {
            c.corners[p] = h.map(cornerUv[p][0], cornerUv[p][1]);
        }
        c.patches = cal::sample_patches(f, c.black, h);
        if (!cal::fit(c.patches, rep.refs, c.fit, error)) {
            fail(kExitFailure, path + ": " + error);
        }
        c.gains256 = {gain256(c.fit.gains4[0]), gain256(c.fit.gains4[1]), gain256(c.fit.gains4[2]),
                      gain256(c.fit.gains4[3])};
        for (const auto &row : c.fit.quantised) {
            for (int v : row) {
                if (std::abs(v) > 32767) {
                    fail(kExitFailure, path + ": the fit gives a coefficient of " + std::to_string(v) +
                                           "/256, beyond the record's +-32767");
                }
            }
        }
        for (int g : c.gains256) {
            if (g < kMinGain256 || g > kMaxGain256) {
                fail(kExitFailure, path + ": the fit gives a gain of " + std::to_string(g) +
                                       "/256, beyond the tuning file's " + std::to_string(kMinGain256) +
                                       " to " + std::to_string(kMaxGain256));
            }
        }
        if (beforeTuning) {
            const cal::TuningMatrix *near = &tuning.matrices[0];
            for (const cal::TuningMatrix &m : tuning.matrices) {
                if (std::abs(m.temp - c.temp) < std::abs(near->temp - c.temp)) {
                    near = &m;
                }
            }
            c.beforeMatrix = cal::from_256(near->m);
            c.beforeWhat = "the input tuning's matrix for " + std::to_string(near->temp) + " K";
        } else {
            c.beforeMatrix = cal::Mat3::Identity();
            c.beforeWhat = "the identity after white balance";
        }
        double s = c.fit.scale;
        c.before = cal::evaluate(c.patches, rep.refs, c.fit.gains, c.beforeMatrix, s);
        if (c.temp == refTemp) {
            rep.referenceTemp = c.temp;
            rep.referenceGains = c.gains256;
        }
        rep.captures.push_back(c);
    }

    cal::AwbOut awb;
    awb.referenceTemp = rep.referenceTemp;
    awb.referenceGains = rep.referenceGains;
    for (const cal::CaptureReport &c : rep.captures) {
        awb.matrices.push_back({c.temp, c.fit.quantised});
    }
    std::string description = cli.description;
    if (description.empty()) {
        description = "Colour calibrated by sc2335-calibrate from " + std::to_string(rep.captures.size()) +
                      " chart captures, starting from the tuning " + tuning.doc["name"].get<std::string>() +
                      ".";
    }
    std::string text = cal::report_text(rep);
    cal::OutputSet outs;
    outs.add(cli.out, cal::write_tuning(tuning, cli.name, description, awb));
    outs.add(cli.report + ".txt", text);
    outs.add(cli.report + ".json", cal::report_json(rep));
    outs.add(cli.report + ".html", cal::report_html(rep));
    if (!outs.commit(error)) {
        fail(kExitFailure, error);
    }
    std::fputs(text.c_str(), stdout);
    std::printf("written: %s, %s.txt, %s.json, %s.html\n", cli.out.c_str(), cli.report.c_str(),
                cli.report.c_str(), cli.report.c_str());
    return 0;
}
