// SPDX-License-Identifier: MIT
// Gain update and the sensor's compensation registers, through the AE
// callback table, with the virtual sensor answering the reads of 0x3040,
// 0x3974 and 0x3975 and the platform stand-in reporting the exposure level.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sc2335/ae_default.h"
#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

namespace sc2335test {
namespace {

using platform::Fn;
using vsensor::Entry;
using vsensor::Fault;

// The five compensation entries, 0x5787, 0x5788, 0x5790, 0x5791, 0x5799.
struct Comp {
    uint32_t d[5];
    bool operator==(const Comp &o) const { return std::memcmp(d, o.d, sizeof(d)) == 0; }
};
std::ostream &operator<<(std::ostream &os, const Comp &c)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "{%02x %02x %02x %02x %02x}", c.d[0], c.d[1], c.d[2], c.d[3], c.d[4]);
    return os << buf;
}
constexpr Entry kCompEntries[5] = {vsensor::kE5787, vsensor::kE5788, vsensor::kE5790, vsensor::kE5791,
                                   vsensor::kE5799};
const Comp kHighV = {{0x00, 0x00, 0x00, 0x00, 0x07}};
const Comp kHighLevel = {{0x10, 0x06, 0x10, 0x10, 0x07}};
const Comp kLowLevel = {{0x10, 0x06, 0x10, 0x10, 0x00}};
// Not a setting the update chooses: shows that the entries were kept.
const Comp kMarker = {{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}};

class GainsUpdateTest : public Sc2335Test {
  protected:
    void SetUp() override
    {
        Sc2335Test::SetUp();
        setup_pipe(0);
        ASSERT_EQ(lib().i2c_init(0), 0);
        vsensor::set_reg(0x3040, 0x40);
    }

    void gains(uint32_t again, uint32_t dgain, int32_t pipe = 0) { ae(0).pfnGainsUpdate(pipe, again, dgain); }
    // The three updates of the process that leave the compensation alone.
    void warm_up()
    {
        for (int i = 0; i < 3; ++i) {
            gains(0x0340, 0x0080);
        }
    }
    void set_v(uint32_t v)
    {
        vsensor::set_reg(0x3974, static_cast<uint8_t>(v >> 8));
        vsensor::set_reg(0x3975, static_cast<uint8_t>(v));
    }
    Comp comp(int32_t pipe = 0)
    {
        Comp c;
        for (int i = 0; i < 5; ++i) {
            c.d[i] = reg_data(ctx(pipe), kCompEntries[i]);
        }
        return c;
    }
    void set_comp(const Comp &c, int32_t pipe = 0)
    {
        for (int i = 0; i < 5; ++i) {
            reg_data(ctx(pipe), kCompEntries[i]) = c.d[i];
        }
    }
    uint32_t data(Entry e, int32_t pipe = 0) { return reg_data(ctx(pipe), e); }
    size_t queries()
    {
        size_t n = 0;
        for (const auto &c : platform::calls()) {
            n += c.fn == Fn::QueryExpInfo;
        }
        return n;
    }
};

// The gain codes' bytes go to their entries; bits above 15 are dropped.
TEST_F(GainsUpdateTest, GainEntriesTakeTheCodeBytes)
{
    gains(0x1F7F, 0x07FE);
    EXPECT_EQ(data(vsensor::kE3e08), 0x1Fu);
    EXPECT_EQ(data(vsensor::kE3e09), 0x7Fu);
    EXPECT_EQ(data(vsensor::kE3e06), 0x07u);
    EXPECT_EQ(data(vsensor::kE3e07), 0xFEu);
    gains(0xABCD0341, 0x12340082);
    EXPECT_EQ(data(vsensor::kE3e08), 0x03u);
    EXPECT_EQ(data(vsensor::kE3e09), 0x41u);
    EXPECT_EQ(data(vsensor::kE3e06), 0x00u);
    EXPECT_EQ(data(vsensor::kE3e07), 0x82u);
}

