// SPDX-License-Identifier: MIT
// The virtual camera's runs, checked against the sensor's decoded state:
// what the AE loop asked reaches the sensor after its delay, the trace and
// the dump tell the same story, and the same options give the same run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "ae.h"
#include "outputs.h"
#include "parsers.h"
#include "rows.h"
#include "run.h"
#include "text_out.h"
#include "trace.h"
#include "vsensor/model.h"

namespace {

// The whole run's CSV and plot at once, against which the streamed ones are
// checked.
std::string whole_csv(const sim::Result &res)
{
    std::string s = sim::csv_header();
    for (const sim::Frame &f : res.frames) {
        s += sim::csv_row(f);
    }
    return s;
}

sim::PlotSpec plot_spec(const sim::Options &opt, const sim::Result &res)
{
    sim::RunPlot plot(opt, res.frames.size());
    for (const sim::Frame &f : res.frames) {
        plot.add(f);
    }
    return plot.spec();
}

sim::Options options(const char *scene, uint32_t frames)
{
    sim::Options o;
    o.plugin = SC2335_SIM_TEST_PLUGIN;
    o.scene = sim::Scene::named(scene);
    o.frames = frames;
    o.out = nullptr;
    return o;
}

sim::Result run_ok(const sim::Options &o)
{
    sim::Result res;
    std::string error;
    testing::internal::CaptureStdout(); // the plug-in's own lines
    bool ok = sim::run(o, res, error);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << error;
    return res;
}

struct Scenario {
    const char *name;
    const char *scene;
    uint32_t frames;
    float fps;
    float minFps;
    bool wantSlow;  // the frame gets longer in the dark
    bool wantDgain; // digital gain is needed
};

class AeLoop : public ::testing::TestWithParam<Scenario> {};

// Every frame's requests (delay 0: integration time, gains, frame length)
// are what the sensor holds during the next frame, as the model decodes
// its registers; the linear gains the tables gave are the decoded gains.
TEST_P(AeLoop, RequestsReachTheSensorAfterTheirDelay)
{
    const Scenario &sc = GetParam();
    sim::Options o = options(sc.scene, sc.frames);
    o.fps = sc.fps;
    o.minFps = sc.minFps;
    sim::Result res = run_ok(o);
    ASSERT_EQ(res.frames.size(), sc.frames);
    EXPECT_TRUE(res.frames[0].state.streaming) << "streaming after start-up";
    uint32_t slow = 0, againUp = 0, dgainUp = 0;
    for (size_t n = 0; n + 1 < res.frames.size(); ++n) {
        const sim::Frame &f = res.frames[n];
        const vsensor::SensorState &next = res.frames[n + 1].state;
        ASSERT_TRUE(f.asked);
        EXPECT_EQ(next.intTimeLines, f.reqLines) << "frame " << n;
        EXPECT_EQ(next.againCode, f.reqAgainCode) << "frame " << n;
        EXPECT_EQ(next.dgainCode, f.reqDgainCode) << "frame " << n;
        EXPECT_EQ(next.againLin, f.reqAgainLin) << "frame " << n;
        EXPECT_EQ(next.dgainLin, f.reqDgainLin) << "frame " << n;
        EXPECT_EQ(next.frameLines, f.frameLinesAe) << "frame " << n;
        EXPECT_LE(f.reqLines + 10, f.frameLinesAe) << "frame " << n;
        slow += next.frameLines > res.frames[0].state.frameLines;
        againUp += f.reqAgainLin > 1024;
        dgainUp += f.reqDgainLin > 1024;
    }
    EXPECT_GT(againUp, 0u);
    EXPECT_EQ(slow > 0, sc.wantSlow);
    EXPECT_EQ(dgainUp > 0, sc.wantDgain);
}

INSTANTIATE_TEST_SUITE_P(Scenes, AeLoop,
                         ::testing::Values(Scenario{"ramp", "ramp", 300, 30.0f, 10.0f, true, true},
                                           Scenario{"step", "step", 240, 30.0f, 10.0f, false, false},
                                           Scenario{"dark", "dark", 60, 25.0f, 5.0f, true, false},
                                           Scenario{"dark_no_slow", "dark", 60, 30.0f, 30.0f, false, true}),
                         [](const ::testing::TestParamInfo<Scenario> &p) {
                             return std::string(p.param.name);
                         });

// The first frame's brightness starts from the standard frame: 2250 lines,
// the frame rate the fps request gives.
TEST(AeLoop, FrameRateRequestSetsTheStandardFrame)
{
    sim::Options o = options("step", 10);
    o.fps = 15.0f;
    o.minFps = 15.0f;
    sim::Result res = run_ok(o);
    EXPECT_EQ(res.frames[1].state.frameLines, 4500u);
    EXPECT_EQ(res.final.frameLines, 4500u);
}

// Detection holds 13490 lines in a 13500-line frame at gain 1 for each of
// its frames, wherever it starts; the frame that ends it gets the standard
// frame of the rate asked back, and the full hand-over then restores what
// the loop had asked before (the set-up's first exposure when detection
// starts at frame 0).
TEST(PixelDetect, HoldsTheLongExposureThenRestores)
{
    struct Case {
        uint32_t start, len;
        float fps;
        uint32_t standard; // lines of the standard frame at that rate
    };
    for (const Case &c : {Case{50, 5, 30.0f, 2250}, Case{0, 4, 15.0f, 4500}, Case{1, 1, 25.0f, 2700}}) {
        sim::Options o = options("step", 120);
        o.detectFrame = c.start;
        o.detectLen = c.len;
        o.fps = c.fps;
        o.minFps = c.fps;
        sim::Result res = run_ok(o);
        const uint32_t end = c.start + c.len;
        for (uint32_t n = c.start; n < end; ++n) {
            const sim::Frame &f = res.frames[n];
            EXPECT_TRUE(f.detect) << n;
            EXPECT_FALSE(f.asked) << n;
            EXPECT_EQ(f.state.intTimeLines, 13490u) << n;
            EXPECT_EQ(f.state.frameLines, 13500u) << n;
            EXPECT_EQ(f.state.againLin, 1024u) << n;
            EXPECT_EQ(f.state.dgainLin, 1024u) << n;
        }
        EXPECT_FALSE(res.frames[end].detect);
        EXPECT_FALSE(res.frames[end].asked);
        EXPECT_EQ(res.frames[end].state.frameLines, c.standard) << "start " << c.start;
        EXPECT_EQ(res.frames[end].writes, 2u + 9u) << "frame length, then the delay-0 entries of a full list";
        if (c.start > 0) {
            const sim::Frame &before = res.frames[c.start - 1];
            EXPECT_EQ(res.frames[end + 1].state.intTimeLines, before.reqLines);
            EXPECT_EQ(res.frames[end + 1].state.againCode, before.reqAgainCode);
            EXPECT_EQ(res.frames[end + 1].state.dgainCode, before.reqDgainCode);
        }
        EXPECT_TRUE(res.frames[end + 2].asked);
        EXPECT_EQ(res.frames.back().state.frameLines, c.standard) << "start " << c.start;
    }
}

// In a steady scene the loop settles within 3 % of the target (the nearest
// whole brightness for small targets) and stays there; a bright scene never
// stays saturated, whatever the target.
TEST(AeLoop, SettlesNearTheTargetAndNeverParksSaturated)
{
    struct Case {
        const char *scene;
        std::vector<uint32_t> file; // File scenes
        uint32_t target;
        std::vector<uint32_t> settledAt; // frames that must be within the tolerance
    };
    const Case cases[] = {
        {"step", {}, 128, {95, 99, 195, 199, 295, 299}},
        {"dark", {}, 128, {150, 299}},
        {"step", {}, 240, {95, 99, 295, 299}},
        {"step", {}, 254, {95, 99, 295, 299}},
        {"file", {4096}, 200, {60, 299}},
        {"file", {100000}, 20, {60, 299}},
        {"file", {1000}, 64, {80, 299}},
    };
    for (const Case &c : cases) {
        sim::Options o = options(c.scene, 300);
        o.scene.values = c.file;
        o.target = c.target;
        sim::Result res = run_ok(o);
        uint32_t tolerance = std::max<uint32_t>(1, c.target * 3 / 100);
        for (uint32_t n : c.settledAt) {
            uint32_t b = res.frames[n].brightness;
            EXPECT_LE(b, c.target + tolerance) << "frame " << n << ", target " << c.target;
            EXPECT_GE(b + tolerance, c.target) << "frame " << n << ", target " << c.target;
        }
        EXPECT_LT(res.frames.back().brightness, sim::kSaturated) << "target " << c.target;
    }
}

// The trace replayed into a fresh register file gives the dump; the dump
// decodes to the summary's state, which is the state the run wrote.
TEST(Outputs, TraceReplayDumpAndDecodeAgree)
{
    sim::Options o = options("ramp", 200);
    o.detectFrame = 20;
    std::ostringstream trace;
    o.trace = &trace;
    sim::Result res = run_ok(o);

    sim::RegList writes;
    std::string error;
    ASSERT_TRUE(sim::replay_trace(trace.str(), writes, error)) << error;
    EXPECT_EQ(writes.size(), res.writes);
    std::map<uint16_t, uint8_t> file;
    for (const auto &w : writes) {
        file[w.first] = w.second;
    }
    EXPECT_EQ(sim::RegList(file.begin(), file.end()), res.dump);

    sim::RegList parsed;
    sim::ParseError err;
    ASSERT_TRUE(sim::parse_reg_dump(sim::dump_text(res.dump), "dump", parsed, err)) << sim::to_string(err);
    EXPECT_EQ(vsensor::decode(parsed), res.final);
    EXPECT_EQ(res.final, res.shadow);
    EXPECT_EQ(res.final.intTimeLines, res.frames.back().reqLines);
    EXPECT_EQ(res.final.againCode, res.frames.back().reqAgainCode);
    EXPECT_EQ(res.final.dgainCode, res.frames.back().reqDgainCode);
    EXPECT_NE(sim::summary(o, res).find(vsensor::describe(res.final)), std::string::npos);

    // The read-back ends the trace, one printing command per register.
    size_t printed = 0;
    for (size_t at = 0; (at = trace.str().find("printf '0x", at)) != std::string::npos; ++at) {
        ++printed;
    }
    EXPECT_EQ(printed, res.dump.size());
}

// Two runs with the same options give the same bytes in every output.
TEST(Outputs, SameOptionsSameBytes)
{
    auto outputs = [] {
        sim::Options o = options("ramp", 150);
        o.detectFrame = 40;
        std::ostringstream trace;
        o.trace = &trace;
        sim::Result res = run_ok(o);
        return std::vector<std::string>{trace.str(), whole_csv(res), sim::dump_text(res.dump),
                                        sim::summary(o, res), sim::render_svg(plot_spec(o, res))};
    };
    EXPECT_EQ(outputs(), outputs());
}

// Without the per-frame record (no CSV, no plot) a run keeps only its last
// frame, and ends the same.
TEST(Outputs, RunWithoutFrameRecordEndsTheSame)
{
    sim::Options o = options("ramp", 500);
    sim::Result all = run_ok(o);
    o.keepFrames = false;
    sim::Result last = run_ok(o);
    EXPECT_EQ(last.frameCount, 500u);
    ASSERT_EQ(last.frames.size(), 1u);
    EXPECT_EQ(last.frames[0].n, 499u);
    EXPECT_EQ(last.frames[0].state, all.frames.back().state);
    EXPECT_EQ(sim::summary(o, last), sim::summary(o, all));
    EXPECT_EQ(last.dump, all.dump);
}

// The loop's decisions are integer arithmetic only: this run takes the same
// ones on every machine (x86-64 and 32-bit ARM alike), so its table hashes
// to the same value. A change of the loop changes the value here.
TEST(Outputs, SameDecisionsOnEveryMachine)
{
    sim::Options o = options("ramp", 300);
    o.setRegs = {{0x3040, 0x40}};
    sim::Result res = run_ok(o);
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : whole_csv(res)) {
        h = (h ^ c) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0x1d1c69834578d88cull) << std::hex << h;
}

