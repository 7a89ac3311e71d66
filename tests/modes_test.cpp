// SPDX-License-Identifier: MIT
// Image mode, WDR mode and the defect-pixel detection mode, called through the
// ISP callback table as the platform calls them, with the virtual sensor
// behind the pipe's I2C device.
#include <cmath>
#include <cstring>
#include <limits>

#include "sc2335/ae_default.h"
#include "sc2335/sns_image_mode.h"
#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

namespace sc2335test {
namespace {

constexpr int32_t kNullPtr = SNS_ERR_NULL_PTR;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

class ModesTest : public Sc2335Test {
  protected:
    // The AE library chooses a frame rate, or a longer frame for a slow one.
    void frame_rate(int32_t pipe, float fps) { ae(pipe).pfnFpsSet(pipe, fps, &aeDft_); }
    void slow_frame_rate(int32_t pipe, uint32_t lines) { ae(pipe).pfnSlowFramerateSet(pipe, lines, &aeDft_); }

    int32_t image_mode(int32_t pipe, uint16_t w, uint16_t h, float fps)
    {
        SnsImageMode m{w, h, fps};
        return isp(0).pfnSetImageMode(pipe, &m);
    }

    // The next changes-only hand-over must be a full one.
    SnsRegsInfo expect_full_hand_over(int32_t pipe)
    {
        EXPECT_EQ(ctx(pipe)->bRegsReady, 0u);
        SnsRegsInfo regs = fetch_regs(pipe, true);
        EXPECT_EQ(flagged(regs).size(), 17u);
        EXPECT_EQ(std::memcmp(&regs, &ctx(pipe)->astRegsList[0], sizeof(regs)), 0);
        return regs;
    }

    // Opens the pipe's device; returns the index of the first event after it.
    size_t open_device(int32_t pipe)
    {
        EXPECT_EQ(lib().i2c_init(pipe), 0);
        return vsensor::events().size();
    }

    std::vector<vsensor::Event> events_since(size_t from)
    {
        const auto &ev = vsensor::events();
        return std::vector<vsensor::Event>(ev.begin() + static_cast<long>(from), ev.end());
    }