// The first three updates of the process, on any pipe, write the gains,
// 0x363c and both 0x3812 entries, but neither read 0x3974/0x3975 nor touch
// the compensation entries; the fourth does.
TEST_F(GainsUpdateTest, FirstThreeUpdatesSkipTheCompensation)
{
    setup_pipe(1);
    ASSERT_EQ(lib().i2c_init(1), 0);
    set_v(0x2000);
    set_comp(kMarker, 0);
    set_comp(kMarker, 1);
    const int32_t pipes[3] = {0, 1, 0};
    for (int32_t pipe : pipes) {
        reg_data(ctx(pipe), vsensor::kE3812First) = 0x55;
        reg_data(ctx(pipe), vsensor::kE3812Second) = 0x55;
        reg_data(ctx(pipe), vsensor::kE363c) = 0x55;
        gains(0x0741, 0x0182, pipe);
        EXPECT_EQ(data(vsensor::kE3e08, pipe), 0x07u);
        EXPECT_EQ(data(vsensor::kE3e07, pipe), 0x82u);
        EXPECT_EQ(data(vsensor::kE3812First, pipe), 0x00u);
        EXPECT_EQ(data(vsensor::kE363c, pipe), 0x07u);
        EXPECT_EQ(data(vsensor::kE3812Second, pipe), 0x30u);
        EXPECT_EQ(comp(pipe), kMarker);
    }
    EXPECT_EQ(vsensor::reads(), std::vector<uint16_t>{0x3040});
    EXPECT_EQ(queries(), 3u);

    gains(0x0741, 0x0182, 1);
    EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3040, 0x3974, 0x3975, 0x3974}));
    EXPECT_EQ(comp(1), kHighV);
    EXPECT_EQ(comp(0), kMarker);

    // A fresh load of the library counts again from the start.
    reload();
    vsensor::reset();
    setup_pipe(0);
    ASSERT_EQ(lib().i2c_init(0), 0);
    set_v(0x2000);
    warm_up();
    EXPECT_EQ(comp(0), kLowLevel);
    gains(0x0340, 0x0080);
    EXPECT_EQ(comp(0), kHighV);
}

// A pipe without a context: one report; no query, no read, no count.
TEST_F(GainsUpdateTest, NoContextIsNotCounted)
{
    Output o = capture([&] {
        for (int32_t pipe : {1, 2, 4, -1}) {
            gains(0x0340, 0x0080, pipe);
        }
    });
    EXPECT_EQ(reports(o.err), std::vector<Report>(4, report("cmos_gains_update", "Null Pointer!")));
    EXPECT_EQ(queries(), 0u);
    EXPECT_TRUE(vsensor::reads().empty());

    set_v(0x2000);
    set_comp(kMarker);
    warm_up();
    EXPECT_EQ(comp(), kMarker);
    gains(0x0340, 0x0080);
    EXPECT_EQ(comp(), kHighV);
}

// Every update queries the exposure level for its pipe; a query that fills
// nothing leaves the level 0.
TEST_F(GainsUpdateTest, ExposureQueryPerUpdate)
{
    set_v(0x0000);
    warm_up();
    platform::set_exp_level(3200);
    gains(0x0340, 0x0080);
    EXPECT_EQ(comp(), kHighLevel);
    EXPECT_EQ(platform::calls().back().fn, Fn::QueryExpInfo);
    EXPECT_EQ(platform::calls().back().pipe, 0);
    EXPECT_EQ(queries(), 4u);

    platform::set_exp_fill(false);
    platform::set_status(Fn::QueryExpInfo, -5); // not examined
    set_comp(kMarker);
    gains(0x0340, 0x0080);
    EXPECT_EQ(platform::exp_level_on_entry(), 0u);
    EXPECT_EQ(comp(), kLowLevel);
}

struct Reg363cRow {
    int reg3040;
    uint32_t again;
    uint32_t expect;
};

TEST_F(GainsUpdateTest, Reg363cFollowsTheSensorAndTheGain)
{
    // clang-format off
    const Reg363cRow rows[] = {
        {0x40, 0x037F, 0x0E}, {0x40, 0x0340, 0x0E}, {0x40, 0x06FF, 0x0E}, {0x40, 0x0740, 0x07},
        {0x40, 0x1F7F, 0x07}, {0x41, 0x037F, 0x0F}, {0x41, 0x0740, 0x07}, {0x42, 0x037F, 0x07},
        {0x00, 0x0340, 0x07}, {0xC0, 0x0340, 0x07}, {0xFF, 0x0340, 0x07}, {-1, 0x0340, 0x07},
    };
    // clang-format on
    for (const Reg363cRow &r : rows) {
        SCOPED_TRACE(r.reg3040);
        SCOPED_TRACE(r.again);
        reload();
        vsensor::reset();
        setup_pipe(0);
        ASSERT_EQ(lib().i2c_init(0), 0);
        if (r.reg3040 < 0) {
            vsensor::fail(Fault::Read, 1);
        } else {
            vsensor::set_reg(0x3040, static_cast<uint8_t>(r.reg3040));
        }
        gains(r.again, 0x0080);
        EXPECT_EQ(data(vsensor::kE363c), r.expect);
    }
}