// The compensation the plug-in chooses follows the seeded 0x3040 (read
// through the virtual sensor), and the seed itself is not a run's write.
TEST(Outputs, SeedsReachTheSensorsReadsOnly)
{
    struct Case {
        int seed; // -1: none
        uint8_t want363c;
    };
    for (Case c : {Case{-1, 0x07}, Case{0x40, 0x0e}, Case{0x41, 0x0f}}) {
        sim::Options o = options("step", 30);
        if (c.seed >= 0) {
            o.setRegs = {{0x3040, static_cast<uint8_t>(c.seed)}};
        }
        sim::Result res = run_ok(o);
        std::map<uint16_t, uint8_t> dump(res.dump.begin(), res.dump.end());
        EXPECT_EQ(dump.count(0x3040), 0u);
        EXPECT_EQ(dump[0x363c], c.want363c) << "seed " << c.seed;
    }
}

TEST(Errors, OneLineNamingWhatFailed)
{
    struct Case {
        const char *plugin;
        bool real;
        uint32_t bus;
        uint16_t width;
        std::string want;
    };
    for (const Case &c :
         {Case{"/nonexistent/libsc2335.so", false, 0, 1920,
               "cannot load plug-in /nonexistent/libsc2335.so: "},
          Case{SC2335_SIM_TEST_EMPTY_PLUGIN, false, 0, 1920,
               std::string("plug-in ") + SC2335_SIM_TEST_EMPTY_PLUGIN + " has no symbol stSnsSC2335Obj"},
          Case{"/dev/null", false, 0, 1920, "cannot load plug-in /dev/null: not a regular file"},
          Case{SC2335_SIM_TEST_PLUGIN, true, 250, 1920,
               "cannot open /dev/i2c-250: No such file or directory"},
          Case{SC2335_SIM_TEST_PLUGIN, false, 0, 4000, "cmos_set_image_mode(pipe 0) failed: returned -1"}}) {
        sim::Options o = options("ramp", 5);
        o.plugin = c.plugin;
        o.realI2c = c.real;
        o.bus = c.bus;
        o.width = c.width;
        sim::Result res;
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(sim::run(o, res, error));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(error.substr(0, c.want.size()), c.want);
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(res.frameCount, 0u) << "no frame after a failed start";
        error.clear();
        EXPECT_EQ(sim::with_defaults(
                      o, [](const sim::DefaultRecords &) {}, error),
                  c.real)
            << c.want;
        if (!c.real) {
            EXPECT_EQ(error.substr(0, c.want.size()), c.want);
        }
    }
}

