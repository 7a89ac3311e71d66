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
#include "cli_table.h"
#include "colour/chart.h"
#include "colour/maths.h"
#include "colour/sensor_model.h"
#include "output/collisions.h"
#include "output/escape.h"
#include "output/output_file.h"
#include "output/standard_streams.h"
#include "stage.h"
#include "text_format.h"
#include "tuning_limits.h"
#include "tuning_rules.h"

namespace {

using cal::kExitFailure;
using cal::kExitUsage;

// The colour temperatures the tuning file takes.
constexpr long kMinTemp = tuning_limits::kColourTemperatureMin;
constexpr long kMaxTemp = tuning_limits::kColourTemperatureMax;

// The first lines of the description, with the record's count of matrices.
const std::string kDescriptionHead =
    "sc2335-calibrate: the AWB colour data of a tuning file from raw captures of the 24-patch chart.\n\nGive "
    "captures of the chart under two or more illuminants (at most " +
    std::to_string(tuning_limits::kColourMatricesMax) + "), each\n";

// The text breaks off at the report's files because their list is generated and placed between
// this part and the tail.
const char *kDescription =
    R"(with its colour temperature: from the file name in the form
<CT>k_<lux>l.dng (for example 5232k_800l.dng) or from --temps. Captures are
DNGs, or with --raw WxH headerless Bayer dumps of a board (--raw-bits,
--raw-packing, --raw-order, --bayer). For each capture the program finds the
chart (or takes --corners), samples the centre of every patch (clipped and
too-dark patches are rejected by name), takes the black level per channel
from the --dark frames, else from the file's tag, else the plug-in's 260 at
12 bits, and fits:
  - white-balance gains that make the chart's white grey: those that bring the
    neutral patches, through the least-squares matrix whose rows sum to one,
    to their references (the two greens balanced on the neutral patches; the
    report also gives the gains of the neutral patches alone, which the
    chart's not quite neutral greys shift);
  - a matrix from white-balanced linear camera RGB to linear sRGB, by least
    squares, then by the smallest mean CIEDE2000 (CIELAB, D65 white) against
    the chart's reference adapted to D65 (Bradford), its rows summing to one;
  - the matrix in 1/256 with every row summing to exactly 256, each
    coefficient rounded down or up as gives the smallest error, and the
    error computed again.
It writes --out: the --tuning file with its awb section replaced (the
reference colour temperature, its gains and the matrices; the calibration
coefficients and the step table kept), named --name; and the report's
files (--report PREFIX):
)";

const char *kDescriptionTail = R"(Every file is written aside and renamed into place: all of them or none,
also when the program is interrupted; a symbolic link is written through to its target, a FIFO or a
character device (/dev/null) written directly, never replaced. No output
may be an input or another output, nor any file read twice (a capture
twice, or as a dark frame): compared as files, after links. The tuning
read and the tuning written keep the tuning checker's rules of shape. A
dark frame must look dark (its mean near the black level, its spread
near the read noise), black must lie below white, and no two captures
may hold one frame. The same inputs give the same
bytes.

When the chart is not found in a capture, one line says so and a picture of
where the program looked (the capture's green, the patch-like regions
marked) is written to PREFIX-search.pgm.

Exit status: 0 done; 1 an input cannot be read or used (named with what is
wrong), a capture failed a gate, the chart was not found, the fit failed or
an output (standard output included) cannot be written; 2 a bad option or
value, or files that collide.

Example:
  sc2335-calibrate --tuning tuning.json --out my.json --name my-module \
      2570k_200l.dng 3213k_300l.dng 5232k_800l.dng 7783k_800l.dng
)";

// --help's text: the report's files listed from their table.
std::string description()
{
    // The list comes from the same table that write_outputs and refuse_collisions walk, so a
    // report file added there appears in the help as well.
    std::string s = kDescriptionHead + kDescription;
    for (const cal::ReportFile &f : cal::report_files()) {
        s += support::list_entry(std::string("PREFIX") + f.suffix, f.what, 15);
    }
    return s + kDescriptionTail;
}

