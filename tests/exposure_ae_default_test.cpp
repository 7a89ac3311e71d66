// SPDX-License-Identifier: MIT
// AE defaults and the two AE slots that do no work, through the AE callback
// table.
#include <cstring>

#include "sc2335/ae_default.h"
#include "support/sc2335_fixture.h"

namespace sc2335test {
namespace {

constexpr uint8_t kFill = 0xA5;
constexpr int32_t kNullPtr = SNS_ERR_NULL_PTR;

void put32(uint8_t *rec, size_t off, uint32_t v) { std::memcpy(rec + off, &v, 4); }
void putf(uint8_t *rec, size_t off, float v) { std::memcpy(rec + off, &v, 4); }

// The record as the AE library gets it back: the fill wherever the plug-in
// does not write, and the given values at their byte offsets. Built from the
// offsets alone, not from the header's field names.
std::vector<uint8_t> expected_record(uint32_t linesPer500ms, uint32_t initExposure, uint32_t frameLinesStd)
{
    std::vector<uint8_t> r(sizeof(AeSnsDefault), kFill);
    uint8_t *p = r.data();
    const uint8_t head[5] = {13, 40, 96, 128, 64};
    std::memcpy(p, head, sizeof(head));
    put32(p, 8, linesPer500ms);
    put32(p, 12, 12800);
    put32(p, 24, initExposure);
    put32(p, 36, frameLinesStd);
    put32(p, 40, 65534);
    // Integration time, analogue gain, digital gain ranges.
    const uint32_t intTime[5] = {frameLinesStd - 10, 3, 65535, 3, 1};
    const uint32_t gain[5] = {16256, 1024, 16256, 1024, 2};
    for (int w = 0; w < 5; ++w) {
        put32(p, 48 + 4 * w, intTime[w]);
        put32(p, 76 + 4 * w, gain[w]);
        put32(p, 104 + 4 * w, gain[w]);
    }
    putf(p, 48 + 20, 1.0f);
    putf(p, 76 + 20, 1.0f);
    putf(p, 104 + 20, 1.0f);
    put32(p, 48 + 24, 0);
    put32(p, 132, 512);
    put32(p, 136, 256);
    put32(p, 140, 8);
    std::memset(p + 156, 0, 424 - 156);
    put32(p, 3556, 10);
    put32(p, 3560, 0);
    put32(p, 3564, 0);
    return r;
}

class AeDefaultTest : public Sc2335Test {
  protected:
    void SetUp() override
    {
        Sc2335Test::SetUp();
        std::memset(&dft_, kFill, sizeof(dft_));
    }

    int32_t get(int32_t pipe = 0) { return ae(0).pfnGetAeDefault(pipe, &dft_); }
    std::vector<uint8_t> bytes() const
    {
        const auto *b = reinterpret_cast<const uint8_t *>(&dft_);
        return std::vector<uint8_t>(b, b + sizeof(dft_));
    }
    // Compares byte by byte and names the first differing offset.
    void expect_record(const std::vector<uint8_t> &expect)
    {
        std::vector<uint8_t> got = bytes();
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != expect[i]) {
                ADD_FAILURE() << "byte " << i << ": 0x" << std::hex << int(got[i]) << ", expected 0x"
                              << int(expect[i]);
                return;
            }
        }
    }

    AeSnsDefault dft_;
};

TEST_F(AeDefaultTest, AfterGlobalInitWritesOnlyItsFields)
{
    setup_pipe(0);
    ASSERT_EQ(get(), 0);
    expect_record(expected_record(33750, 148859, 2250));
    EXPECT_EQ(dft_.stIntTimeRange.u32Max, vsensor::kFrameLinesStd - vsensor::kIntTimeMargin);
}

TEST_F(AeDefaultTest, InitialAttributesReplaceTheBuiltInValues)
{
    SnsInitAttr attr{};
    attr.u32LinesPer500ms = 40000;
    attr.u32InitExposure = 1;
    ASSERT_EQ(set_init(0, attr), 0);
    setup_pipe(0);
    setup_pipe(1);
    ae(0).pfnFpsSet(0, 10.0f, &dft_);
    std::memset(&dft_, kFill, sizeof(dft_));
    ASSERT_EQ(get(0), 0);
    expect_record(expected_record(40000, 1, 6750));

    // Stored for pipe 0 only.
    ASSERT_EQ(get(1), 0);
    expect_record(expected_record(33750, 148859, 2250));
}

// The limits follow the frame length of the rate set before.
TEST_F(AeDefaultTest, FollowsTheFrameRate)
{
    setup_pipe(0);
    ae(0).pfnFpsSet(0, 25.0f, &dft_);
    std::memset(&dft_, kFill, sizeof(dft_));
    ASSERT_EQ(get(), 0);
    expect_record(expected_record(40500, 148859, 2700));
    EXPECT_EQ(dft_.u32LinesPer500ms, 40500u);
    EXPECT_EQ(dft_.stIntTimeRange.u32Max, 2690u);

    // A slow frame rate leaves the standard frame, and so the defaults, alone.
    ae(0).pfnSlowFramerateSet(0, 20000, &dft_);
    std::memset(&dft_, kFill, sizeof(dft_));
    ASSERT_EQ(get(), 0);
    expect_record(expected_record(40500, 148859, 2700));
}

TEST_F(AeDefaultTest, NullRecordOrNoContextLeavesTheRecordUntouched)
{
    setup_pipe(0);
    const std::vector<uint8_t> untouched = bytes();
    Output o = capture([&] {
        EXPECT_EQ(ae(0).pfnGetAeDefault(0, nullptr), kNullPtr);
        EXPECT_EQ(get(1), kNullPtr);
        EXPECT_EQ(get(4), kNullPtr);
        EXPECT_EQ(get(-1), kNullPtr);
    });
    EXPECT_EQ(reports(o.err), std::vector<Report>(4, report("cmos_get_ae_default", "Null Pointer!")));
    EXPECT_EQ(bytes(), untouched);
}

TEST_F(AeDefaultTest, SlotsWithoutWorkDoNothing)
{
    setup_pipe(0);
    SnsCtx before = *ctx(0);
    uint8_t attr[64];
    std::memset(attr, kFill, sizeof(attr));
    Output o = capture([&] {
        ae(0).pfnFswdrAttrSet(0, attr);
        ae(0).pfnFswdrAttrSet(3, attr);
        ae(0).pfnAeNop(0, attr);
        ae(0).pfnAeNop(0, nullptr);
    });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
    for (uint8_t b : attr) {
        EXPECT_EQ(b, kFill);
    }
    EXPECT_EQ(std::memcmp(&before, ctx(0), sizeof(before)), 0);

    o = capture([&] { ae(0).pfnFswdrAttrSet(0, nullptr); });
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("cmos_ae_fswdr_attr_set", "Null Pointer!")});
}

} // namespace
} // namespace sc2335test