// An empty slot of the sensor object or of a callback table that the run
// calls is named; one that it does not call (detection when none is asked,
// the initial attributes when none are given) is no fault.
TEST(Errors, EmptySlotNamed)
{
    SnsObj obj;
    IspSnsCallbacks isp;
    AeSnsCallbacks ae;
    AwbSnsCallbacks awb;
    auto fill = [&] {
        std::memset(&obj, 0x5a, sizeof obj);
        std::memset(&isp, 0x5a, sizeof isp);
        std::memset(&ae, 0x5a, sizeof ae);
        std::memset(&awb, 0x5a, sizeof awb);
    };
    fill();
    EXPECT_EQ(sim::empty_object_slot(obj, true), nullptr);
    EXPECT_EQ(sim::empty_callback_slot(isp, ae, awb, true), nullptr);
    struct Case {
        std::function<void()> empty;
        bool withOption;
        const char *want; // null: no fault
    };
    for (const Case &c : {
             Case{[&] { obj.pfnSetBusInfo = nullptr; }, false, "SnsObj::pfnSetBusInfo"},
             Case{[&] { obj.pfnSetInit = nullptr; }, true, "SnsObj::pfnSetInit"},
             Case{[&] { obj.pfnSetInit = nullptr; }, false, nullptr},
             Case{[&] { obj.pfnUnRegisterCallback = nullptr; }, false, "SnsObj::pfnUnRegisterCallback"},
             Case{[&] { isp.pfnGetSnsRegsInfo = nullptr; }, false, "IspSnsCallbacks::pfnGetSnsRegsInfo"},
             Case{[&] { isp.pfnSetPixelDetect = nullptr; }, true, "IspSnsCallbacks::pfnSetPixelDetect"},
             Case{[&] { isp.pfnSetPixelDetect = nullptr; }, false, nullptr},
             Case{[&] { ae.pfnSlowFramerateSet = nullptr; }, false, "AeSnsCallbacks::pfnSlowFramerateSet"},
             Case{[&] { ae.pfnDgainCalcTable = nullptr; }, false, "AeSnsCallbacks::pfnDgainCalcTable"},
             Case{[&] { awb.pfnGetAwbDefault = nullptr; }, false, "AwbSnsCallbacks::pfnGetAwbDefault"},
         }) {
        fill();
        c.empty();
        const char *got = sim::empty_object_slot(obj, c.withOption);
        if (got == nullptr) {
            got = sim::empty_callback_slot(isp, ae, awb, c.withOption);
        }
        EXPECT_STREQ(got, c.want);
    }
}

