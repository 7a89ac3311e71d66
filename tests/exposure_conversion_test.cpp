// SPDX-License-Identifier: MIT
// Integration time and gain snapping, through the AE callback table.
#include <cstring>
#include <random>

#include "support/sc2335_fixture.h"

namespace sc2335test {
namespace {

// The gain steps as their rule defines them, row by row: four octaves of 64
// steps, (1024 + 16k) * 2^s, with their analogue and digital codes.
struct Steps {
    uint32_t lin[256], again[256], dgain[256];
    Steps()
    {
        for (uint32_t r = 0; r < 256; ++r) {
            uint32_t s = r / 64, k = r % 64;
            lin[r] = (1024 + 16 * k) << s;
            again[r] = ((1u << (s + 2)) - 1) * 256 + 0x40 + k;
            dgain[r] = ((1u << s) - 1) * 256 + 0x80 + 2 * k;
        }
    }
};
const Steps &steps()
{
    static const Steps s;
    return s;
}

// The selection the sensor's AE interface describes: saturate at the top
// step, otherwise scan from row 1 to the first step above the wanted gain and
// take the row before it.
uint32_t scan_row(uint32_t g)
{
    if (g >= 16256) {
        return 255;
    }
    uint32_t r = 1;
    while (steps().lin[r] <= g) {
        ++r;
    }
    return r - 1;
}

class ConversionTest : public Sc2335Test {
  protected:
    void SetUp() override
    {
        Sc2335Test::SetUp();
        setup_pipe(0);
    }