// Holds the options as given, with some values still open: an empty temps means the file names
// decide, a referenceTemp of 0 means the capture nearest 5000 K, and an empty report is filled in
// by check(). The corners are either absent or eight numbers.
struct Cli {
    std::vector<std::string> captures;
    std::vector<int> temps;
    std::vector<std::string> darks;
    std::vector<std::string> flats;
    std::vector<std::string> checks;
    std::string reference = colour::kDefaultReference;
    std::string tuning, out, name, description, report;
    std::string before = "auto";
    std::vector<double> corners;
    bool raw = false;
    cal::DumpLayout layout;
    int referenceTemp = 0;
    cal::Limits limits;
};

// Flushes standard output first so that buffered text comes before the error. The message may
// quote file names and arguments, hence printable(). std::exit does not unwind the stack, so the
// destructors of the callers' locals do not run.
[[noreturn]] void fail(int status, const std::string &msg)
{
    std::fflush(stdout);
    std::fprintf(stderr, "sc2335-calibrate: %s\n", support::printable(msg).c_str());
    std::exit(status);
}

// Used as a transform: on success it rewrites the option's text and returns an empty string, which
// CLI11 takes as valid; any other string is the error.
CLI::Validator whole(long lo, long hi)
{
    return CLI::Validator(
        [lo, hi](std::string &s) {
            bool ok = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
            // Decimal as written: the leading zeros go, so that the option's
            // own conversion does not read "012" as octal.
            std::string digits = ok ? s.substr(std::min(s.find_first_not_of('0'), s.size() - 1)) : s;
            // Nine digits fit a 32-bit long, so strtol cannot overflow. Longer numbers and text
            // that is not all digits become -1.
            long v = ok && digits.size() <= 9 ? std::strtol(digits.c_str(), nullptr, 10) : -1;
            if (ok && v >= lo && v <= hi) {
                s = digits;
                return std::string();
            }
            return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", got \"" + s + "\"";
        },
        "", "");
}

// Checks and stores the size in one go; the layout is left alone when it throws.
void parse_size(const std::string &s, cal::DumpLayout &l)
{
    static const std::regex kSize("([0-9]{1,5})x([0-9]{1,5})");
    std::smatch m;
    long w = 0, h = 0;
    // Five digits at most keep stol in range. Text that does not match leaves both sizes at 0, so
    // it falls into the same error as a size out of range.
    if (std::regex_match(s, m, kSize)) {
        w = std::stol(m[1]);
        h = std::stol(m[2]);
    }
    // 1920x1080 passes; 1922x1080 is refused because 1922 leaves 2 when divided by 4. Even sizes
    // also keep the 2 x 2 Bayer cells whole.
    if (w < 16 || h < 16 || w > 16384 || h > 16384 || w % 4 != 0 || h % 2 != 0) {
        throw CLI::ValidationError("--raw",
                                   "expected WIDTHxHEIGHT, a width of 16 to 16384 divisible by 4 and "
                                   "an even height of 16 to 16384, got \"" +
                                       s + "\"");
    }
    l.width = static_cast<uint32_t>(w);
    l.height = static_cast<uint32_t>(h);
}