// Every frame's trace starts with its time (the frames before it, at their
// lengths); paced, it ends with a sleep for its own length.
TEST(Outputs, TraceTimesAndPacesTheFrames)
{
    for (bool paced : {false, true}) {
        sim::Options o = options("dark", 40);
        o.tracePaced = paced;
        std::ostringstream trace;
        o.trace = &trace;
        sim::Result res = run_ok(o);
        const std::string t = trace.str();
        uint64_t lines = 0;
        size_t at = t.find("\n# the AE set-up"); // past the start-up's waits
        ASSERT_NE(at, std::string::npos);
        for (const sim::Frame &f : res.frames) {
            uint64_t us = lines * 1000000 / 67500;
            char want[64];
            std::snprintf(want, sizeof want, "\n# frame %u at %llu.%06llu s\n", f.n,
                          static_cast<unsigned long long>(us / 1000000),
                          static_cast<unsigned long long>(us % 1000000));
            size_t next = t.find(want, at);
            ASSERT_NE(next, std::string::npos) << want;
            size_t sleep = t.rfind("\nsleep ", next);
            EXPECT_EQ(paced && f.n > 0, sleep != std::string::npos && sleep > at) << "before frame " << f.n;
            at = next + 1;
            lines += f.state.frameLines;
        }
        EXPECT_GT(lines, 40u * 2250) << "the dark scene makes frames longer";
        if (paced) {
            EXPECT_NE(t.find("\nsleep 0.033333\n"), std::string::npos) << "a 2250-line frame";
        }
        sim::RegList writes;
        std::string error;
        EXPECT_TRUE(sim::replay_trace(t, writes, error)) << error;
        EXPECT_EQ(writes.size(), res.writes);
    }
}

