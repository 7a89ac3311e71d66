// SPDX-License-Identifier: MIT
// sc2335-sim: the virtual camera around the SC2335 plug-in. Loads the
// plug-in as a camera application does and plays the platform around it.
#include <limits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "outputs.h"
#include "page_cmd.h"
#include "parsers.h"
#include "run.h"

namespace {

constexpr int kExitFailure = 1; // the plug-in, the bus or an input file
constexpr int kExitUsage = 2;   // a bad option or value

const char *kDescription = R"(sc2335-sim: a virtual camera around the SC2335 sensor plug-in.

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
target/16; taking 0 for 1/2, 255 for 8 times too bright), and asks the
plug-in for integration time first (up to the AE record's bound), then
analogue gain, then digital gain, each snapped through
cmos_again_calc_table / cmos_dgain_calc_table. When even the whole analogue
gain at the standard frame is not enough it makes the frame longer through
cmos_slow_framerate_set, down to --min-fps, before any digital gain. Each
frame it fetches the register update list (cmos_get_sns_regs_info, changes
only) and writes the flagged entries over I2C after their delay in frames.
The exposure information the plug-in queries gives as its level the whole
sensor gain asked, 100 = 1x. With --pixel-detect the loop is held while
detection runs and in the frame that ends it.

Scenes (--scene), brightness per frame in simulator units:
  ramp      2^20 down 16 octaves to 16 over the first half, back up over the second
  step      65536, then 256 for the middle third, then 65536
  dark      32 throughout (needs a longer frame)
  file:CSV  one value per line, "BRIGHTNESS" or "FRAME,BRIGHTNESS" (frames
            0, 1, 2, ...), optional header "brightness" or "frame,brightness",
            '#' comments; integers 0 to 16777216; the last value is held

Output: stage lines "[sim] ...", then a table row per --every frames:
frame, scene, measured brightness, integration time in lines and ms,
analogue and digital gain, frame length in lines and fps, the I2C register
writes of that frame; then a summary with the decoded state. The plug-in's
own lines ("linear mode", the start-up banner, "R5787 = ...") pass through.
Frames per second of the run go to standard error.

Files: --csv (the table), --plot (SVG), --trace (every I2C transfer as an
i2ctransfer shell script that replays the run on a board and ends with a
read-back printing "0xADDR 0xVALUE" lines), --dump (the registers written,
one "0xADDR 0xVALUE" line each; in real mode the values read back). Files
are written aside and renamed, so they are complete or absent.
--decode FILE reads such a dump (or the read-back output of a trace run on
a board) and prints the decoded state, without running anything.

Exit status: 0 done; 1 the plug-in cannot be loaded or lacks a symbol, the
bus or a platform call failed, or an input file is unreadable or malformed
(one line naming the file and line); 2 a bad option or value.

Example:
  sc2335-sim --scene ramp --frames 300 --every 10 --plot run.svg --trace run.sh
  sc2335-sim --frames 108000 --every 0 --dump final.txt && sc2335-sim --decode final.txt
)";

std::string one_line(std::string s)
{
    for (char &c : s) {
        if (c == '\n') {
            c = ' ';
        }
    }
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// The output files being written, dropped when the run fails.
std::vector<sim::AsideFile *> g_aside;

[[noreturn]] void fail(int status, const std::string &msg)
{
    for (sim::AsideFile *f : g_aside) {
        f->drop();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "sc2335-sim: %s\n", one_line(msg).c_str());
    std::exit(status);
}

bool read_file(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    text = ss.str();
    return true;
}

// The plug-in built or installed beside this program.
std::string default_plugin()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        std::string dir(buf);
        dir = dir.substr(0, dir.rfind('/'));
        for (const std::string &cand :
             {dir + "/" SC2335_SIM_PLUGIN_NAME, dir + "/../" SC2335_SIM_LIBDIR "/" SC2335_SIM_PLUGIN_NAME}) {
            if (access(cand.c_str(), R_OK) == 0) {
                return cand;
            }
        }
    }
    return SC2335_SIM_BUILD_PLUGIN;
}