// The run's inputs: the captures and their raw layout, the dark frames, the tuning to start from.
void add_inputs(CLI::App &app, Cli &cli)
{
    const support::OptionTable &t = cal::options();
    app.add_option("captures", cli.captures, "raw captures of the chart, one per illuminant")
        ->type_name("CAPTURE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // One argument holds the whole list, split at commas. Without allow_extra_args(false) the
    // option could go on to take the capture paths that follow it.
    t.add_option(app, "--temps", cli.temps)
        ->delimiter(',')
        ->allow_extra_args(false)
        ->transform(whole(kMinTemp, kMaxTemp));
    // Takes one path each time it is given and may be repeated. TakeAll gathers the paths and also
    // exempts the option from the test for repeats in parse(); --flat and --check work the same
    // way.
    t.add_option(app, "--dark", cli.darks)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    t.add_option(app, "--flat", cli.flats)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    t.add_option(app, "--check", cli.checks)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    t.add_option(app, "--reference", cli.reference)->capture_default_str();
    t.add_option(app, "--tuning", cli.tuning)->required();
}

// What is written and what the steps are told.
void add_outputs(CLI::App &app, Cli &cli)
{
    const support::OptionTable &t = cal::options();
    t.add_option(app, "--out", cli.out)->required();
    t.add_option(app, "--name", cli.name)
        ->required()
        ->check(CLI::Validator(
            [](std::string &s) {
                // The pattern must match the whole name, one first character and up to 63 more;
                // being static, it is compiled once.
                static const std::regex kName("[A-Za-z0-9][A-Za-z0-9._-]{0,63}");
                return std::regex_match(s, kName)
                           ? std::string()
                           : "expected 1 to 64 of A-Z a-z 0-9 . _ -, first a letter or "
                             "digit, got \"" +
                                 s + "\"";
            },
            "", ""));
    t.add_option(app, "--description", cli.description);
    t.add_option(app, "--report", cli.report);
    // "auto" can only be settled in make_setup(), once the tuning file has been read and it is
    // known whether it holds matrices.
    t.add_option(app, "--before", cli.before)
        ->check(CLI::IsMember({"auto", "tuning", "identity"}))
        ->capture_default_str();
    t.add_option(app, "--reference-temp", cli.referenceTemp)->transform(whole(kMinTemp, kMaxTemp));
    // The validator sees each of the eight values on its own, after the split at commas.
    t.add_option(app, "--corners", cli.corners)
        ->delimiter(',')
        ->expected(8)
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string &v) {
                static const std::regex kDecimal("[0-9]{1,5}(\\.[0-9]{1,6})?");
                // The pattern comes first because stod would also accept signs, exponents and
                // "nan". "16384.5" fits the pattern but is refused by the range.
                return std::regex_match(v, kDecimal) && std::stod(v) <= 16384
                           ? std::string()
                           : "expected a pixel position from 0 to 16384 in decimals, got \"" + v + "\"";
            },
            "", ""));
    t.add_option_function<std::vector<std::string>>(app, "--gate",
                                                    [&cli](const std::vector<std::string> &v) {
                                                        // The limits are applied in the order given, so a
                                                        // gate named twice keeps its last limit: snr=40,
                                                        // then snr=30, leaves 30.
                                                        for (const std::string &g : v) {
                                                            std::string error;
                                                            if (!cli.limits.set(g, error)) {
                                                                throw CLI::ValidationError(error);
                                                            }
                                                        }
                                                    })
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// A board's headerless dumps.
void add_raw(CLI::App &app, Cli &cli)
{
    const support::OptionTable &t = cal::options();
    // parse_size throws on a bad size, so cli.raw is set only when the layout has a usable width
    // and height. The options below need this one, and CLI11 refuses them without it.
    auto *raw = t.add_option_function<std::string>(
        app, "--raw", [&cli](const std::string &s) { parse_size(s, cli.layout), cli.raw = true; });
    t.add_option_function<int>(app, "--raw-bits",
                               [&cli](int b) { cli.layout.bits = static_cast<uint32_t>(b); })
        ->transform(whole(8, 16))
        ->needs(raw);
    t.add_option_function<std::string>(app, "--raw-packing",
                                       [&cli](const std::string &s) {
                                           // IsMember has let only "none" and "mipi" through, so
                                           // anything other than "mipi" is "none".
                                           cli.layout.packing =
                                               s == "mipi" ? cal::Packing::Mipi : cal::Packing::None;
                                       })
        ->check(CLI::IsMember({"none", "mipi"}))
        ->needs(raw);
    t.add_option_function<std::string>(app, "--raw-order",
                                       [&cli](const std::string &s) { cli.layout.bigEndian = s == "big"; })
        ->check(CLI::IsMember({"little", "big"}))
        ->needs(raw);
    t.add_option_function<std::string>(app, "--bayer", [&cli](const std::string &s) {
         if (!cal::parse_cfa(s, cli.layout.cfa)) {
             throw CLI::ValidationError("--bayer", "expected RGGB, GRBG, GBRG or BGGR, got \"" + s + "\"");
         }
     })->needs(raw);
}