// Each column has a name of its own, and holds its widest value under it:
// every cell ends where its name ends.
TEST(Outputs, TableColumnsUniqueAndAligned)
{
    std::string header = sim::table_header();
    std::vector<std::string> names;
    std::vector<size_t> ends;
    std::istringstream hs(header);
    for (std::string w; hs >> w;) {
        EXPECT_EQ(std::count(names.begin(), names.end(), w), 0) << w;
        names.push_back(w);
        ends.push_back(header.find(w, ends.empty() ? 0 : ends.back()) + w.size());
    }
    sim::Frame widest;
    widest.n = 100000000;
    widest.scene = sim::kMaxSceneBrightness;
    widest.brightness = 255;
    widest.state.intTimeLines = 65535;
    widest.state.againLin = vsensor::again_linear(0xffff);
    widest.state.dgainLin = vsensor::dgain_linear(0xffff);
    widest.state.frameLines = 2;
    widest.writes = 9999;
    sim::Frame longFrame = widest;
    longFrame.state.frameLines = 131070;
    for (const sim::Frame &f : {sim::Frame{}, widest, longFrame}) {
        std::string row = sim::table_row(f);
        for (size_t i = 0; i + 1 < ends.size(); ++i) { // the last, "note", is free text
            ASSERT_LT(ends[i], row.size());
            EXPECT_NE(row[ends[i] - 1], ' ') << names[i] << " in " << row;
            EXPECT_TRUE(row[ends[i]] == ' ' || row[ends[i]] == '\n') << names[i] << " in " << row;
        }
    }
}