    AeSnsDefault aeDft_{};
};

// ---- Image mode ---------------------------------------------------------------

struct ImageRow {
    const char *name;
    uint16_t width;
    uint16_t height;
    float fps;
    bool started; // context before the call
    uint8_t mode;
    uint32_t wdr;
    int32_t ret;      // expected
    const char *info; // expected report, or none
    uint8_t modeAfter;
    uint32_t linesStd;
    uint32_t lines0;
    uint32_t lines1;
};

void PrintTo(const ImageRow &r, std::ostream *os) { *os << r.name; }

class ImageModeTest : public ModesTest, public ::testing::WithParamInterface<ImageRow> {};

// The pipe runs at 15 frames per second (4500 lines), the list is built, and
// a slow frame rate has since made the current frame (3000 lines) differ from
// the one last handed over (4500).
TEST_P(ImageModeTest, AcceptsRefusesOrAnswersAlreadyRunning)
{
    const ImageRow &row = GetParam();
    setup_pipe(0);
    frame_rate(0, 15.0f);
    fetch_regs(0, false);
    slow_frame_rate(0, 2990);
    SnsCtx *c = ctx(0);
    ASSERT_EQ(c->au32FrameLines[0], 3000u);
    c->bStarted = row.started ? 1 : 0;
    c->u8ImgMode = row.mode;
    c->enWdrMode = row.wdr;
    const SnsRegsInfo list = c->astRegsList[0];
    ASSERT_EQ(c->bRegsReady, 1u);

    int32_t ret = 0;
    Output o = capture([&] { ret = image_mode(0, row.width, row.height, row.fps); });
    EXPECT_EQ(ret, row.ret);
    if (row.info != nullptr) {
        EXPECT_EQ(reports(o.err), std::vector<Report>{report("cmos_set_image_mode", row.info)});
    } else {
        EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(c->u8ImgMode, row.modeAfter);
    EXPECT_EQ(c->u32FrameLinesStd, row.linesStd);
    EXPECT_EQ(c->au32FrameLines[0], row.lines0);
    EXPECT_EQ(c->au32FrameLines[1], row.lines1);
    EXPECT_EQ(c->bStarted, row.started ? 1u : 0u);
    EXPECT_EQ(c->enWdrMode, row.wdr);
    EXPECT_EQ(std::memcmp(&c->astRegsList[0], &list, sizeof(list)), 0);
    expect_full_hand_over(0);
}

const float kJustAbove30 = std::nextafter(30.0f, 31.0f);

INSTANTIATE_TEST_SUITE_P(
    Requests, ImageModeTest,
    ::testing::Values(
        // At 30 frames per second or below: mode 0 and the standard frame.
        ImageRow{"Max1080p30", 1920, 1080, 30.0f, false, 0, 0, 0, nullptr, 0, 2250, 2250, 2250},
        ImageRow{"Small720p15", 1280, 720, 15.0f, false, 0, 0, 0, nullptr, 0, 2250, 2250, 2250},
        ImageRow{"ZeroSizeZeroFps", 0, 0, 0.0f, false, 0, 0, 0, nullptr, 0, 2250, 2250, 2250},
        ImageRow{"SwitchesToMode0", 1920, 1080, 30.0f, false, 1, 0, 0, nullptr, 0, 2250, 2250, 2250},
        ImageRow{"SwitchesToMode0AfterStart", 1920, 1080, 30.0f, true, 1, 0, 0, nullptr, 0, 2250, 2250, 2250},
        // Refused, before and after start-up: nothing but readiness changes.
        ImageRow{"TooWide", 1921, 1080, 25.0f, false, 0, 0, -1,
                 "Not support! Width:1921, Height:1080, Fps:25.000000, WDRMode:0", 0, 4500, 3000, 4500},
        ImageRow{"TooHigh", 1920, 1081, 30.0f, false, 0, 0, -1,
                 "Not support! Width:1920, Height:1081, Fps:30.000000, WDRMode:0", 0, 4500, 3000, 4500},
        ImageRow{"TooWideAfterStart", 1921, 1080, 25.0f, true, 0, 0, -1,
                 "Not support! Width:1921, Height:1080, Fps:25.000000, WDRMode:0", 0, 4500, 3000, 4500},
        ImageRow{"WdrNotLinear", 1920, 1080, 30.0f, false, 0, 1, -1,
                 "Not support! Width:1920, Height:1080, Fps:30.000000, WDRMode:1", 0, 4500, 3000, 4500},
        // Above 30 (or not a number): nothing tested; the mode stays, both
        // frame lengths take the current standard.
        ImageRow{"Fps60AnySize", 4096, 2160, 60.0f, false, 0, 0, 0, nullptr, 0, 4500, 4500, 4500},
        ImageRow{"FpsNaN", 4096, 2160, kNaN, false, 0, 0, 0, nullptr, 0, 4500, 4500, 4500},
        ImageRow{"JustAbove30", 1920, 1080, kJustAbove30, false, 0, 0, 0, nullptr, 0, 4500, 4500, 4500},
        ImageRow{"Fps60WdrNotLinear", 1920, 1080, 60.0f, false, 0, 1, 0, nullptr, 0, 4500, 4500, 4500},
        ImageRow{"Fps60KeepsMode", 1920, 1080, 60.0f, false, 1, 0, 0, nullptr, 1, 4500, 4500, 4500},
        // After start-up the sensor already runs in the wanted mode: -2, with
        // the standard frame reset at 30 or below and the frame lengths kept.
        ImageRow{"StartedAt30", 1920, 1080, 30.0f, true, 0, 0, -2, nullptr, 0, 2250, 3000, 4500},
        ImageRow{"StartedAt60", 4096, 2160, 60.0f, true, 0, 0, -2, nullptr, 0, 4500, 3000, 4500},
        ImageRow{"StartedNaN", 1920, 1080, kNaN, true, 0, 0, -2, nullptr, 0, 4500, 3000, 4500}),
    [](const ::testing::TestParamInfo<ImageRow> &p) { return std::string(p.param.name); });

// The request at 30 frames per second after start-up, with the pipe started
// the way the platform starts it.
TEST_F(ModesTest, ImageModeAfterStartUpResetsOnlyTheStandardFrame)
{
    setup_pipe(0);
    capture([&] { isp(0).pfnSnsInit(0); });
    ASSERT_EQ(ctx(0)->bStarted, 1u);
    frame_rate(0, 25.0f);
    fetch_regs(0, false);
    EXPECT_EQ(image_mode(0, 1920, 1080, 30.0f), -2);
    EXPECT_EQ(ctx(0)->u32FrameLinesStd, vsensor::kFrameLinesStd);
    EXPECT_EQ(ctx(0)->au32FrameLines[0], 2700u);
    EXPECT_EQ(ctx(0)->au32FrameLines[1], 2700u);
    EXPECT_EQ(ctx(0)->bStarted, 1u);
    expect_full_hand_over(0);
}

// ---- WDR mode -------------------------------------------------------------------

TEST_F(ModesTest, WdrLinearModeTwice)
{
    setup_pipe(0);
    ctx(0)->enWdrMode = 5;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fetch_regs(0, false);
        for (uint32_t i = 0; i < 4; ++i) {
            ctx(0)->au32WdrIntTime[i] = 10 + i;
        }
        int32_t ret = -9;
        Output o = capture([&] { ret = isp(0).pfnSetWdrMode(0, 0); });
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(o.out, "linear mode\n");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(ctx(0)->enWdrMode, 0u);
        for (uint32_t w : ctx(0)->au32WdrIntTime) {
            EXPECT_EQ(w, 0u);
        }
        expect_full_hand_over(0);
    }
}

TEST_F(ModesTest, WdrOtherModeIsRefused)
{
    setup_pipe(0);
    for (uint32_t mode : {1u, 0x80000000u}) {
        SCOPED_TRACE(mode);
        fetch_regs(0, false);
        for (uint32_t i = 0; i < 4; ++i) {
            ctx(0)->au32WdrIntTime[i] = 10 + i;
        }
        int32_t ret = 0;
        Output o = capture([&] { ret = isp(0).pfnSetWdrMode(0, mode); });
        EXPECT_EQ(ret, -1);
        EXPECT_EQ(reports(o.err), std::vector<Report>{report("cmos_set_wdr_mode", "NOT support this mode!")});
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(ctx(0)->enWdrMode, 0u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(ctx(0)->au32WdrIntTime[i], 10 + i);
        }
        expect_full_hand_over(0);
    }
}

// ---- No context ---------------------------------------------------------------

// A null request, a pipe without a context and an index outside 0..3 get the
// null-pointer report and change nothing, not even the readiness of the list.
TEST_F(ModesTest, PipeWithoutContextOnlyReports)
{
    setup_pipe(0);
    fetch_regs(0, false);
    open_device(0);
    size_t from = vsensor::events().size();
    const SnsCtx before = *ctx(0);
    SnsImageMode m{1920, 1080, 30.0f};
    const IspSnsCallbacks &t = isp(0);
    std::vector<Report> expect;

    Output o = capture([&] {
        EXPECT_EQ(t.pfnSetImageMode(0, nullptr), kNullPtr);
        expect.push_back(report("cmos_set_image_mode", "Null Pointer!"));
        for (int32_t pipe : {1, 3, 4, -1, 1000}) {
            EXPECT_EQ(t.pfnSetImageMode(pipe, &m), kNullPtr);
            EXPECT_EQ(t.pfnSetImageMode(pipe, nullptr), kNullPtr);
            EXPECT_EQ(t.pfnSetWdrMode(pipe, 0), kNullPtr);
            EXPECT_EQ(t.pfnSetWdrMode(pipe, 1), kNullPtr);
            t.pfnSetPixelDetect(pipe, 1);
            t.pfnSetPixelDetect(pipe, 0);
            for (const char *func : {"cmos_set_image_mode", "cmos_set_image_mode", "cmos_set_wdr_mode",
                                     "cmos_set_wdr_mode", "cmos_set_pixel_detect", "cmos_set_pixel_detect"}) {
                expect.push_back(report(func, "Null Pointer!"));
            }
        }
    });
    EXPECT_EQ(reports(o.err), expect);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(std::memcmp(ctx(0), &before, sizeof(before)), 0);
    for (int pipe = 1; pipe < SNS_PIPE_NUM; ++pipe) {
        EXPECT_EQ(ctx(pipe), nullptr);
    }
    EXPECT_TRUE(events_since(from).empty());
}

// ---- Defect-pixel detection -----------------------------------------------------

const Writes kDetectStart = {
    {0x320e, 0x1A}, {0x320f, 0x5E}, {0x3e00, 0x03}, {0x3e01, 0x4B}, {0x3e02, 0x20},
    {0x3e06, 0x00}, {0x3e07, 0x80}, {0x3e08, 0x03}, {0x3e09, 0x40},
};

// Start writes the nine registers straight to the pipe's own device, every
// time, and leaves the context (list readiness included) alone.
TEST_F(ModesTest, DetectionStartWritesTheFixedExposure)
{
    obj().pfnSetBusInfo(2, SnsBusInfo{3});
    setup_pipe(0);
    setup_pipe(2);
    open_device(0);
    size_t from = open_device(2);
    int fd = vsensor::events().back().fd; // the bind request on pipe 2's descriptor
    frame_rate(2, 25.0f);
    fetch_regs(2, false);
    const SnsCtx before = *ctx(2);

    Writes expect;
    for (SnsBool enable : {1u, 0x80000000u}) {
        Output o = capture([&] { isp(2).pfnSetPixelDetect(2, enable); });
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        expect.insert(expect.end(), kDetectStart.begin(), kDetectStart.end());
    }
    EXPECT_EQ(vsensor::writes(), expect);
    auto ev = events_since(from);
    EXPECT_EQ(ev.size(), expect.size());
    for (const vsensor::Event &e : ev) {
        EXPECT_EQ(e.call, vsensor::Call::Write);
        EXPECT_EQ(e.fd, fd);
    }
    EXPECT_EQ(std::memcmp(ctx(2), &before, sizeof(before)), 0);

    // The list stays built: a changes-only hand-over flags nothing.
    EXPECT_EQ(flagged(fetch_regs(2, true)).size(), 0u);
}

struct DetectEndRow {
    const char *name;
    float fps;         // frame rate chosen before, or 0
    uint32_t linesStd; // standard frame set directly, or 0
    uint32_t lines;    // the frame length after the end
    uint8_t hi;        // 0x320e
    uint8_t lo;        // 0x320f
};

void PrintTo(const DetectEndRow &r, std::ostream *os) { *os << r.name; }

class DetectionEndTest : public ModesTest, public ::testing::WithParamInterface<DetectEndRow> {};

TEST_P(DetectionEndTest, WritesTheStandardFrameAndForcesAFullHandOver)
{
    const DetectEndRow &row = GetParam();
    setup_pipe(0);
    if (row.fps != 0.0f) {
        frame_rate(0, row.fps);
    }
    if (row.linesStd != 0) {
        ctx(0)->u32FrameLinesStd = row.linesStd;
    }
    fetch_regs(0, false);
    ctx(0)->au32FrameLines[1] = 1111;
    const SnsRegsInfo list = ctx(0)->astRegsList[0];
    size_t from = open_device(0);

    Output o = capture([&] {
        isp(0).pfnSetPixelDetect(0, 1);
        isp(0).pfnSetPixelDetect(0, 0);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    Writes expect = kDetectStart;
    expect.push_back({0x320e, row.hi});
    expect.push_back({0x320f, row.lo});
    EXPECT_EQ(vsensor::writes(), expect);
    EXPECT_EQ(events_since(from).size(), expect.size());

    EXPECT_EQ(ctx(0)->u32FrameLinesStd, row.lines);
    EXPECT_EQ(ctx(0)->au32FrameLines[0], row.lines);
    EXPECT_EQ(ctx(0)->au32FrameLines[1], 1111u);
    EXPECT_EQ(std::memcmp(&ctx(0)->astRegsList[0], &list, sizeof(list)), 0);
    // The hand-over that follows brings back everything the list holds,
    // the frame rate's frame length included.
    SnsRegsInfo regs = expect_full_hand_over(0);
    EXPECT_EQ(ctx(0)->au32FrameLines[1], row.lines);
    if (row.linesStd == 0) {
        EXPECT_EQ(regs.astI2cEntry[7].u32Data, row.hi); // 0x320e
        EXPECT_EQ(regs.astI2cEntry[8].u32Data, row.lo); // 0x320f
    }
}

INSTANTIATE_TEST_SUITE_P(
    FrameLengths, DetectionEndTest,
    ::testing::Values(DetectEndRow{"Default", 0.0f, 0, 2250, 0x04, 0x65},
                      DetectEndRow{"Fps25", 25.0f, 0, 2700, 0x05, 0x46},
                      DetectEndRow{"Fps15", 15.0f, 0, 4500, 0x08, 0xCA},
                      DetectEndRow{"OddLines", 0.0f, 2251, 2251, 0x04, 0x65},
                      DetectEndRow{"Longest", 0.0f, 65534, 65534, 0x7F, 0xFF},
                      DetectEndRow{"AboveLongest", 0.0f, 65535, 65534, 0x7F, 0xFF},
                      DetectEndRow{"FarAboveLongest", 0.0f, 0xFFFFFFFF, 65534, 0x7F, 0xFF}),
    [](const ::testing::TestParamInfo<DetectEndRow> &p) { return std::string(p.param.name); });

// Without an open device nothing reaches the sensor and nothing is reported,
// yet the end still changes the context.
TEST_F(ModesTest, DetectionWithoutOpenDeviceStillEnds)
{
    setup_pipe(0);
    frame_rate(0, 25.0f);
    fetch_regs(0, false);
    slow_frame_rate(0, 4990);
    ASSERT_EQ(ctx(0)->au32FrameLines[0], 5000u);
    const SnsCtx before = *ctx(0);

    Output o = capture([&] { isp(0).pfnSetPixelDetect(0, 1); });
    EXPECT_EQ(std::memcmp(ctx(0), &before, sizeof(before)), 0);
    o = capture([&] { isp(0).pfnSetPixelDetect(0, 0); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(vsensor::events().empty());
    EXPECT_EQ(ctx(0)->u32FrameLinesStd, 2700u);
    EXPECT_EQ(ctx(0)->au32FrameLines[0], 2700u);
    EXPECT_EQ(ctx(0)->au32FrameLines[1], 2700u);
    expect_full_hand_over(0);
}

// A failed write is reported by the write itself and does not stop the rest.
TEST_F(ModesTest, DetectionWritesGoOnAfterAFailure)
{
    setup_pipe(0);
    fetch_regs(0, false);
    open_device(0);
    vsensor::fail(vsensor::Fault::Write, 1);
    Output o = capture([&] { isp(0).pfnSetPixelDetect(0, 1); });
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sc2335_write_register", "I2C_WRITE error!")});
    EXPECT_EQ(vsensor::writes(), Writes(kDetectStart.begin() + 1, kDetectStart.end()));

    vsensor::fail(vsensor::Fault::Write, 1);
    o = capture([&] { isp(0).pfnSetPixelDetect(0, 0); });
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sc2335_write_register", "I2C_WRITE error!")});
    EXPECT_EQ(vsensor::writes().back(), (std::pair<uint16_t, uint8_t>{0x320f, 0x65}));
    EXPECT_EQ(ctx(0)->au32FrameLines[0], vsensor::kFrameLinesStd);
    expect_full_hand_over(0);
}

// Outside image mode 0 the operation does nothing at all.
TEST_F(ModesTest, DetectionIgnoredOutsideImageMode0)
{
    setup_pipe(0);
    frame_rate(0, 25.0f);
    fetch_regs(0, false);
    size_t from = open_device(0);
    ctx(0)->u8ImgMode = 1;
    const SnsCtx before = *ctx(0);
    Output o = capture([&] {
        isp(0).pfnSetPixelDetect(0, 1);
        isp(0).pfnSetPixelDetect(0, 0);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(events_since(from).empty());
    EXPECT_EQ(std::memcmp(ctx(0), &before, sizeof(before)), 0);
}

} // namespace
} // namespace sc2335test