// What the options cannot say alone: the counts, and the report's prefix.
void check(Cli &cli)
{
    // Tested after parsing because the two options may come in either order, and neither callback
    // can rely on the other's value.
    if (cli.layout.packing == cal::Packing::Mipi && cli.layout.bits != 10 && cli.layout.bits != 12) {
        fail(kExitUsage, "--raw-packing mipi: needs --raw-bits 10 or 12");
    }
    // Two are the least that channel_order can compare, and the matrices need more than one
    // illuminant to cover a range of colour temperatures.
    if (cli.captures.size() < 2) {
        fail(kExitUsage,
             "give captures under two or more illuminants, got " + std::to_string(cli.captures.size()));
    }
    if (cli.captures.size() > static_cast<size_t>(tuning_limits::kColourMatricesMax)) {
        fail(kExitUsage, "at most " + std::to_string(tuning_limits::kColourMatricesMax) +
                             " captures (the AWB record's matrices), got " +
                             std::to_string(cli.captures.size()));
    }
    if (!cli.corners.empty() && cli.corners.size() != 8) {
        fail(kExitUsage, "--corners: expected 8 numbers (X,Y of A01, A06, D06, D01), got " +
                             std::to_string(cli.corners.size()));
    }
    // Temperatures are matched to captures by position, so the counts must agree exactly.
    if (!cli.temps.empty() && cli.temps.size() != cli.captures.size()) {
        fail(kExitUsage, "--temps: " + std::to_string(cli.temps.size()) + " temperatures for " +
                             std::to_string(cli.captures.size()) + " captures");
    }
    // "my.json" gives the prefix "my-report", and "my.tun" gives "my.tun-report". The size must
    // exceed 5, so a file named just ".json" keeps its name and gives ".json-report".
    if (cli.report.empty()) {
        cli.report = cli.out;
        if (cli.report.size() > 5 && cli.report.compare(cli.report.size() - 5, 5, ".json") == 0) {
            cli.report.resize(cli.report.size() - 5);
        }
        cli.report += "-report";
    }
}

// The gates with their default limits, for --help.
std::string gate_list()
{
    std::string s = "\nGates (a capture that fails one is refused; --gate NAME=LIMIT moves a limit):\n";
    for (const cal::GateSpec &g : cal::kGates) {
        char b[200];
        std::snprintf(b, sizeof b, "  %-12s %s, %s %g\n", g.name, g.what, g.atLeast ? "at least" : "at most",
                      g.limit);
        // Both forms put the text in the same column: two spaces, then the name padded to 13. The
        // padding is an unsigned difference, so a fixed gate's name must not be longer than 13
        // characters.
        s += g.adjustable ? std::string(b)
                          : "  " + std::string(g.name) + std::string(13 - std::strlen(g.name), ' ') + g.what +
                                " (fixed)\n";
    }
    return s;
}