// Gains print as printf prints x / 1024 with 3 and 4 decimals, ties to
// even: every fraction of 1024 over four whole numbers, and every value a
// gain code decodes to; a CSV row as its printf form.
TEST(Outputs, GainsAndRowsPrintAsPrintfDoes)
{
    auto same = [](uint32_t x) {
        for (int d : {3, 4}) {
            char want[32];
            std::snprintf(want, sizeof want, "%.*f", d, x / 1024.0);
            sim::Fixed f = sim::fixed_1024(x, d);
            char got[32];
            std::snprintf(got, sizeof got, "%llu.%0*u", static_cast<unsigned long long>(f.whole), d, f.frac);
            if (std::strcmp(got, want) != 0) {
                ADD_FAILURE() << x << " with " << d << " decimals: " << got << ", printf " << want;
                return false;
            }
        }
        return true;
    };
    for (uint32_t x = 0; x < 4096 && same(x); ++x) {
    }
    for (uint32_t c = 0; c <= 0xffff && same(vsensor::again_linear(c)) && same(vsensor::dgain_linear(c));
         ++c) {
    }

    sim::Frame widest;
    widest.n = 100000000;
    widest.scene = sim::kMaxSceneBrightness;
    widest.brightness = 255;
    widest.state.intTimeLines = 65535;
    widest.state.againCode = widest.state.dgainCode = 0xffff;
    widest.state.againLin = vsensor::again_linear(0xffff);
    widest.state.dgainLin = vsensor::dgain_linear(0xffff);
    widest.state.frameLines = 131070;
    widest.writes = 9999;
    widest.detect = true;
    sim::Frame tie;
    tie.state.againCode = 0x0010;
    tie.state.againLin = 64; // 0.0625: 0.062 to 3 decimals
    tie.state.dgainLin = 1024 + 3 * 64;
    tie.state.frameLines = 7;
    for (const sim::Frame &f : {sim::Frame{}, widest, tie}) {
        uint32_t fps = vsensor::fps_centi(f.state.frameLines);
        char want[256];
        std::snprintf(want, sizeof want, "%u,%u,%u,%u,%u,0x%04x,%.4f,0x%04x,%.4f,%u,%u.%02u,%u,%d\n", f.n,
                      f.scene, f.brightness, f.state.intTimeLines, vsensor::lines_to_us(f.state.intTimeLines),
                      f.state.againCode, f.state.againLin / 1024.0, f.state.dgainCode,
                      f.state.dgainLin / 1024.0, f.state.frameLines, fps / 100, fps % 100, f.writes,
                      f.detect ? 1 : 0);
        EXPECT_EQ(sim::csv_row(f), want);

        // The table row as its cells printed, then each right-aligned to
        // its header's column.
        std::string header = sim::table_header();
        std::istringstream names(header);
        uint32_t us = vsensor::lines_to_us(f.state.intTimeLines);
        char cells[10][32];
        std::snprintf(cells[0], 32, "%u", f.n);
        std::snprintf(cells[1], 32, "%u", f.scene);
        std::snprintf(cells[2], 32, "%u", f.brightness);
        std::snprintf(cells[3], 32, "%u", f.state.intTimeLines);
        std::snprintf(cells[4], 32, "%u.%03u", us / 1000, us % 1000);
        std::snprintf(cells[5], 32, "%.3fx", f.state.againLin / 1024.0);
        std::snprintf(cells[6], 32, "%.3fx", f.state.dgainLin / 1024.0);
        std::snprintf(cells[7], 32, "%u", f.state.frameLines);
        std::snprintf(cells[8], 32, "%u.%02u", fps / 100, fps % 100);
        std::snprintf(cells[9], 32, "%u", f.writes);
        std::string row;
        size_t end = 0;
        for (const char *cell : cells) {
            std::string name;
            names >> name;
            size_t nameEnd = header.find(name, end) + name.size();
            row += std::string(nameEnd - end - std::min(nameEnd - end, std::strlen(cell)), ' ') + cell;
            end = nameEnd;
        }
        EXPECT_EQ(sim::table_row(f), row + (f.detect ? " pixel detect\n" : "\n"));
    }
}

