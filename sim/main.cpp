// SPDX-License-Identifier: MIT
// sc2335-sim: the virtual camera around the SC2335 plug-in. Loads the
// plug-in as a camera application does and plays the platform around it.
//
// The command line is parsed once into one record (Cli), then one of the
// modes runs: the camera, --decode, --defaults or --version.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "capture/capture.h"
#include "capture/chart_cli.h"
#include "cli_table.h"
#include "cli_values.h"
#include "files.h"
#include "loader/plugin.h"
#include "output/collisions.h"
#include "output/escape.h"
#include "output/standard_streams.h"
#include "outputs.h"
#include "page_cmd.h"
#include "parsers.h"
#include "rows.h"
#include "run.h"
#include "text_format.h"
#include "vsensor/facts.h"

namespace {

using sim::number;
using sim::whole;

// fail() takes one of these two, and the help text below promises their meaning to scripts, so the
// values and that text have to change together.
constexpr int kExitFailure = 1; // the plug-in, the bus, a platform call, a file
constexpr int kExitUsage = 2;   // a bad option or value

// The help text is cut in two raw strings so that description() can put the scene list between
// them. Line breaks and indentation reach the terminal as written here.
const char *kDescriptionHead = R"(sc2335-sim: a virtual camera around the SC2335 sensor plug-in.

It loads the plug-in (libsc2335.so) as a camera application does, provides
the ISP platform's seven functions itself, and plays the platform's sequence:
bus and initial attributes, registration, sensor_global_init, WDR and image
mode, the ISP, AE and AWB defaults, sc2335_init, then --frames frames of an
auto-exposure loop, sc2335_exit and unregistration. At the end it reads the
registers written back over the bus (combined write-then-read transfers) and
prints the sensor's state decoded from them.

The sensor is a virtual one inside this program (--i2c virtual), or the
kernel's /dev/i2c-N (--i2c real: a board, or an emulated machine).

The AE loop is the simulator's own stand-in for the platform's AE library,
in integer arithmetic only: each frame it measures
  brightness = scene x integration lines x analogue gain x digital gain / 32768
(clipped to 255), aims 3/4 of the way to --target (holding within
target/40, at least 1, but never at 0 or 255; taking 0 for 1/2 and 255 for
340, so that a saturated frame brings a bounded step down and the next
frame stays above half the target), and asks the plug-in for integration time first (up to
the AE record's bound), then analogue gain, then digital gain, each snapped
through cmos_again_calc_table / cmos_dgain_calc_table. When even the whole
analogue gain at the standard frame is not enough it makes the frame longer
through cmos_slow_framerate_set, down to --min-fps, before any digital gain.
Before the first frame it asks for --fps (cmos_fps_set). Each frame it
fetches the register update list (cmos_get_sns_regs_info, changes only) and
writes the flagged entries over I2C after their delay in frames. The
exposure information the plug-in queries gives as its level the whole
sensor gain asked, 100 = 1x. With --pixel-detect the loop is held while
detection runs and in the frame that ends it.

)";

const char *kDescriptionTail = R"(Chart scene (--scene chart; host builds with the colour libraries): the
24-patch chart (A01 top left to D06 bottom right, row D neutral) placed by
--chart on a mid-grey surround, lit at --illuminant kelvin and --lux,
rendered each frame through the workbench's sensor model (RGGB, 12 bits,
black level 260, white level 4095; shot noise and read noise that grows
with the gains; --noise-free, --seed, --lens-shading) at the exposure the
AE loop set. The loop then measures the frame: the mean of all samples
above black, in 1/255 of the range, so --target 32 keeps the white patch
unclipped; the table's scene column shows the lux. --capture FILE.dng
writes the last frame as a DNG; --capture DIR writes it as DIR/CTk_LUXl.dng,
or with --capture-every K every K-th frame as CTk_LUXl_fNNNNNN.dng; --dark
takes the captures with the lens capped, at the same exposure, named
dark_CTk_LUXl... Each file is written aside and renamed.

Output: stage lines "[sim] ...", then a table row per --every frames:
frame, scene, measured brightness, integration time in lines and ms,
analogue and digital gain, frame length in lines and fps, the I2C register
writes of that frame; then a summary with the decoded state and a line per
file written saying where it went. The plug-in's own lines ("linear mode",
the start-up banner, "R5787 = ...") pass through. Frames per second of the
run go to standard error.