// "ADDR=VALUE", hexadecimal with 0x.
std::string check_set_reg(const std::string &s)
{
    std::vector<std::pair<uint16_t, uint8_t>> r;
    sim::ParseError err;
    if (s.find('=') == std::string::npos || s.find('\n') != std::string::npos ||
        !sim::parse_reg_dump(s, "--set-reg", r, err) || r.size() != 1) {
        return "expected 0xADDR=0xVALUE, got \"" + s + "\"";
    }
    return "";
}

std::string check_scene(const std::string &s)
{
    if (s == "ramp" || s == "step" || s == "dark" || (s.rfind("file:", 0) == 0 && s.size() > 5)) {
        return "";
    }
    return "expected ramp, step, dark or file:CSV, got \"" + s + "\"";
}

bool parse_detect(const std::string &s, uint32_t &frame, uint32_t &len)
{
    unsigned long f = 0;
    unsigned long l = 4;
    char *end = nullptr;
    if (s.empty() || s[0] < '0' || s[0] > '9') {
        return false;
    }
    f = std::strtoul(s.c_str(), &end, 10);
    if (*end == ':') {
        const char *p = end + 1;
        if (*p < '0' || *p > '9') {
            return false;
        }
        l = std::strtoul(p, &end, 10);
        if (l == 0) {
            return false;
        }
    }
    if (*end != '\0' || f > 100000000 || l > 100000000) {
        return false;
    }
    frame = static_cast<uint32_t>(f);
    len = static_cast<uint32_t>(l);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    sim::Options opt;
    std::string i2c = "virtual";
    std::string scene = "ramp";
    std::string detect;
    std::vector<std::string> setRegs;
    std::vector<uint16_t> wbGains;
    std::vector<uint16_t> wbCalib;
    uint32_t initExposure = 0;
    uint32_t linesPer500ms = 0;
    std::string csvPath, plotPath, tracePath, dumpPath, decodePath, pagePath, comparePath;
    bool defaults = false;
    bool json = false;

    CLI::App app(kDescription, "sc2335-sim");
    app.get_formatter()->column_width(34);
    app.add_option("--plugin", opt.plugin,
                   "the plug-in to load (default: the one built or installed beside this program)")
        ->type_name("FILE");
    app.add_option("--i2c", i2c, "virtual: the sensor inside this program; real: the kernel's /dev/i2c-N")
        ->check(CLI::IsMember({"virtual", "real"}))
        ->capture_default_str();
    app.add_option("--bus", opt.bus, "I2C bus N of /dev/i2c-N")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    app.add_option("--pipe", opt.pipe, "pipe, 0 to 3")->check(CLI::Range(0, 3))->capture_default_str();
    app.add_option("--frames", opt.frames, "frames of the AE loop")
        ->check(CLI::Range(0, 100000000))
        ->capture_default_str();
    app.add_option("--scene", scene, "ramp, step, dark or file:CSV (brightness per frame)")
        ->check(check_scene)
        ->capture_default_str();
    app.add_option("--every", opt.every, "print every K-th frame; 0: no table")->capture_default_str();
    app.add_option("--target", opt.target, "brightness the AE loop aims at, 1 to 254")
        ->check(CLI::Range(1, 254))
        ->capture_default_str();
    app.add_option("--min-fps", opt.minFps, "slowest frame rate the AE loop may drop to (2.5 to 30)")
        ->check(CLI::Range(2.5f, 30.0f))
        ->capture_default_str();
    auto *ie =
        app.add_option("--init-exposure", initExposure, "initial attribute: exposure for the AE defaults");
    auto *lp = app.add_option("--lines-per-500ms", linesPer500ms, "initial attribute: AE lines in 500 ms");
    auto *wg = app.add_option("--wb-gains", wbGains, "initial attribute: white-balance gains R,G,B")
                   ->delimiter(',')
                   ->expected(3);
    auto *wc = app.add_option("--wb-calib", wbCalib, "initial attribute: calibration gains G1,G2")
                   ->delimiter(',')
                   ->expected(2);
    app.add_option("--width", opt.width, "image mode width")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    app.add_option("--height", opt.height, "image mode height")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
    app.add_option("--fps", opt.fps, "image mode and AE frame rate, 1.5 to 30")
        ->check(CLI::Range(1.5f, 30.0f))
        ->capture_default_str();
    app.add_option("--pixel-detect", detect,
                   "defect-pixel detection from frame FRAME for LEN frames (default 4)")
        ->type_name("FRAME[:LEN]")
        ->check([](const std::string &s) {
            uint32_t f, l;
            return parse_detect(s, f, l) ? std::string() : "expected FRAME[:LEN], got \"" + s + "\"";
        });
    app.add_option("--set-reg", setRegs,
                   "seed a register before the run (repeatable), e.g. 0x3040=0x40: the virtual sensor's "
                   "register file, or written over the bus with --i2c real")
        ->type_name("ADDR=VALUE")
        ->check(check_set_reg);
    app.add_option("--csv", csvPath, "write the per-frame table as CSV")->type_name("FILE");
    app.add_option("--plot", plotPath, "write an SVG plot of the run")->type_name("FILE");
    app.add_option("--trace", tracePath, "write every I2C transfer as an i2ctransfer shell script")
        ->type_name("FILE");
    app.add_option("--dump", dumpPath, "write the registers written, one \"0xADDR 0xVALUE\" line each")
        ->type_name("FILE");
    app.add_option("--decode", decodePath, "decode a dump or a board's read-back and exit")
        ->type_name("FILE");
    auto *df = app.add_flag("--defaults", defaults, "print the ISP, AE and AWB defaults and the black level");
    app.add_flag("--json", json, "with --defaults: as JSON")->needs(df);
    auto *pg = app.add_option("--page", pagePath, "write every default as one self-contained HTML page")
                   ->type_name("FILE.html");
    app.add_option("--compare", comparePath, "with --page: beside OTHER.so or a --defaults --json file")
        ->type_name("OTHER")
        ->needs(pg);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError &e) {
        fail(kExitUsage, e.what());
    }

    // Decoding needs nothing else.
    if (!decodePath.empty()) {
        std::string text;
        if (!read_file(decodePath, text)) {
            fail(kExitFailure, decodePath + ": cannot read: " + std::strerror(errno));
        }
        std::vector<std::pair<uint16_t, uint8_t>> regs;
        sim::ParseError err;
        if (!sim::parse_reg_dump(text, decodePath, regs, err)) {
            fail(kExitFailure, sim::to_string(err));
        }
        if (regs.empty()) {
            fail(kExitFailure, decodePath + ": no registers");
        }
        std::printf("sensor state decoded from %s (%zu registers):\n", decodePath.c_str(), regs.size());
        std::fputs(vsensor::describe(vsensor::decode(regs)).c_str(), stdout);
        return 0;
    }

    opt.realI2c = i2c == "real";
    if (opt.plugin.empty()) {
        opt.plugin = default_plugin();
    }
    if (*ie) {
        opt.initExposure = initExposure;
    }
    if (*lp) {
        opt.linesPer500ms = linesPer500ms;
    }
    if (*wg) {
        opt.wbGains = std::array<uint16_t, 3>{wbGains[0], wbGains[1], wbGains[2]};
    }
    if (*wc) {
        opt.wbCalib = std::array<uint16_t, 2>{wbCalib[0], wbCalib[1]};
    }
    if (!detect.empty()) {
        uint32_t f = 0;
        uint32_t l = 0;
        parse_detect(detect, f, l);
        opt.detectFrame = f;
        opt.detectLen = l;
    }
    for (const std::string &s : setRegs) {
        std::vector<std::pair<uint16_t, uint8_t>> r;
        sim::ParseError err;
        sim::parse_reg_dump(s, "--set-reg", r, err);
        opt.setRegs.push_back(r.at(0));
    }
    if (scene == "ramp") {
        opt.scene.kind = sim::SceneKind::Ramp;
    } else if (scene == "step") {
        opt.scene.kind = sim::SceneKind::Step;
    } else if (scene == "dark") {
        opt.scene.kind = sim::SceneKind::Dark;
    } else {
        opt.scene.kind = sim::SceneKind::File;
        opt.scene.file = scene.substr(5);
        std::string text;
        if (!read_file(opt.scene.file, text)) {
            fail(kExitFailure, opt.scene.file + ": cannot read: " + std::strerror(errno));
        }
        sim::ParseError err;
        if (!sim::parse_scene_csv(text, opt.scene.file, opt.scene.values, err)) {
            fail(kExitFailure, sim::to_string(err));
        }
    }

    std::string error;
    if (!pagePath.empty()) {
        if (!sim::write_page(opt, pagePath, comparePath, error)) {
            fail(kExitFailure, error);
        }
        return 0;
    }
    if (defaults) {
        bool ok = sim::with_defaults(
            opt,
            [json](const sim::DefaultRecords &d) {
                if (json) {
                    sim::write_defaults_json(d, std::cout);
                } else {
                    sim::write_defaults_text(d, std::cout);
                }
                std::cout.flush();
            },
            error);
        if (!ok) {
            fail(kExitFailure, error);
        }
        return 0;
    }

    // Every output file is opened (aside) before the run, so that a path
    // that cannot be written fails at once.
    sim::AsideFile trace, csv, dump, plot;
    for (auto &f : {std::make_pair(&trace, &tracePath), std::make_pair(&csv, &csvPath),
                    std::make_pair(&dump, &dumpPath), std::make_pair(&plot, &plotPath)}) {
        if (!f.second->empty()) {
            g_aside.push_back(f.first);
            if (!f.first->open(*f.second, error)) {
                fail(kExitFailure, error);
            }
        }
    }
    if (!tracePath.empty()) {
        std::ostream &t = trace.stream();
        t << "#!/bin/sh\n"
             "# sc2335-sim register trace: every I2C transfer of a run, as i2c-tools commands.\n"
          << "# Scene " << opt.scene.name() << ", " << opt.frames << " frames, pipe " << opt.pipe << ", bus "
          << opt.bus << ", sensor at 0x30.\n"
          << "# Replay on a board and decode what its sensor then holds:\n"
             "#   sh trace.sh > readback.txt && sc2335-sim --decode readback.txt\n"
             "# Register reads of the run go out as write-then-read transfers (output dropped);\n"
             "# the read-back at the end prints one \"0xADDR 0xVALUE\" line per register written.\n";
        for (const auto &r : opt.setRegs) {
            char b[64];
            std::snprintf(b, sizeof b, "# seeded before the run (not replayed): 0x%04x=0x%02x\n", r.first,
                          r.second);
            t << b;
        }
        t << "set -e\n";
        opt.trace = &t;
    }

    opt.keepFrames = !csvPath.empty() || !plotPath.empty();
    auto t0 = std::chrono::steady_clock::now();
    sim::Result res;
    if (!sim::run(opt, res, error)) {
        fail(kExitFailure, error);
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fputs(sim::summary(opt, res).c_str(), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "sc2335-sim: %u frames in %.3f s, %.0f frames per second (plug-in %s)\n",
                 res.frameCount, secs, secs > 0 ? static_cast<double>(res.frameCount) / secs : 0.0,
                 opt.plugin.c_str());

    if (!csvPath.empty()) {
        csv.stream() << sim::csv(res);
    }
    if (!dumpPath.empty()) {
        dump.stream() << sim::dump_text(res.dump);
    }
    if (!plotPath.empty()) {
        plot.stream() << sim::render_svg(sim::plot_spec(opt, res));
    }
    for (sim::AsideFile *f : g_aside) {
        if (!f->commit(error)) {
            fail(kExitFailure, error);
        }
    }
    return 0;
}