// Streamed frame by frame, as the program writes them, the CSV and the plot
// are those of the whole run kept in memory; the plot's reduced series draw
// exactly as the whole ones. The CSV and the trace the run itself writes,
// many buffers long, lose nothing.
TEST(Outputs, StreamedOutputsEqualTheWholeRun)
{
    for (uint32_t frames : {300u, 2000u, 2001u, 4567u}) {
        sim::Options o = options("ramp", frames);
        sim::Result whole = run_ok(o);
        std::string csv = sim::csv_header();
        sim::RunPlot plot(o, frames);
        o.keepFrames = false;
        o.each = [&](const sim::Frame &f) {
            csv += sim::csv_row(f);
            plot.add(f);
        };
        std::ostringstream runCsv, trace;
        o.csv = &runCsv;
        o.trace = &trace;
        sim::Result last = run_ok(o);
        EXPECT_EQ(last.frames.size(), 1u);
        EXPECT_EQ(csv, whole_csv(whole)) << frames;
        EXPECT_EQ(sim::csv_header() + runCsv.str(), csv) << frames;
        sim::RegList writes;
        std::string error;
        EXPECT_TRUE(sim::replay_trace(trace.str(), writes, error)) << error;
        EXPECT_EQ(writes.size(), last.writes) << frames;
        EXPECT_EQ(sim::render_svg(plot.spec()), sim::render_svg(plot_spec(o, whole))) << frames;
    }
    // Values that are not finite, around the buckets' edges.
    for (size_t n : {1u, 3u, 2000u, 2001u, 4001u, 100003u}) {
        std::vector<double> v(n);
        sim::Envelope e(n);
        for (size_t i = 0; i < n; ++i) {
            v[i] = i % 7 == 3 ? std::nan("") : static_cast<double>((i * 7919) % 1000);
            e.add(v[i]);
        }
        sim::PlotSpec whole{"t", "frame", {{sim::Series{"s", "u", v, "#000"}}}};
        sim::PlotSpec reduced{"t", "frame", {{e.series("s", "u", "#000")}}};
        EXPECT_EQ(sim::render_svg(reduced), sim::render_svg(whole)) << n;
    }
}