Files: --csv (the table, every frame), --plot (SVG), --trace (every I2C
transfer as an i2ctransfer shell script that replays the run on a board,
with a comment per frame giving its time, and ends with a read-back
printing "0xADDR 0xVALUE" lines; --trace-paced adds a sleep per frame for
its length, so that the replay keeps the camera's pace), --dump (the
registers written, one "0xADDR 0xVALUE" line each; in real mode the values
read back). Every output path is checked before the run. Files are written
aside and renamed, so they are complete or absent, also when the program
is interrupted; a symbolic link is written through to its target, and a
FIFO, a character device or /dev/stdout is written directly.
--decode FILE reads such a dump (or the read-back output of a trace run on
a board; at most 4 MiB, each register once) and prints the decoded state,
without running anything. --defaults prints every default the plug-in
hands over and the tuning its tables came from; --page FILE.html draws them
in one self-contained page, and --compare OTHER puts a second plug-in or a
saved --defaults --json output (at most 4 MiB) beside them, every
difference listed.

Numbers are decimal as written (a leading zero is still decimal); only
--set-reg takes hexadecimal, with its 0x. --wb-gains and --wb-calib take
exactly 3 and 2 values. --decode, --defaults, --page and --version are
modes of their own, one at a time; --csv, --plot, --trace, --trace-paced and
--dump belong to the camera run. Two outputs may not name one file, nor an
output an input (the plug-in included): compared as files, after links.
The plug-in is first loaded in a child process; only when that child
comes back is it loaded for the run.

Exit status: 0 done; 1 the plug-in cannot be loaded, is damaged or lacks a
symbol or a callback, the bus or a platform call failed, an output
(standard output included) cannot be written, or an input file is
unreadable or malformed (one line naming the file and line); 2 a bad
option or value, modes that do not go together, or outputs that collide.

Example:
  sc2335-sim --scene ramp --frames 300 --every 10 --plot run.svg --trace run.sh
  sc2335-sim --frames 108000 --every 0 --dump final.txt && sc2335-sim --decode final.txt
  sc2335-sim --scene chart --illuminant 3213 --lux 800 --target 32 --frames 60 --every 0 --capture caps/
)";

// --help's text: the scenes listed from their table.
std::string description()
{
    std::string s =
        std::string(kDescriptionHead) + "Scenes (--scene), brightness per frame in simulator units:\n";
    // A scene that takes an argument is listed as NAME:ARGUMENT; one whose argument is the empty
    // string is listed by its bare name.
    for (const sim::SceneRow &r : sim::scenes()) {
        std::string name = *r.argument != '\0' ? std::string(r.name) + ":" + r.argument : r.name;
        s += support::list_entry(name, r.what);
    }
    return s + "\n" + kDescriptionTail;
}

// Run is what remains when no mode option is given. The option callbacks set the others, each
// overwriting the one before, so check_modes() has to count the options themselves to notice two
// modes.
enum class Mode { Run, Decode, Defaults, Page, Version };

// One output: its option, what it holds, where it goes.
struct Output {
    // The word used in the closing "[sim] ... written to ..." line.
    const char *what;
    // Empty when the option was not given. The loops over the outputs test this before they open,
    // finish, report or place the file.
    std::string path{};
    sim::OutputFile file{};
};

// Everything the command line says, parsed once.
struct Cli {
    sim::Options run;
    Mode mode = Mode::Run;
    std::string decodePath;
    std::string pagePath, comparePath;
    bool compareAfter = false;
    bool json = false;
    Output trace{"trace"}, csv{"CSV"}, dump{"dump"}, plot{"plot"};
    // These point into this same object, so a copied Cli would still refer to the original's
    // files; pass it by reference. Their order is the order in which files are opened, finished
    // and reported. A new output has to be added here as well, or fail() would not drop it.
    Output *outputs[4] = {&trace, &csv, &dump, &plot};
    // Kept here and not as a local of page(), so that fail() can reach it.
    sim::OutputFile pageFile;
    sim::ChartOptions chart;
    sim::ChartCapture capture;
};

// The outputs open so far, dropped when the program fails.
Cli *g_cli = nullptr;

// Ends the program from any depth, so callers put no return after it and may rely on their
// condition holding below the call. The open outputs are dropped first, then standard output is
// flushed, so that earlier stage lines come before the error message.
[[noreturn]] void fail(int status, const std::string &msg)
{
    // Null until main() has set it; from then on even an error in the command line passes through
    // here, with outputs not yet opened.
    if (g_cli != nullptr) {
        for (Output *o : g_cli->outputs) {
            o->file.drop();
        }
        g_cli->pageFile.drop();
        g_cli->capture.drop();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "sc2335-sim: %s\n", support::printable(msg).c_str());
    std::exit(status);
}

