// SPDX-License-Identifier: MIT
// Frame rate and slow frame rate, through the AE callback table: the frame
// length register pair in the list, the frame lengths in the context and the
// frame fields of the AE library's record.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sc2335/ae_default.h"
#include "support/sc2335_fixture.h"

namespace sc2335test {
namespace {

constexpr uint8_t kFill = 0xA5;

class FrameRateTest : public Sc2335Test {
  protected:
    void SetUp() override
    {
        Sc2335Test::SetUp();
        setup_pipe(0);
        std::memset(&dft_, kFill, sizeof(dft_));
    }

    void fps(float f, int32_t pipe = 0) { ae(0).pfnFpsSet(pipe, f, &dft_); }
    void slow(uint32_t lines, int32_t pipe = 0) { ae(0).pfnSlowFramerateSet(pipe, lines, &dft_); }

    uint32_t frame_reg()
    {
        return (reg_data(ctx(0), vsensor::kE320e) << 8) | reg_data(ctx(0), vsensor::kE320f);
    }

    // The record with the frame fields the operations write taken from `dft_`;
    // every other byte must still be the fill.
    void expect_only_frame_fields_written(bool fpsFields)
    {
        AeSnsDefault expect;
        std::memset(&expect, kFill, sizeof(expect));
        if (fpsFields) {
            expect.f32Fps = dft_.f32Fps;
            expect.u32FrameLenStd = dft_.u32FrameLenStd;
        }
        expect.u32FrameLen = dft_.u32FrameLen;
        expect.stIntTimeRange.u32Max = dft_.stIntTimeRange.u32Max;
        EXPECT_EQ(std::memcmp(&expect, &dft_, sizeof(expect)), 0);
    }

    bool record_untouched()
    {
        AeSnsDefault fill;
        std::memset(&fill, kFill, sizeof(fill));
        return std::memcmp(&fill, &dft_, sizeof(fill)) == 0;
    }

    AeSnsDefault dft_;
};

struct FpsRow {
    float fps;
    uint32_t reg, lines;
    uint32_t e320e, e320f;
};

TEST_F(FrameRateTest, RateGivesFrameLength)
{
    const FpsRow rows[] = {
        {30.0f, 1125, 2250, 0x04, 0x65},  {29.97f, 1126, 2252, 0x04, 0x66}, {25.0f, 1350, 2700, 0x05, 0x46},
        {24.0f, 1406, 2812, 0x05, 0x7E},  {15.0f, 2250, 4500, 0x08, 0xCA},  {10.0f, 3375, 6750, 0x0D, 0x2F},
        {2.5f, 13500, 27000, 0x34, 0xBC}, {1.5f, 22500, 45000, 0x57, 0xE4},
    };
    for (const FpsRow &r : rows) {
        SCOPED_TRACE(r.fps);
        std::memset(&dft_, kFill, sizeof(dft_));
        SnsRegsInfo before = ctx(0)->astRegsList[0];
        Output o = capture([&] { fps(r.fps); });
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(reg_data(ctx(0), vsensor::kE320e), r.e320e);
        EXPECT_EQ(reg_data(ctx(0), vsensor::kE320f), r.e320f);
        EXPECT_EQ(frame_reg(), r.reg);
        EXPECT_EQ(ctx(0)->u32FrameLinesStd, r.lines);
        EXPECT_EQ(ctx(0)->au32FrameLines[0], r.lines);
        EXPECT_EQ(ctx(0)->au32FrameLines[1], vsensor::kFrameLinesStd); // until the next hand-over

        EXPECT_EQ(dft_.f32Fps, r.fps);
        EXPECT_EQ(dft_.u32FrameLenStd, r.lines);
        EXPECT_EQ(dft_.u32FrameLen, r.lines);
        EXPECT_EQ(dft_.stIntTimeRange.u32Max, r.lines - 10);
        expect_only_frame_fields_written(true);

        // Only the two frame-length entries of the list change.
        before.astI2cEntry[vsensor::kE320e].u32Data = r.e320e;
        before.astI2cEntry[vsensor::kE320f].u32Data = r.e320f;
        EXPECT_EQ(std::memcmp(&before, &ctx(0)->astRegsList[0], sizeof(before)), 0);
    }
}

// Outside 1.5..30 frames per second, or not a number: one report with the
// rate, and nothing changes.
TEST_F(FrameRateTest, UnsupportedRateIsRefused)
{
    fps(25.0f);
    std::memset(&dft_, kFill, sizeof(dft_));
    SnsCtx before = *ctx(0);
    for (float f : {30.001f, 1.499f, std::nanf(""), 60.0f, 0.0f, -25.0f, INFINITY}) {
        Output o = capture([&] { fps(f); });
        char info[64];
        std::snprintf(info, sizeof(info), "Not support Fps: %f", static_cast<double>(f));
        EXPECT_EQ(reports(o.err), std::vector<Report>{report("cmos_fps_set", info)});
        EXPECT_EQ(std::memcmp(&before, ctx(0), sizeof(before)), 0) << f;
        EXPECT_TRUE(record_untouched());
    }
    // The report widens the rate as it is.
    Output o = capture([&] { fps(30.001f); });
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("cmos_fps_set", "Not support Fps: 30.000999")});
}