// The plot carries the five panels of the run, one value per frame.
TEST(Outputs, PlotSeriesPerFrame)
{
    sim::Options o = options("dark", 40);
    sim::Result res = run_ok(o);
    sim::PlotSpec p = plot_spec(o, res);
    std::vector<std::string> names;
    for (const auto &panel : p.panels) {
        for (const auto &s : panel) {
            names.push_back(s.name);
            EXPECT_EQ(s.values.size(), 40u) << s.name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"scene", "brightness", "target", "integration time",
                                               "analogue gain", "digital gain", "frame rate"}));
    EXPECT_NE(p.title.find("scene dark"), std::string::npos);
    EXPECT_DOUBLE_EQ(p.panels[4][0].values[39], vsensor::fps_centi(res.frames[39].state.frameLines) / 100.0);
}

// The JSON of --defaults parses back to what the report built, and carries
// the records as the plug-in filled them, the initial attributes included.
TEST(Outputs, DefaultsJsonParsesAndEqualsTheRecords)
{
    sim::Options o = options("ramp", 0);
    o.linesPer500ms = 40000;
    o.wbGains = std::array<uint16_t, 3>{400, 256, 500};
    std::string error;
    bool called = false;
    bool ok = sim::with_defaults(
        o,
        [&](const sim::DefaultRecords &d) {
            called = true;
            std::ostringstream os;
            sim::write_defaults_json(d, os);
            nlohmann::json j = nlohmann::json::parse(os.str());
            EXPECT_EQ(j, sim::defaults_json(d));
            EXPECT_EQ(j["ae"]["u32LinesPer500ms"], 40000u);
            EXPECT_EQ(j["ae"]["u32LinesPer500ms"], d.ae.u32LinesPer500ms);
            EXPECT_EQ(j["ae"]["u32FrameLenStd"], 2250u);
            EXPECT_EQ(j["ae"]["stIntTimeRange"]["u32Max"], d.ae.stIntTimeRange.u32Max);
            EXPECT_EQ(j["ae"]["stAgainRange"]["u32Max"], 16256u);
            EXPECT_EQ(j["isp"]["u32SensorId"], 2335u);
            EXPECT_EQ(j["awb"]["au16InitWbGain"], (std::vector<uint16_t>{400, 256, 500}));
            EXPECT_EQ(j["black"]["au16BlackLevel"][0], d.black.au16BlackLevel[0]);
        },
        error);
    EXPECT_TRUE(ok) << error;
    EXPECT_TRUE(called);
}

// The SVG of a run is one well-formed document (every element closed, in
// order) that names each series of the plot.
TEST(Outputs, PlotSvgWellFormedWithTheSeries)
{
    sim::Options o = options("step", 90);
    sim::Result res = run_ok(o);
    std::string svg = sim::render_svg(plot_spec(o, res));
    std::vector<std::string> open;
    size_t elements = 0;
    for (size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        size_t end = svg.find('>', at);
        ASSERT_NE(end, std::string::npos);
        std::string tag = svg.substr(at + 1, end - at - 1);
        if (tag[0] == '?' || tag[0] == '!') {
            continue;
        }
        if (tag[0] == '/') {
            ASSERT_FALSE(open.empty()) << tag;
            EXPECT_EQ(open.back(), tag.substr(1));
            open.pop_back();
        } else if (tag.back() != '/') {
            open.push_back(tag.substr(0, tag.find_first_of(" \t\n")));
        }
        ++elements;
    }
    EXPECT_TRUE(open.empty());
    EXPECT_GT(elements, 20u);
    EXPECT_EQ(svg.rfind("<svg"), svg.find("<svg")) << "one root element";
    for (const char *name : {"scene", "brightness", "target", "integration time", "analogue gain",
                             "digital gain", "frame rate", "scene step, 90 frames"}) {
        EXPECT_NE(svg.find(name), std::string::npos) << name;
    }
}

} // namespace