// The plug-in beside this program, in the installed library folder (multiarch
// on Debian) or, in the build tree, one folder up. None there: the installed
// place, which the load error then names.
std::string default_plugin()
{
    char buf[PATH_MAX];
    // readlink() does not end its result with a null byte, so one byte of the buffer is kept back
    // for the one written below. If the link cannot be read, the search starts from the current
    // directory.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string dir = ".";
    if (n > 0) {
        buf[n] = '\0';
        dir.assign(buf);
        // Cuts off the program's own name: /usr/bin/sc2335-sim gives /usr/bin.
        dir = dir.substr(0, dir.rfind('/'));
    }
    const std::string installed = dir + "/../" SC2335_SIM_LIBDIR "/" SC2335_SIM_PLUGIN_NAME;
    // The first readable candidate wins: beside the program, then the installed folder, then one
    // folder up. A plug-in lying next to the program therefore takes precedence over an installed
    // one.
    for (const std::string &cand :
         {dir + "/" SC2335_SIM_PLUGIN_NAME, installed, dir + "/../" SC2335_SIM_PLUGIN_NAME}) {
        if (access(cand.c_str(), R_OK) == 0) {
            return cand;
        }
    }
    return installed;
}

// ---- Values -------------------------------------------------------------------

void set_scene(sim::Scene &scene, const std::string &s)
{
    // The exception type matters: parse() catches CLI11's parse errors and turns them into exit
    // status 2 with this text.
    if (!sim::Scene::parse(s, scene)) {
        throw CLI::ValidationError("--scene", "expected " + sim::scene_choices() + ", got \"" + s + "\"");
    }
}

// "FRAME[:LEN]", LEN 1 or more (default 4).
void set_detect(sim::Options &opt, const std::string &s)
{
    // "10:3" gives frame 10 and length 3, while "10" alone keeps the length of 4.
    unsigned long f = 0;
    unsigned long l = 4;
    char *end = nullptr;
    // strtoul() would also accept leading blanks and a sign, and would wrap "-1" round to a huge
    // number, so a digit is demanded first, here and again after the colon.
    bool ok = !s.empty() && s[0] >= '0' && s[0] <= '9';
    if (ok) {
        f = std::strtoul(s.c_str(), &end, 10);
        if (*end == ':') {
            ok = end[1] >= '0' && end[1] <= '9';
            l = std::strtoul(end + 1, &end, 10);
        }
    }
    // The order of the tests counts: end is still null when the text did not start with a digit,
    // and !ok then stops before it is read. A number too big for strtoul() comes back as the
    // largest unsigned long, which the upper bounds refuse too.
    if (!ok || *end != '\0' || l == 0 || f > 100000000 || l > 100000000) {
        throw CLI::ValidationError("--pixel-detect", "expected FRAME[:LEN], got \"" + s + "\"");
    }
    // The bound of 100000000 checked above fits in 32 bits, so neither cast loses anything.
    opt.detectFrame = static_cast<uint32_t>(f);
    opt.detectLen = static_cast<uint32_t>(l);
}

// "0xADDR=0xVALUE".
void add_set_reg(sim::Options &opt, const std::string &s)
{
    std::vector<std::pair<uint16_t, uint8_t>> r;
    sim::ParseError err;
    // The dump parser is borrowed for a single entry. As a dump may hold many lines, the text must
    // contain an equals sign and no line break or '#', and must yield exactly one register.
    if (s.find('=') == std::string::npos || s.find_first_of("\n\r#") != std::string::npos ||
        !sim::parse_reg_dump(s, "--set-reg", r, err) || r.size() != 1) {
        throw CLI::ValidationError("--set-reg", "expected 0xADDR=0xVALUE, got \"" + s + "\"");
    }
    // Two values for one register would leave the result depending on their order, so the second
    // is refused even when both are equal.
    for (const auto &seen : opt.setRegs) {
        if (seen.first == r[0].first) {
            char what[64];
            std::snprintf(what, sizeof what, "register 0x%04x seeded twice", r[0].first);
            throw CLI::ValidationError("--set-reg", what);
        }
    }
    opt.setRegs.push_back(r[0]);
}

// Exactly N values.
template <size_t N> std::array<uint16_t, N> to_array(const char *option, const std::vector<uint16_t> &v)
{
    // The check has to come before copy_n(), which reads N elements whatever the vector holds.
    if (v.size() != N) {
        throw CLI::ValidationError(option, "expected " + std::to_string(N) + " values, got " +
                                               std::to_string(v.size()));
    }
    std::array<uint16_t, N> a{};
    std::copy_n(v.begin(), N, a.begin());
    return a;
}

// ---- The command line -----------------------------------------------------------