    // One snap through the table slot; returns {gain, code}.
    std::pair<uint32_t, uint32_t> again(uint32_t g, int32_t pipe = 0)
    {
        uint32_t code = 0xDEAD;
        ae(0).pfnAgainCalcTable(pipe, &g, &code);
        return {g, code};
    }
    std::pair<uint32_t, uint32_t> dgain(uint32_t g, int32_t pipe = 0)
    {
        uint32_t code = 0xDEAD;
        ae(0).pfnDgainCalcTable(pipe, &g, &code);
        return {g, code};
    }
};

struct SnapRow {
    uint32_t wanted, lin, again, dgain;
};

TEST_F(ConversionTest, SnapsToTheLastStepAtOrBelowTheWantedGain)
{
    const SnapRow rows[] = {
        {0, 1024, 0x0340, 0x0080},      {1023, 1024, 0x0340, 0x0080},   {1039, 1024, 0x0340, 0x0080},
        {1040, 1040, 0x0341, 0x0082},   {1055, 1040, 0x0341, 0x0082},   {1056, 1056, 0x0342, 0x0084},
        {2047, 2032, 0x037F, 0x00FE},   {2048, 2048, 0x0740, 0x0180},   {4095, 4064, 0x077F, 0x01FE},
        {4096, 4096, 0x0F40, 0x0380},   {8191, 8128, 0x0F7F, 0x03FE},   {8192, 8192, 0x1F40, 0x0780},
        {12000, 11904, 0x1F5D, 0x07BA}, {16255, 16128, 0x1F7E, 0x07FC}, {16256, 16256, 0x1F7F, 0x07FE},
        {16257, 16256, 0x1F7F, 0x07FE}, {16384, 16256, 0x1F7F, 0x07FE}, {0xFFFFFFFF, 16256, 0x1F7F, 0x07FE},
    };
    for (const SnapRow &r : rows) {
        SCOPED_TRACE(r.wanted);
        EXPECT_EQ(again(r.wanted), std::make_pair(r.lin, r.again));
        EXPECT_EQ(dgain(r.wanted), std::make_pair(r.lin, r.dgain));
    }
}

// The table operations need no context: any pipe, even one outside 0..3.
TEST_F(ConversionTest, SnapsWithoutContext)
{
    Output o = capture([&] {
        for (int32_t pipe : {2, -1, 99}) {
            EXPECT_EQ(again(3000, pipe), std::make_pair(2976u, 0x075Du));
            EXPECT_EQ(dgain(3000, pipe), std::make_pair(2976u, 0x01BAu));
        }
    });
    EXPECT_EQ(o.err, "");
}

// Every gain up to 20000 and a large random sample of 32-bit gains select the
// row the scan selects, in both tables.
TEST_F(ConversionTest, SnapAgreesWithTheScanEverywhere)
{
    auto check = [&](uint32_t g) {
        uint32_t r = scan_row(g);
        auto a = again(g);
        auto d = dgain(g);
        if (a.first != steps().lin[r] || a.second != steps().again[r] || d.first != steps().lin[r] ||
            d.second != steps().dgain[r]) {
            ADD_FAILURE() << "gain " << g << ": row " << r << " expected, got " << a.first << "/0x"
                          << std::hex << a.second << "/0x" << d.second;
            return false;
        }
        return true;
    };
    for (uint32_t g = 0; g <= 20000; ++g) {
        if (!check(g)) {
            return;
        }
    }
    std::mt19937 rng(2335);
    for (int i = 0; i < 200000; ++i) {
        uint32_t g = static_cast<uint32_t>(rng());
        // Half the sample below 2^16, where the steps are.
        if (i % 2 == 0) {
            g &= 0xFFFF;
        }
        if (!check(g)) {
            return;
        }
    }
}

TEST_F(ConversionTest, NullAddressReportsAndWritesNothing)
{
    for (auto slot : {ae(0).pfnAgainCalcTable, ae(0).pfnDgainCalcTable}) {
        uint32_t g = 3000, code = 0xDEAD;
        Output o = capture([&] {
            slot(0, nullptr, &code);
            slot(0, &g, nullptr);
        });
        EXPECT_EQ(code, 0xDEADu);
        EXPECT_EQ(g, 3000u);
        EXPECT_EQ(reports(o.err).size(), 2u);
    }
    Output o = capture([&] {
        uint32_t code = 0;
        ae(0).pfnAgainCalcTable(0, nullptr, &code);
        ae(0).pfnDgainCalcTable(0, nullptr, &code);
    });
    EXPECT_EQ(reports(o.err), (std::vector<Report>{report("cmos_again_calc_table", "Null Pointer!"),
                                                   report("cmos_dgain_calc_table", "Null Pointer!")}));
}

struct IntTimeRow {
    uint32_t t;
    uint32_t e00, e01, e02;
};

// 16 * time over three registers, high part first, at most 65524 lines.
TEST_F(ConversionTest, IntegrationTimeEncoding)
{
    const IntTimeRow rows[] = {
        {2240, 0x00, 0x8C, 0x00},  {0, 0x00, 0x00, 0x00},     {1, 0x00, 0x00, 0x10},
        {16, 0x00, 0x01, 0x00},    {4095, 0x00, 0xFF, 0xF0},  {4096, 0x01, 0x00, 0x00},
        {65523, 0x0F, 0xFF, 0x30}, {65524, 0x0F, 0xFF, 0x40}, {65525, 0x0F, 0xFF, 0x40},
        {65535, 0x0F, 0xFF, 0x40}, {65536, 0x0F, 0xFF, 0x40}, {0xFFFFFFFF, 0x0F, 0xFF, 0x40},
    };
    for (const IntTimeRow &r : rows) {
        SCOPED_TRACE(r.t);
        SnsRegsInfo before = ctx(0)->astRegsList[0];
        ae(0).pfnInttimeUpdate(0, r.t);
        SnsRegsInfo &list = ctx(0)->astRegsList[0];
        EXPECT_EQ(reg_data(ctx(0), vsensor::kE3e00), r.e00);
        EXPECT_EQ(reg_data(ctx(0), vsensor::kE3e01), r.e01);
        EXPECT_EQ(reg_data(ctx(0), vsensor::kE3e02), r.e02);
        // Nothing else of the list changes, no flag included.
        for (uint32_t e = vsensor::kE3e00; e <= vsensor::kE3e02; ++e) {
            before.astI2cEntry[e].u32Data = list.astI2cEntry[e].u32Data;
        }
        EXPECT_EQ(std::memcmp(&before, &list, sizeof(list)), 0);
    }
}

TEST_F(ConversionTest, IntegrationTimeWithoutContextOnlyReports)
{
    SnsCtx before = *ctx(0);
    Output o = capture([&] {
        ae(0).pfnInttimeUpdate(1, 100);
        ae(0).pfnInttimeUpdate(4, 100);
        ae(0).pfnInttimeUpdate(-1, 100);
    });
    EXPECT_EQ(reports(o.err), std::vector<Report>(3, report("cmos_inttime_update", "Null Pointer!")));
    EXPECT_EQ(std::memcmp(&before, ctx(0), sizeof(before)), 0);
    EXPECT_EQ(ctx(1), nullptr);
}

} // namespace
} // namespace sc2335test