// An image mode other than 0 keeps the standard frame, whatever the rate,
// and still hands the rate back to the AE library.
TEST_F(FrameRateTest, NonZeroImageModeKeepsTheStandardFrame)
{
    fps(10.0f);
    ctx(0)->u8ImgMode = 1;
    Output o = capture([&] { fps(60.0f); });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(frame_reg(), 1125u);
    EXPECT_EQ(ctx(0)->u32FrameLinesStd, vsensor::kFrameLinesStd);
    EXPECT_EQ(ctx(0)->au32FrameLines[0], vsensor::kFrameLinesStd);
    EXPECT_EQ(dft_.f32Fps, 60.0f);
    EXPECT_EQ(dft_.u32FrameLenStd, vsensor::kFrameLinesStd);
    EXPECT_EQ(dft_.u32FrameLen, vsensor::kFrameLinesStd);
    EXPECT_EQ(dft_.stIntTimeRange.u32Max, vsensor::kFrameLinesStd - vsensor::kIntTimeMargin);
}

struct SlowRow {
    uint32_t wanted, reg, lines;
};

// The wanted length plus 10 lines in the register's two-line unit, at most
// 27000 lines; requests near the top of the 32-bit range get that too.
TEST_F(FrameRateTest, SlowFrameRateGivesFrameLength)
{
    const SlowRow rows[] = {
        {0, 5, 10},
        {1, 5, 10},
        {2240, 1125, 2250},
        {2241, 1125, 2250},
        {2250, 1130, 2260},
        {4500, 2255, 4510},
        {26989, 13499, 26998},
        {26990, 13500, 27000},
        {26991, 13500, 27000},
        {27000, 13500, 27000},
        {50000, 13500, 27000},
        {0x7FFFFFFF, 13500, 27000},
        {0xFFFFFFF5, 13500, 27000},
        {0xFFFFFFF6, 13500, 27000},
        {0xFFFFFFFF, 13500, 27000},
    };
    fps(25.0f);
    for (const SlowRow &r : rows) {
        SCOPED_TRACE(r.wanted);
        std::memset(&dft_, kFill, sizeof(dft_));
        slow(r.wanted);
        EXPECT_EQ(frame_reg(), r.reg);
        EXPECT_EQ(reg_data(ctx(0), vsensor::kE320e), r.reg >> 8);
        EXPECT_EQ(ctx(0)->au32FrameLines[0], r.lines);
        EXPECT_EQ(ctx(0)->u32FrameLinesStd, 2700u); // the rate's frame stays
        EXPECT_EQ(dft_.u32FrameLen, r.lines);
        EXPECT_EQ(dft_.stIntTimeRange.u32Max, r.lines - 10);
        expect_only_frame_fields_written(false);
    }
}

TEST_F(FrameRateTest, NullRecordOrNoContextChangesNothing)
{
    SnsCtx before = *ctx(0);
    Output o = capture([&] {
        ae(0).pfnFpsSet(0, 25.0f, nullptr);
        ae(0).pfnSlowFramerateSet(0, 4500, nullptr);
        for (int32_t pipe : {1, 4, -1}) {
            fps(25.0f, pipe);
            slow(4500, pipe);
        }
    });
    std::vector<Report> expect;
    for (int i = 0; i < 4; ++i) {
        expect.push_back(report("cmos_fps_set", "Null Pointer!"));
        expect.push_back(report("cmos_slow_framerate_set", "Null Pointer!"));
    }
    EXPECT_EQ(reports(o.err), expect);
    EXPECT_EQ(std::memcmp(&before, ctx(0), sizeof(before)), 0);
    EXPECT_TRUE(record_untouched());
}

// The frame length reaches the platform with the next hand-over.
TEST_F(FrameRateTest, FrameLengthIsHandedOver)
{
    fetch_regs(0, false);
    fps(15.0f);
    SnsRegsInfo regs = fetch_regs(0, true);
    for (int i = 0; i < SNS_REG_ENTRY_NUM; ++i) {
        EXPECT_EQ(regs.astI2cEntry[i].bUpdate, i == vsensor::kE320e || i == vsensor::kE320f ? 1u : 0u) << i;
    }
    EXPECT_EQ(ctx(0)->au32FrameLines[1], 4500u);
}

} // namespace
} // namespace sc2335test