void add_run_options(CLI::App &app, Cli &cli)
{
    // The callbacks below run later, inside app.parse(), when this function has returned.
    // Capturing o by reference still works because it refers to cli.run, which lives on in the
    // caller.
    sim::Options &o = cli.run;
    sim::options().add_option(app, "--plugin", o.plugin);
    // IsMember lets only the two words through, so anything other than "real" means the virtual
    // bus here.
    sim::options()
        .add_option_function<std::string>(app, "--i2c",
                                          [&o](const std::string &s) { o.realI2c = s == "real"; })
        ->check(CLI::IsMember({"virtual", "real"}))
        ->default_str("virtual");
    sim::options().add_option(app, "--bus", o.bus)->transform(whole(0, 255))->capture_default_str();
    sim::options().add_option(app, "--pipe", o.pipe)->transform(whole(0, 3))->capture_default_str();
    sim::options()
        .add_option(app, "--frames", o.frames)
        ->transform(whole(0, 100000000))
        ->capture_default_str();
    // default_str() only sets what the help shows; the callback does not run for it. The scene
    // used without the option is the one sim::Options starts with, so the two have to agree.
    sim::options()
        .add_option_function<std::string>(app, "--scene",
                                          [&o](const std::string &s) { set_scene(o.scene, s); })
        ->default_str(sim::scenes()[0].name);
    sim::options()
        .add_option(app, "--every", o.every)
        ->transform(whole(0, 0xffffffffu))
        ->capture_default_str();
    sim::options().add_option(app, "--target", o.target)->transform(whole(1, 254))->capture_default_str();
    sim::options().add_option(app, "--min-fps", o.minFps)->transform(number(2.5, 30))->capture_default_str();
    sim::options().add_option(app, "--width", o.width)->transform(whole(1, 65535))->capture_default_str();
    sim::options().add_option(app, "--height", o.height)->transform(whole(1, 65535))->capture_default_str();
    sim::options().add_option(app, "--fps", o.fps)->transform(number(1.5, 30))->capture_default_str();
    sim::options().add_option_function<std::string>(app, "--pixel-detect",
                                                    [&o](const std::string &s) { set_detect(o, s); });
    // TakeAll replaces the policy parse() sets for the other options and also exempts this one
    // from refuse_repeats(). The callback gets all values at once and adds them one by one, so
    // duplicates are found across the whole command line.
    sim::options()
        .add_option_function<std::vector<std::string>>(app, "--set-reg",
                                                       [&o](const std::vector<std::string> &v) {
                                                           for (const std::string &s : v) {
                                                               add_set_reg(o, s);
                                                           }
                                                       })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void add_attr_options(CLI::App &app, Cli &cli)
{
    sim::Options &o = cli.run;
    // Set through callbacks, which run only when the option is given; otherwise the fields keep
    // the state sim::Options gave them.
    sim::options()
        .add_option_function<uint32_t>(app, "--init-exposure", [&o](uint32_t v) { o.initExposure = v; })
        ->transform(whole(0, 0xffffffffu));
    sim::options()
        .add_option_function<uint32_t>(app, "--lines-per-500ms", [&o](uint32_t v) { o.linesPer500ms = v; })
        ->transform(whole(0, 0xffffffffu));
    // Commas let one word carry all three values, as in 256,300,280. to_array() checks the count
    // again and turns the vector into the fixed-size array the options hold.
    sim::options()
        .add_option_function<std::vector<uint16_t>>(
            app, "--wb-gains",
            [&o](const std::vector<uint16_t> &v) { o.wbGains = to_array<3>("--wb-gains", v); })
        ->delimiter(',')
        ->expected(3)
        ->transform(whole(0, 65535));
    sim::options()
        .add_option_function<std::vector<uint16_t>>(
            app, "--wb-calib",
            [&o](const std::vector<uint16_t> &v) { o.wbCalib = to_array<2>("--wb-calib", v); })
        ->delimiter(',')
        ->expected(2)
        ->transform(whole(0, 65535));
}

void add_output_options(CLI::App &app, Cli &cli)
{
    // Only the paths are recorded here. The files are opened in open_outputs(), after the
    // collision check and the plug-in trial, so a refused command line leaves nothing behind.
    sim::options().add_option(app, "--csv", cli.csv.path);
    sim::options().add_option(app, "--plot", cli.plot.path);
    sim::options().add_option(app, "--trace", cli.trace.path);
    sim::options().add_flag(app, "--trace-paced", cli.run.tracePaced);
    sim::options().add_option(app, "--dump", cli.dump.path);
}

void add_mode_options(CLI::App &app, Cli &cli)
{
    sim::options().add_option_function<std::string>(app, "--decode", [&cli](const std::string &s) {
        cli.decodePath = s;
        cli.mode = Mode::Decode;
    });
    // The option pointers are kept for needs(): --json is refused without --defaults, --compare
    // without --page, and --compare-after without --compare.
    auto *df = sim::options().add_flag(app, "--defaults", [&cli] { cli.mode = Mode::Defaults; });
    sim::options().add_flag(app, "--json", cli.json)->needs(df);
    auto *pg = sim::options().add_option_function<std::string>(app, "--page", [&cli](const std::string &s) {
        cli.pagePath = s;
        cli.mode = Mode::Page;
    });
    auto *cp = sim::options().add_option(app, "--compare", cli.comparePath)->needs(pg);
    sim::options().add_flag(app, "--compare-after", cli.compareAfter)->needs(cp);
    sim::options().add_flag(app, "--version", [&cli] { cli.mode = Mode::Version; });
}

// Every option but --set-reg at most once.
void refuse_repeats(const CLI::App &app)
{
    for (const CLI::Option *o : app.get_options()) {
        // The number of values one use of the option can bring. For --wb-gains that is 3, so a
        // second triple makes 6 and is refused. The lower limit of 1 covers flags, which take no
        // value but still count once.
        size_t each =
            static_cast<size_t>(std::max(1, o->get_type_size_max()) * std::max(1, o->get_expected_max()));
        if (o->get_multi_option_policy() != CLI::MultiOptionPolicy::TakeAll && o->count() > each) {
            throw CLI::ArgumentMismatch(o->get_name() + ": given more than once");
        }
    }
}

// One mode at a time, and no output that the mode never writes.
void check_modes(const CLI::App &app)
{
    static const char *const kModes[] = {"--decode", "--defaults", "--page", "--version"};
    static const char *const kRunOnly[] = {"--csv",         "--plot", "--trace",
                                           "--trace-paced", "--dump", "--capture"};
    const char *mode = nullptr;
    // app.count() throws for a name that was never registered, so these lists have to match the
    // names given to the add functions.
    for (const char *m : kModes) {
        if (app.count(m) == 0) {
            continue;
        }
        if (mode != nullptr) {
            throw CLI::ValidationError(std::string(mode) + " and " + m + " do not go together");
        }
        // Remembered so that a second mode can be named together with the first. It stays null for
        // the camera run, which lets all outputs through below.
        mode = m;
    }
    for (const char *o : kRunOnly) {
        if (mode != nullptr && app.count(o) != 0) {
            throw CLI::ValidationError(std::string(o) + ": not written with " + mode +
                                       " (the camera run's output)");
        }
    }
}

void parse(int argc, char **argv, Cli &cli)
{
    CLI::App app(description(), "sc2335-sim");
    app.get_formatter()->column_width(34);
    // Has to stand before the options are added, since each one copies these defaults when it is
    // created. TakeLast makes CLI11 accept a repeated option, which refuse_repeats() then turns
    // down.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    sim::options().set_help_flag(app);
    add_run_options(app, cli);
    add_attr_options(app, cli);
    add_output_options(app, cli);
    add_mode_options(app, cli);
    sim::add_chart_options(app, cli.chart);
    sim::options().check(app);
    try {
        // The option callbacks run in here and fill cli. The checks after it need the complete
        // command line, and they stay inside the try so that what they throw is reported in the
        // same way as a bad value.
        app.parse(argc, argv);
        refuse_repeats(app);
        check_modes(app);
        sim::check_chart_options(app, cli.chart, cli.run.scene.kind() == sim::SceneKind::Chart,
                                 cli.run.frames,
                                 {{"--csv", cli.csv.path},
                                  {"--plot", cli.plot.path},
                                  {"--trace", cli.trace.path},
                                  {"--dump", cli.dump.path}});
    } catch (const CLI::CallForHelp &) {
        // CallForHelp is itself a ParseError, so its handler has to come first; otherwise asking
        // for help would end as a usage error.
        std::fputs(app.help().c_str(), stdout);
        std::exit(support::finish_stdout("sc2335-sim", 0));
    } catch (const CLI::ParseError &e) {
        fail(kExitUsage, e.what());
    }
    // Done after parsing, so the file system is searched only when no plug-in was named.
    // Everything from here on can count on a path being set, though not on a file being there.
    if (cli.run.plugin.empty()) {
        cli.run.plugin = default_plugin();
    }
}

// ---- Files before the run --------------------------------------------------------

// Two outputs naming one file, or an output naming an input, refused
// before anything is written; the capture folder's files among the outputs.
void refuse_collisions(const Cli &cli)
{
    // Which paths count depends on the mode. Those of options not given are passed on as empty
    // strings, and --defaults and --decode have no outputs at all.
    std::vector<support::Role> outs, ins;
    std::vector<support::FolderRole> folders;
    if (cli.mode == Mode::Run) {
        outs = {{"--trace", cli.trace.path},
                {"--csv", cli.csv.path},
                {"--dump", cli.dump.path},
                {"--write-chart", cli.chart.writeChart},
                {"--plot", cli.plot.path}};
        // A capture folder can receive many files, so in place of a list it gets a function that
        // tells whether a run of this many frames would write a given name. It refers to
        // cli.chart, which outlives the check.
        if (cli.chart.captureFolder) {
            const sim::ChartOptions &chart = cli.chart;
            uint32_t frames = cli.run.frames;
            folders.push_back({"--capture", chart.capture, [&chart, frames](const std::string &name) {
                                   return sim::capture_writes(chart, frames, name);
                               }});
        } else {
            outs.push_back({"--capture", cli.chart.capture});
        }
    } else if (cli.mode == Mode::Page) {
        outs = {{"--page", cli.pagePath}};
    }
    if (cli.mode == Mode::Decode) {
        ins = {{"--decode", cli.decodePath}};
    } else if (cli.mode != Mode::Version) {
        ins = {{"--plugin", cli.run.plugin},
               {"--compare", cli.comparePath},
               {"--reference", cli.chart.reference}};
        // Only a scene read from a file adds an input; the other kinds have no path to protect.
        if (cli.run.scene.kind() == sim::SceneKind::File) {
            ins.push_back({"--scene", cli.run.scene.file});
        }
    }
    std::string error;
    if (!support::refuse_collisions(outs, folders, ins, error)) {
        fail(kExitUsage, error);
    }
}

// A plug-in loaded in a child first, and tried there for a few frames (or
// its defaults): a file that brings the loader down, or code that crashes
// when called, takes the child with it, not the run.
void probe_plugins(const Cli &cli)
{
    if (cli.mode == Mode::Version || cli.mode == Mode::Decode) {
        return;
    }
    // Makes one trial per plug-in. The inner function copies the path, because the parameter it
    // came from is gone by the time the trial runs, while cli is still alive and is only referred
    // to.
    auto trial = [&cli](const std::string &plugin) {
        return [&cli, plugin] {
            // Works on a copy, so the real run keeps its settings. The trial has no trace, stays
            // on the virtual bus even with --i2c real, and plays at most 3 frames: --frames 300
            // becomes 3, and --frames 0 stays 0.
            sim::Options o = cli.run;
            o.plugin = plugin;
            o.out = nullptr;
            o.trace = nullptr;
            o.realI2c = false;
            o.keepFrames = false;
            o.frames = std::min<uint32_t>(o.frames, 3);
            std::string e;
            sim::Result r;
            // The result and the error text are dropped on purpose. The trial shows whether the
            // plug-in's code survives being called; an ordinary failure is reported by the real
            // run.
            if (cli.mode == Mode::Run) {
                sim::run(o, r, e);
            } else {
                sim::with_defaults(
                    o, [](const sim::DefaultRecords &) {}, e);
            }
        };
    };
    std::vector<std::string> plugins = {cli.run.plugin};
    // A --compare path ending in .json names saved output and is not loaded. Any other is a second
    // plug-in and gets the same trial as the first.
    if (cli.mode == Mode::Page && !cli.comparePath.empty() && !cli.comparePath.ends_with(".json")) {
        plugins.push_back(cli.comparePath);
    }
    for (const std::string &p : plugins) {
        std::string error;
        // The file check reads the ELF structure without loading anything, so it goes first; the
        // child is started only for a file that passes.
        if (!sim::check_plugin_file(p, error) || !support::probe_plugin(p, error, trial(p))) {
            fail(kExitFailure, error);
        }
    }
}

// ---- The modes ------------------------------------------------------------------

int show_version(const Cli &cli)
{
    // The plug-in is not loaded for this: its version is taken from the file name, and
    // probe_plugins() skips this mode.
    std::printf("sc2335-sim %s\nplug-in %s: libsc2335 %s\n", SC2335_VERSION_STRING, cli.run.plugin.c_str(),
                sim::plugin_version(cli.run.plugin).c_str());
    return 0;
}

int decode(const Cli &cli)
{
    std::string text, error;
    if (!sim::read_input(cli.decodePath, sim::kMaxDumpBytes, text, error)) {
        fail(kExitFailure, error);
    }
    std::vector<std::pair<uint16_t, uint8_t>> regs;
    sim::ParseError err;
    if (!sim::parse_reg_dump(text, cli.decodePath, regs, err)) {
        fail(kExitFailure, sim::to_string(err));
    }
    // Text without a single register can still parse without error, and decoding it would describe
    // a state nobody read from a sensor.
    if (regs.empty()) {
        fail(kExitFailure, cli.decodePath + ": no registers");
    }
    std::printf("sensor state decoded from %s (%zu registers):\n", cli.decodePath.c_str(), regs.size());
    std::fputs(vsensor::describe(vsensor::decode(regs)).c_str(), stdout);
    return 0;
}

void load_scene(sim::Scene &scene)
{
    // The other kinds need no values from a file, so callers may call this for any scene. For a
    // file it fills scene.values and has to run before the scene is used.
    if (scene.kind() != sim::SceneKind::File) {
        return;
    }
    std::string text, error;
    if (!sim::read_input(scene.file, sim::kMaxSceneBytes, text, error)) {
        fail(kExitFailure, error);
    }
    sim::ParseError err;
    if (!sim::parse_scene_csv(text, scene.file, scene.values, err)) {
        fail(kExitFailure, sim::to_string(err));
    }
}

int page(Cli &cli)
{
    load_scene(cli.run.scene);
    std::string error;
    sim::OutputFile &file = cli.pageFile;
    if (!sim::write_page(cli.run, {cli.pagePath, cli.comparePath, cli.compareAfter}, file, error)) {
        fail(kExitFailure, error);
    }
    std::printf("[sim] page written to %s\n", support::printable(file.where()).c_str());
    // The line naming the page is printed first and standard output checked next; only then is the
    // page put in place. A failure at either step goes through fail(), which drops the page.
    if (!support::stdout_complete(error) || !support::place_all({&file}, error)) {
        fail(kExitFailure, error);
    }
    return 0;
}

int defaults(Cli &cli)
{
    load_scene(cli.run.scene);
    std::string error;
    bool json = cli.json;
    // with_defaults() hands the records to the function given, so the printing happens inside it.
    // The same call with an empty function is what probe_plugins() tries out.
    bool ok = sim::with_defaults(
        cli.run,
        [json](const sim::DefaultRecords &d) {
            if (json) {
                sim::write_defaults_json(d, std::cout);
            } else {
                sim::write_defaults_text(d, std::cout);
            }
            // The other modes write through stdio, and main() finishes that stream, so nothing may
            // be left behind in std::cout.
            std::cout.flush();
        },
        error);
    if (!ok) {
        fail(kExitFailure, error);
    }
    return 0;
}

void write_trace_head(std::ostream &t, const sim::Options &opt)
{
    // The scene name passes through shell_comment() because it lands in a script that will be
    // executed, where a line break inside it would end the comment and start a command. std::dec
    // undoes std::hex, as the run goes on writing to this stream.
    t << "#!/bin/sh\n"
         "# sc2335-sim register trace: every I2C transfer of a run, as i2c-tools commands.\n"
      << "# Scene " << support::shell_comment(opt.scene.name()) << ", " << opt.frames << " frames, pipe "
      << opt.pipe << ", bus " << opt.bus << ", sensor at 0x" << std::hex << vsensor::kDeviceAddr << std::dec
      << (opt.tracePaced ? ", paced: a sleep per frame" : "") << ".\n"
      << "# Replay on a board and decode what its sensor then holds:\n"
         "#   sh trace.sh > readback.txt && sc2335-sim --decode readback.txt\n"
         "# Register reads of the run go out as write-then-read transfers (output dropped);\n"
         "# the read-back at the end prints one \"0xADDR 0xVALUE\" line per register written.\n";
    // Seeded registers are only noted. They were set before the first transfer, so a replay on a
    // board starts without them.
    for (const auto &r : opt.setRegs) {
        char b[64];
        std::snprintf(b, sizeof b, "# seeded before the run (not replayed): 0x%04x=0x%02x\n", r.first,
                      r.second);
        t << b;
    }
    // Makes the replay stop at the first transfer that fails instead of carrying on with a
    // half-configured sensor.
    t << "set -e\n";
}

// Every output opened before the run (a path that cannot be written fails
// at once, with nothing written), and the trace and CSV streamed into.
void open_outputs(Cli &cli, std::unique_ptr<sim::RunPlot> &plot)
{
    std::string error;
    // The loop opens them all before anything is streamed. If the third cannot be opened, fail()
    // drops the two already open.
    for (Output *o : cli.outputs) {
        if (!o->path.empty() && !o->file.open(o->path, error)) {
            fail(kExitFailure, error);
        }
    }
    sim::Options &opt = cli.run;
    // The head goes in before the run gets the stream, because the run appends its transfers to
    // it. The pointer stays good since the stream belongs to cli.
    if (!cli.trace.path.empty()) {
        write_trace_head(cli.trace.file.stream(), opt);
        opt.trace = &cli.trace.file.stream();
    }
    if (!cli.csv.path.empty()) {
        cli.csv.file.stream() << sim::csv_header();
        opt.csv = &cli.csv.file.stream();
    }
    if (!cli.plot.path.empty()) {
        // The callback holds a bare pointer to the plot while the caller owns it, so the caller
        // has to keep the plot alive until the run has delivered its last frame.
        plot = std::make_unique<sim::RunPlot>(opt, opt.frames);
        opt.each = [p = plot.get()](const sim::Frame &f) { p->add(f); };
    }
}

// The dump and the plot written, every output put in place and named.
void close_outputs(Cli &cli, const sim::Result &res, const sim::RunPlot *plot)
{
    // The dump and the plot can be written only now, as they need the registers read back at the
    // end and the points of all frames. The trace and the CSV grew during the run.
    if (!cli.dump.path.empty()) {
        cli.dump.file.stream() << sim::dump_text(res.dump);
    }
    if (plot != nullptr) {
        cli.plot.file.stream() << sim::render_svg(plot->spec());
    }
    // Every output complete, standard output included, before any is put in
    // place.
    std::string error;
    for (Output *o : cli.outputs) {
        if (!o->path.empty() && !o->file.finish(error)) {
            fail(kExitFailure, error);
        }
    }
    // The lines naming them first: they are standard output's last.
    for (Output *o : cli.outputs) {
        if (!o->path.empty()) {
            std::printf("[sim] %s written to %s\n", o->what, support::printable(o->file.where()).c_str());
        }
    }
    cli.capture.report(stdout);
    if (!support::stdout_complete(error)) {
        fail(kExitFailure, error);
    }
    // Captures and ordinary outputs are put in place by one call, after every check that can still
    // fail. Placing them one at a time further up could leave some files of a failed run behind.
    std::vector<support::OutputFile *> files;
    for (Output *o : cli.outputs) {
        if (!o->path.empty()) {
            files.push_back(&o->file);
        }
    }
    for (support::OutputFile *capture : cli.capture.unplaced()) {
        files.push_back(capture);
    }
    if (!support::place_all(files, error)) {
        fail(kExitFailure, error);
    }
}

int run_camera(Cli &cli)
{
    sim::Options &opt = cli.run;
    // Read before the outputs are opened, so a missing or malformed scene file ends the program
    // before any of them is touched.
    load_scene(opt.scene);
    std::unique_ptr<sim::RunPlot> plot;
    open_outputs(cli, plot);
    std::string error;
    if (!cli.capture.start(cli.chart, opt, error)) {
        fail(kExitFailure, error);
    }
    // The CSV goes out through its stream and the plot through opt.each, so nothing here needs the
    // frames afterwards, and a run may be as long as 100000000 of them.
    opt.keepFrames = false;
    auto t0 = std::chrono::steady_clock::now();
    sim::Result res;
    // Captures are finished only after a run that succeeded. Both fall within the measured time,
    // while loading the scene and printing the summary do not.
    if (!sim::run(opt, res, error) || !cli.capture.finish(error)) {
        fail(kExitFailure, error);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Printed ahead of close_outputs(), so that the lines naming the files follow the decoded
    // state.
    std::fputs(sim::summary(opt, res).c_str(), stdout);
    close_outputs(cli, res, plot.get());
    std::fflush(stdout);
    // The rate goes to standard error because it differs from run to run, which keeps standard
    // output comparable. A time of zero gives a rate of 0 instead of a division by zero.
    std::fprintf(stderr, "sc2335-sim: %u frames in %.3f s, %.0f frames per second (plug-in %s)\n",
                 res.frameCount, secs, secs > 0 ? static_cast<double>(res.frameCount) / secs : 0.0,
                 opt.plugin.c_str());
    return 0;
}

int run_mode(Cli &cli)
{
    // There is no default case, so a compiler can warn when a new mode is not handled. Run leaves
    // the switch and reaches the call below it.
    switch (cli.mode) {
    case Mode::Version: return show_version(cli);
    case Mode::Decode: return decode(cli);
    case Mode::Defaults: return defaults(cli);
    case Mode::Page: return page(cli);
    case Mode::Run: break;
    }
    return run_camera(cli);
}

} // namespace

int main(int argc, char **argv)
{
    // Both calls come before anything opens a file. A file opened while descriptor 1 or 2 is
    // closed would take that number and receive the program's own messages.
    support::install_cleanup();
    support::hold_standard_descriptors();
    // Line by line onto a terminal; onto a pipe or a file, in blocks, flushed
    // at each stage line (the plug-in's own lines share the stream).
    if (isatty(STDOUT_FILENO) != 0) {
        // Buffering has to be chosen before the first output on the stream, so this stands ahead
        // of parse(), which may print the help.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, 65536);
    }
    // Static because fail() leaves through std::exit() from deep inside the calls, and g_cli has
    // to stay valid for as long as anything can still fail.
    static Cli cli;
    g_cli = &cli;
    // The order matters: the collision check needs the final paths, the default plug-in included,
    // and both it and the trial have to pass before run_mode() opens an output.
    parse(argc, argv, cli);
    refuse_collisions(cli);
    probe_plugins(cli);
    // The modes return 0 or leave through fail(), so a status arriving here means success as far
    // as the mode could tell; finish_stdout() has the last word.
    return support::finish_stdout("sc2335-sim", run_mode(cli));
}