// Returns only with options that have passed check(); help and errors end the process here.
void parse(int argc, char **argv, Cli &cli)
{
    CLI::App app(description() + gate_list(), "sc2335-calibrate");
    app.get_formatter()->column_width(34);
    // CLI11 copies these defaults into an option when it is added, so this must come before the
    // add_ calls.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    cal::options().set_help_flag(app);
    add_inputs(app, cli);
    add_outputs(app, cli);
    add_raw(app, cli);
    cal::options().check(app);
    try {
        app.parse(argc, argv);
        for (const CLI::Option *o : app.get_options()) {
            // TakeLast would quietly drop all but the last value, so a repeat is turned into an
            // error: "--out a --out b" counts 2 against an expected 1. The count is of values, so
            // --corners may have its eight, and the max with 1 lets a flag that expects no value
            // be given once.
            if (o->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll &&
                o->count() > static_cast<size_t>(std::max(1, o->get_expected_max()))) {
                throw CLI::ArgumentMismatch(o->get_name() + ": given more than once");
            }
        }
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        std::exit(support::finish_stdout("sc2335-calibrate", 0));
    } catch (const CLI::ParseError &e) {
        fail(kExitUsage, e.what());
    }
    check(cli);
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

// Builds the references in the chart's patch order, the order the samples are indexed in too: the
// gates use one index for both. Each holds the colour as Lab, for the CIEDE2000, and as linear
// sRGB, the target of the fit. A file that cannot be loaded ends the run.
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

// Each capture's colour temperature (a capture without one is a usage
// error), and the reference capture's.
void resolve_temps(const Cli &cli, cal::Setup &s)
{
    // Fills temps and tempFrom parallel to the captures, so all three share one index.
    for (size_t i = 0; i < cli.captures.size(); ++i) {
        int t = cli.temps.empty() ? temp_from_name(cli.captures[i]) : cli.temps[i];
        if (t == 0) {
            fail(kExitUsage,
                 cli.captures[i] + ": no colour temperature: name it <CT>k_<lux>l.dng or give --temps");
        }
        // Needed for temperatures from file names; those from --temps passed the same range while
        // parsing.
        if (t < kMinTemp || t > kMaxTemp) {
            fail(kExitUsage, cli.captures[i] + ": colour temperature " + std::to_string(t) + " K outside " +
                                 std::to_string(kMinTemp) + " to " + std::to_string(kMaxTemp) + " K");
        }
        // Temperatures must be distinct: channel_order compares neighbours by temperature, and
        // each capture becomes one matrix entry under its own.
        if (std::find(s.temps.begin(), s.temps.end(), t) != s.temps.end()) {
            fail(kExitUsage, cli.captures[i] + ": a second capture at " + std::to_string(t) + " K");
        }
        s.temps.push_back(t);
        s.tempFrom.push_back(cli.temps.empty() ? "file name" : "--temps");
    }
    for (const std::string &path : cli.checks) {
        // --temps does not cover these files, so their names must give the temperature. It may
        // equal a capture's, since only captures are tested for duplicates among themselves.
        int t = temp_from_name(path);
        if (t < kMinTemp || t > kMaxTemp) {
            fail(kExitUsage, "--check " + path + ": no colour temperature from " + std::to_string(kMinTemp) +
                                 " to " + std::to_string(kMaxTemp) + " K in its name <CT>k_<lux>l.dng");
        }
        s.checks.push_back(path);
        s.checkTemps.push_back(t);
    }
    s.referenceTemp = cli.referenceTemp;
    if (s.referenceTemp == 0) {
        // With captures at 2570, 3213, 5232 and 7783 K the distances from 5000 are 2430, 1787, 232
        // and 2783, so 5232 is chosen. On a tie, such as 4500 and 5500, min_element returns the
        // one given first.
        s.referenceTemp = *std::min_element(s.temps.begin(), s.temps.end(), [](int a, int b) {
            return std::abs(a - 5000) < std::abs(b - 5000);
        });
    } else if (std::find(s.temps.begin(), s.temps.end(), s.referenceTemp) == s.temps.end()) {
        fail(kExitUsage,
             "--reference-temp: " + std::to_string(s.referenceTemp) + " K is not a capture's temperature");
    }
}

// The outputs' folders first: a run that could not write its results stops before the work.
void check_writable(const Cli &cli)
{
    for (const std::string &out : {cli.out, cli.report}) {
        size_t slash = out.rfind('/');
        // "my.json" gives ".", "/my.json" gives "/" and "out/my.json" gives "out".
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
        // Files are made beside their targets and renamed, so the folder itself must allow writing
        // and searching.
        if (::access(dir.c_str(), W_OK | X_OK) != 0) {
            fail(kExitFailure, "cannot write " + out + ": " + dir + ": " + std::strerror(errno));
        }
    }
}

// Each flat field's colour temperature from its name (flat_<CT>k_<lux>l.dng);
// a single flat may have none and then serves every capture.
void resolve_flats(const Cli &cli, cal::Setup &s)
{
    s.flats = cli.flats;
    for (const std::string &path : cli.flats) {
        std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        // "flat_5232k_800l.dng" loses its first five characters and is then read like a capture's
        // name, giving 5232; the name without the prefix works as well.
        int t = temp_from_name(base.starts_with("flat_") ? base.substr(5) : base);
        if (t == 0 && cli.flats.size() > 1) {
            fail(kExitUsage, path + ": no colour temperature: name it flat_<CT>k_<lux>l.dng (only a single "
                                    "flat field may go without one)");
        }
        // The captures choose their flat field by nearest temperature, which two at the same
        // temperature would leave ambiguous.
        if (std::find(s.flatTemps.begin(), s.flatTemps.end(), t) != s.flatTemps.end()) {
            fail(kExitUsage, path + ": a second flat field at " + std::to_string(t) + " K");
        }
        s.flatTemps.push_back(t);
    }
}

// The files the run reads, each once.
std::vector<support::Role> inputs(const Cli &cli)
{
    // The first string of each pair is the label an error prints, so it should be what the user
    // typed or would recognise.
    std::vector<support::Role> ins = {{"--tuning", cli.tuning}, {"--reference", cli.reference}};
    for (const std::string &c : cli.captures) {
        ins.push_back({"capture", c});
    }
    for (const std::string &d : cli.darks) {
        ins.push_back({"--dark", d});
    }
    for (const std::string &f : cli.flats) {
        ins.push_back({"--flat", f});
    }
    return ins;
}

// No output is an input or another output (the report's files among them),
// and no file is read twice, as two captures or a capture and a dark frame.
void refuse_collisions(const Cli &cli)
{
    std::vector<support::Role> outs = {{"--out", cli.out}};
    for (const cal::ReportFile &f : cal::report_files()) {
        outs.push_back({"--report", cli.report + f.suffix});
    }
    // Added by hand because this picture is written when a chart is not found, apart from the
    // report's own files.
    outs.push_back({"--report", cli.report + "-search.pgm"});
    std::vector<support::Role> ins = inputs(cli);
    std::string error;
    if (!support::refuse_collisions(outs, {}, ins, error)) {
        fail(kExitUsage, error);
    }
    // Compares each pair once, by file_id instead of by spelling, so one file reached by two paths
    // is caught. The inner loop starts at i + 1 so that no entry meets itself.
    for (size_t i = 0; i < ins.size(); ++i) {
        for (size_t k = i + 1; k < ins.size(); ++k) {
            if (support::file_id(ins[i].path) == support::file_id(ins[k].path)) {
                fail(kExitUsage, ins[i].option + " " + ins[i].path + " and " + ins[k].option + " " +
                                     ins[k].path + ": the same file");
            }
        }
    }
}

// Turns the options into the stages' input. Temperatures, collisions and folders are checked
// before the tuning is read, so a wrong command line stops the run early.
void make_setup(const Cli &cli, cal::Setup &s)
{
    s.captures = cli.captures;
    resolve_temps(cli, s);
    refuse_collisions(cli);
    check_writable(cli);
    std::string error;
    if (!cal::read_tuning(cli.tuning, s.tuning, error)) {
        fail(kExitFailure, error);
    }
    // "identity" gives false, "tuning" gives true, and "auto" gives true only if the file has
    // matrices.
    s.beforeTuning = cli.before == "tuning" || (cli.before == "auto" && !s.tuning.matrices.empty());
    // Only an explicit "tuning" can get here, since "auto" has already given false for a file
    // without matrices.
    if (s.beforeTuning && s.tuning.matrices.empty()) {
        fail(kExitFailure, cli.tuning + ": --before tuning, but the file has no colour matrices");
    }
    s.darks = cli.darks;
    resolve_flats(cli, s);
    s.raw = cli.raw;
    s.layout = cli.layout;
    s.corners = cli.corners;
    s.limits = cli.limits;
    s.reportPrefix = cli.report;
}

// Fills what is known before any capture is processed. The references must be in place before the
// stages run, because the orientation gate scores each reading against run.report.refs.
cal::Report report_head(const Cli &cli)
{
    cal::Report rep;
    rep.tool = std::string("sc2335-calibrate ") + SC2335_CALIBRATE_VERSION;
    rep.reference = cli.reference;
    rep.refs = load_refs(cli.reference);
    rep.darkFrames = static_cast<int>(cli.darks.size());
    rep.tuningIn = cli.tuning;
    rep.tuningOut = cli.out;
    rep.tuningName = cli.name;
    return rep;
}

// The calibrated tuning and the report, all or none.
void write_outputs(const Cli &cli, const cal::Tuning &tuning, const cal::Report &rep)
{
    cal::AwbOut awb;
    awb.referenceTemp = rep.referenceTemp;
    awb.referenceGains = rep.referenceGains;
    awb.blackLevel = rep.blackLevel;
    // Takes the quantised matrix, the one whose error the report gives, and pairs it with its
    // capture's temperature.
    for (const cal::CaptureReport &c : rep.captures) {
        awb.matrices.push_back({c.temp, c.fit.quantised});
    }
    std::string description = cli.description;
    if (description.empty()) {
        // Relies on the tuning that was read holding its name as a string; get would throw on
        // another type.
        description = "Colour calibrated by sc2335-calibrate from " + std::to_string(rep.captures.size()) +
                      " chart captures, starting from the tuning " + tuning.doc["name"].get<std::string>() +
                      ".";
    }
    support::OutputSet outs;
    std::string tuned = cal::write_tuning(tuning, cli.name, description, awb);
    std::string error;
    // What is written keeps the rules it was read by.
    if (!cal::keeps_tuning_rules(nlohmann::ordered_json::parse(tuned, nullptr, false), cli.out, error)) {
        // Leaves before anything is added to the output set, so a result that breaks the rules
        // touches no file.
        fail(kExitFailure, "the calibrated tuning would break the tuning file's rules: " + error);
    }
    outs.add(cli.out, tuned);
    std::string written = "written: " + support::printable(cli.out);
    for (const cal::ReportFile &f : cal::report_files()) {
        outs.add(cli.report + f.suffix, f.write(rep));
        written += ", " + support::printable(cli.report + f.suffix);
    }
    // The set works in two steps: write() prepares the files, and place() below puts them under
    // their final names.
    if (!outs.write(error)) {
        fail(kExitFailure, error);
    }
    // Standard output is an output too: the files are put in place only
    // when it took its text.
    std::fputs(cal::report_text(rep).c_str(), stdout);
    std::printf("%s\n", written.c_str());
    // The || matters: place() is not called when standard output failed. Whichever of the two
    // fails leaves its reason in error.
    if (!support::stdout_complete(error) || !outs.place(error)) {
        fail(kExitFailure, error);
    }
}

} // namespace

// Each step relies on the one before: parse() gives checked options, make_setup() the stages'
// input, and the stages fill the report that write_outputs() turns into files. A capture refused
// by a gate ends the run before write_outputs().
int main(int argc, char **argv)
{
    support::install_cleanup();
    support::hold_standard_descriptors();
    // setvbuf must come before the first output to the stream. With full buffering, text shorter
    // than 64 KiB stays in memory until it is flushed.
    std::setvbuf(stdout, nullptr, _IOFBF, 65536);
    Cli cli;
    parse(argc, argv, cli);
    cal::Setup setup;
    make_setup(cli, setup);
    cal::Run run{setup, report_head(cli)};
    cal::Failure failure;
    if (!cal::run_stages(cal::calibration_stages(), run, failure)) {
        // The failing stage sets the exit status as well as the message, so a gate's refusal ends
        // with the status it chose.
        fail(failure.status, failure.message);
    }
    write_outputs(cli, setup.tuning, run.report);
    return support::finish_stdout("sc2335-calibrate", 0);
}
