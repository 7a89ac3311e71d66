// SPDX-License-Identifier: MIT
// The virtual camera's runs, checked against the sensor's decoded state:
// what the AE loop asked reaches the sensor after its delay, the trace and
// the dump tell the same story, and the same options give the same run.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "outputs.h"
#include "parsers.h"
#include "run.h"
#include "vsensor/model.h"

namespace {

sim::Options options(sim::SceneKind kind, uint32_t frames)
{
    sim::Options o;
    o.plugin = SC2335_SIM_TEST_PLUGIN;
    o.scene.kind = kind;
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
    sim::SceneKind kind;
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
    sim::Options o = options(sc.kind, sc.frames);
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

INSTANTIATE_TEST_SUITE_P(
    Scenes, AeLoop,
    ::testing::Values(Scenario{"ramp", sim::SceneKind::Ramp, 300, 30.0f, 10.0f, true, true},
                      Scenario{"step", sim::SceneKind::Step, 240, 30.0f, 10.0f, false, false},
                      Scenario{"dark", sim::SceneKind::Dark, 60, 25.0f, 5.0f, true, false},
                      Scenario{"dark_no_slow", sim::SceneKind::Dark, 60, 30.0f, 30.0f, false, true}),
    [](const ::testing::TestParamInfo<Scenario> &p) { return std::string(p.param.name); });

// The first frame's brightness starts from the standard frame: 2250 lines,
// the frame rate the fps request gives.
TEST(AeLoop, FrameRateRequestSetsTheStandardFrame)
{
    sim::Options o = options(sim::SceneKind::Step, 10);
    o.fps = 15.0f;
    o.minFps = 15.0f;
    sim::Result res = run_ok(o);
    EXPECT_EQ(res.frames[1].state.frameLines, 4500u);
    EXPECT_EQ(res.final.frameLines, 4500u);
}

// Detection holds 13490 lines in a 13500-line frame at gain 1; the frame
// that ends it gets the standard frame back, and the full hand-over then
// restores what the loop had asked before.
TEST(PixelDetect, HoldsTheLongExposureThenRestores)
{
    sim::Options o = options(sim::SceneKind::Step, 120);
    o.detectFrame = 50;
    o.detectLen = 5;
    sim::Result res = run_ok(o);
    const sim::Frame &before = res.frames[49];
    for (uint32_t n = 50; n < 55; ++n) {
        const sim::Frame &f = res.frames[n];
        EXPECT_TRUE(f.detect);
        EXPECT_FALSE(f.asked);
        EXPECT_EQ(f.state.intTimeLines, 13490u) << n;
        EXPECT_EQ(f.state.frameLines, 13500u) << n;
        EXPECT_EQ(f.state.againLin, 1024u) << n;
        EXPECT_EQ(f.state.dgainLin, 1024u) << n;
    }
    EXPECT_FALSE(res.frames[55].detect);
    EXPECT_FALSE(res.frames[55].asked);
    EXPECT_EQ(res.frames[55].state.frameLines, 2250u);
    EXPECT_EQ(res.frames[55].writes, 2u + 9u) << "frame length, then the delay-0 entries of a full list";
    EXPECT_EQ(res.frames[56].state.intTimeLines, before.reqLines);
    EXPECT_EQ(res.frames[56].state.againCode, before.reqAgainCode);
    EXPECT_EQ(res.frames[56].state.dgainCode, before.reqDgainCode);
    EXPECT_TRUE(res.frames[57].asked);
}

// The trace replayed into a fresh register file gives the dump; the dump
// decodes to the summary's state, which is the state the run wrote.
TEST(Outputs, TraceReplayDumpAndDecodeAgree)
{
    sim::Options o = options(sim::SceneKind::Ramp, 200);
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
        sim::Options o = options(sim::SceneKind::Ramp, 150);
        o.detectFrame = 40;
        std::ostringstream trace;
        o.trace = &trace;
        sim::Result res = run_ok(o);
        return std::vector<std::string>{trace.str(), sim::csv(res), sim::dump_text(res.dump),
                                        sim::summary(o, res), sim::render_svg(sim::plot_spec(o, res))};
    };
    EXPECT_EQ(outputs(), outputs());
}

// Without the per-frame record (no CSV, no plot) a run keeps only its last
// frame, and ends the same.
TEST(Outputs, RunWithoutFrameRecordEndsTheSame)
{
    sim::Options o = options(sim::SceneKind::Ramp, 500);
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
    sim::Options o = options(sim::SceneKind::Ramp, 300);
    o.setRegs = {{0x3040, 0x40}};
    sim::Result res = run_ok(o);
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : sim::csv(res)) {
        h = (h ^ c) * 1099511628211ull;
    }
    EXPECT_EQ(h, 0x8edd7daea4bf0becull) << std::hex << h;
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
        sim::Options o = options(sim::SceneKind::Step, 30);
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
        std::string want;
    };
    for (const Case &c :
         {Case{"/nonexistent/libsc2335.so", false, 0, "cannot load plug-in /nonexistent/libsc2335.so: "},
          Case{SC2335_SIM_TEST_EMPTY_PLUGIN, false, 0,
               std::string("plug-in ") + SC2335_SIM_TEST_EMPTY_PLUGIN + " has no symbol stSnsSC2335Obj"},
          Case{SC2335_SIM_TEST_PLUGIN, true, 250, "cannot open /dev/i2c-250: No such file or directory"}}) {
        sim::Options o = options(sim::SceneKind::Ramp, 5);
        o.plugin = c.plugin;
        o.realI2c = c.real;
        o.bus = c.bus;
        sim::Result res;
        std::string error;
        EXPECT_FALSE(sim::run(o, res, error));
        EXPECT_EQ(error.substr(0, c.want.size()), c.want);
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// The plot carries the five panels of the run, one value per frame.
TEST(Outputs, PlotSeriesPerFrame)
{
    sim::Options o = options(sim::SceneKind::Dark, 40);
    sim::Result res = run_ok(o);
    sim::PlotSpec p = sim::plot_spec(o, res);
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
    sim::Options o = options(sim::SceneKind::Ramp, 0);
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
    sim::Options o = options(sim::SceneKind::Step, 90);
    sim::Result res = run_ok(o);
    std::string svg = sim::render_svg(sim::plot_spec(o, res));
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