// 0x3040 is read until a read succeeds with a value other than 0xFF, then
// kept for every pipe for the life of the library.
TEST_F(GainsUpdateTest, Reg3040IsReadOnceAndShared)
{
    vsensor::script(0x3040, {-1, 0xFF, 0x41});
    gains(0x0340, 0x0080);
    EXPECT_EQ(data(vsensor::kE363c), 0x07u);
    gains(0x0340, 0x0080);
    EXPECT_EQ(data(vsensor::kE363c), 0x07u);
    gains(0x0340, 0x0080);
    EXPECT_EQ(data(vsensor::kE363c), 0x0Fu);
    EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3040, 0x3040, 0x3040}));

    vsensor::set_reg(0x3040, 0x40);
    setup_pipe(2);
    ASSERT_EQ(lib().i2c_init(2), 0);
    gains(0x0340, 0x0080, 2);
    EXPECT_EQ(data(vsensor::kE363c, 2), 0x0Fu);
    // A new sensor global init of the pipe does not forget it either.
    isp(0).pfnSnsGlobalInit(0);
    gains(0x0340, 0x0080);
    EXPECT_EQ(data(vsensor::kE363c), 0x0Fu);
    std::vector<uint16_t> reads = vsensor::reads();
    ASSERT_GE(reads.size(), 3u);
    EXPECT_EQ(std::count(reads.begin() + 3, reads.end(), 0x3040), 0);
}

struct CompRow {
    uint32_t v;
    uint32_t level;
    const Comp *expect; // null: kept
};

// The first row that applies: v above 4160; level at least 3200; level at
// most 2400 with v at most 4143; otherwise the entries keep their data.
TEST_F(GainsUpdateTest, CompensationRowsByValueAndLevel)
{
    // clang-format off
    const CompRow rows[] = {
        {4161, 0, &kHighV},          {4161, 3200, &kHighV},       {0xFFFF, 0xFFFFFFFF, &kHighV},
        {4160, 3200, &kHighLevel},   {0, 3200, &kHighLevel},      {4160, 0xFFFFFFFF, &kHighLevel},
        {4143, 2400, &kLowLevel},    {0, 0, &kLowLevel},          {4143, 0, &kLowLevel},
        {4144, 2400, nullptr},       {4160, 2400, nullptr},       {4160, 0, nullptr},
        {0, 2401, nullptr},          {4143, 2401, nullptr},       {0, 3199, nullptr},
    };
    // clang-format on
    warm_up();
    for (const CompRow &r : rows) {
        SCOPED_TRACE(r.v);
        SCOPED_TRACE(r.level);
        set_v(r.v);
        platform::set_exp_level(r.level);
        set_comp(kMarker);
        gains(0x0340, 0x0080);
        EXPECT_EQ(comp(), r.expect != nullptr ? *r.expect : kMarker);
    }
}

// The high byte is read twice around the low byte; unless both reads agree
// the compensation entries keep their data, and everything else is written.
TEST_F(GainsUpdateTest, UnstableOrFailedReadsKeepTheCompensation)
{
    // clang-format off
    struct {
        std::vector<int> reads3974;
        std::vector<int> reads3975;
        bool kept;
    } rows[] = {
        {{0x10, 0x11}, {0x00}, true},  // the high byte moved
        {{0x10, -1}, {0x00}, true},    // the second read failed
        {{-1, 0x10}, {0x00}, true},    // the first read failed
        {{-1, 0xFF}, {0x00}, false},   // a failed first read looks like 0xFF: v = 0xFF00
        {{0x10, 0x10}, {-1}, false},   // a failed low byte reads 0xFF: v = 0x10FF
    };
    // clang-format on
    warm_up();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.reads3974[0]);
        SCOPED_TRACE(r.reads3974[1]);
        vsensor::script(0x3974, r.reads3974);
        vsensor::script(0x3975, r.reads3975);
        set_comp(kMarker);
        reg_data(ctx(0), vsensor::kE3812First) = 0x55;
        reg_data(ctx(0), vsensor::kE3812Second) = 0x55;
        gains(0x0F40, 0x0380);
        EXPECT_EQ(comp(), r.kept ? kMarker : kHighV);
        EXPECT_EQ(data(vsensor::kE3e08), 0x0Fu);
        EXPECT_EQ(data(vsensor::kE3e06), 0x03u);
        EXPECT_EQ(data(vsensor::kE363c), 0x07u);
        EXPECT_EQ(data(vsensor::kE3812First), 0x00u);
        EXPECT_EQ(data(vsensor::kE3812Second), 0x30u);
    }
    // A read failure is the virtual sensor's; the update reports nothing.
    vsensor::fail(Fault::Read, 3);
    set_comp(kMarker);
    Output o = capture([&] { gains(0x0340, 0x0080); });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(comp(), kMarker);
}

// A run of frames as the platform drives them: integration time, both snaps
// and the gain update, then a changes-only hand-over, with what it flags and
// prints.
struct RoadFrame {
    uint32_t intTime, again, dgain;
    uint32_t v, level;
    uint32_t slowLines; // 0: none
    std::vector<int> flagged;
    const char *printed;
};
using E = Entry;
// clang-format off
const RoadFrame kRoad[] = {
    // Defaults again: nothing to write.
    {2240, 1024, 1024, 0x1100, 0, 0, {}, ""},
    // Analogue gain 4: 0x0F40, 0x363c to 0x07.
    {2240, 4096, 1024, 0x1100, 0, 0, {E::kE3e08, E::kE3812First, E::kE363c, E::kE3812Second},
     "R5787 = 0x10, R5799 = 0x0\n"},
    // Integration time 1000 lines, digital gain 2000 (code 0x00FA).
    {1000, 4096, 2000, 0x1100, 0, 0, {E::kE3e01, E::kE3e02, E::kE3e07}, ""},
    // Fourth update: v = 4352 chooses the first compensation row.
    {1000, 4096, 2000, 0x1100, 0, 0,
     {E::kE3812First, E::kE5787, E::kE5788, E::kE5790, E::kE5791, E::kE5799,
      E::kE3812Second},
     "R5787 = 0x0, R5799 = 0x7\n"},
    {1000, 4096, 2000, 0x1100, 0, 0, {}, ""},
    // v 4096 at level 2500: kept.
    {1000, 4100, 2000, 0x1000, 2500, 0, {}, ""},
    // Level 3300: second row; 0x5799 stays 0x07.
    {1000, 4096, 2000, 0x1000, 3300, 0,
     {E::kE3812First, E::kE5787, E::kE5788, E::kE5790, E::kE5791, E::kE3812Second},
     "R5787 = 0x10, R5799 = 0x7\n"},
    // A slow frame rate of 4500 lines: register value 2255 = 0x08CF.
    {1000, 4096, 2000, 0x1000, 3300, 4500, {E::kE320e, E::kE320f}, ""},
    // Back to gain 1 at a low level: 0x363c 0x0E and the third row.
    {1000, 1024, 2000, 0x1000, 100, 0,
     {E::kE3e08, E::kE3812First, E::kE363c, E::kE5799, E::kE3812Second},
     "R5787 = 0x10, R5799 = 0x0\n"},
};
// clang-format on

TEST_F(GainsUpdateTest, FramesHandOverWhatChanged)
{
    fetch_regs(0, false);
    AeSnsDefault dft{};
    int n = 0;
    for (const RoadFrame &f : kRoad) {
        SCOPED_TRACE(n++);
        set_v(f.v);
        platform::set_exp_level(f.level);
        if (f.slowLines != 0) {
            ae(0).pfnSlowFramerateSet(0, f.slowLines, &dft);
        }
        ae(0).pfnInttimeUpdate(0, f.intTime);
        uint32_t again = f.again, dgain = f.dgain, againCode = 0, dgainCode = 0;
        ae(0).pfnAgainCalcTable(0, &again, &againCode);
        ae(0).pfnDgainCalcTable(0, &dgain, &dgainCode);
        ae(0).pfnGainsUpdate(0, againCode, dgainCode);

        SnsRegsInfo regs{};
        Output o = capture([&] { regs = fetch_regs(0, true); });
        EXPECT_EQ(flagged(regs), f.flagged);
        EXPECT_EQ(o.out, f.printed);
        EXPECT_EQ(o.err, "");
    }
    EXPECT_EQ(data(vsensor::kE3e07), 0xFAu);
    EXPECT_EQ(data(vsensor::kE320f), 0xCFu);
}

// The same reads with the register read as one combined transfer.
class GainsUpdateCombinedTest : public GainsUpdateTest {
  protected:
    const char *library_path() const override { return SC2335_LIB_COMBINED_PATH; }
};

TEST_F(GainsUpdateCombinedTest, ReadsTheSensorThroughCombinedTransfers)
{
    vsensor::set_reg(0x3040, 0x41);
    set_v(4161);
    warm_up();
    EXPECT_EQ(data(vsensor::kE363c), 0x0Fu);
    gains(0x0340, 0x0080);
    EXPECT_EQ(comp(), kHighV);
    EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3040, 0x3974, 0x3975, 0x3974}));
    vsensor::script(0x3974, {0x10, 0x11});
    set_comp(kMarker);
    gains(0x0340, 0x0080);
    EXPECT_EQ(comp(), kMarker);
}

} // namespace
} // namespace sc2335test
