// SPDX-License-Identifier: MIT
// AWB defaults: the calibration record and the per-pipe gains from the
// initial attributes.
#include <cstring>
#include <vector>

#include "sc2335/awb_default.h"
#include "support/sc2335_fixture.h"

namespace sc2335test {
namespace {

// Checks the 232-byte AWB default record that a pipe's registered callback fills in. A hand-built
// image of the record, written field by field at fixed offsets, is compared with what the callback
// returns, so a shift in layout shows up as well as a wrong value. The callback is reached through
// a pipe that has been set up, while initial gains may be stored before or after that setup. The
// last test covers the refusals, where the caller's buffer must stay as it was.
constexpr int32_t kNullPtr = SNS_ERR_NULL_PTR;

using Bytes = std::vector<uint8_t>;

// Copies through memcpy, so the offset needs no alignment. Nothing checks bounds: off + sizeof(T)
// must lie within the buffer.
template <typename T> T rd(const Bytes &b, size_t off)
{
    T v;
    std::memcpy(&v, b.data() + off, sizeof(v));
    return v;
}
// The argument's type sets how many bytes are written. A bare literal would deduce int and write
// four, hence the explicit wr<uint16_t> and wr<uint32_t> calls.
template <typename T> void wr(Bytes &b, size_t off, T v) { std::memcpy(b.data() + off, &v, sizeof(v)); }

// The colour matrices as signed coefficients, 256 = 1.0.
struct Matrix {
    uint16_t temp;
    int coef[9];
};
constexpr Matrix kMatrices[4] = {
    {7783, {493, -225, -12, -119, 505, -130, -61, -115, 432}},
    {5232, {480, -198, -26, -137, 521, -128, -78, -197, 531}},
    {3213, {474, -184, -34, -181, 546, -109, -126, -430, 812}},
    {2570, {567, -323, 12, -152, 497, -89, -215, -464, 935}},
};

// The record with every constant in place and the per-pipe fields given.
Bytes expected(uint16_t gain1, uint16_t gain2, const uint16_t (&init)[3])
{
    // Bytes that no write below reaches, such as 10-11, 36-39, 146-205 and 212-231, are thereby
    // expected to be zero.
    Bytes b(232, 0);
    wr<uint16_t>(b, 0, 5232);
    const uint16_t kRef[4] = {441, 256, 256, 404};
    for (size_t i = 0; i < 4; ++i) {
        wr(b, 2 + 2 * i, kRef[i]);
    }
    const int32_t kCoef[6] = {145, -67, -177, 233167, 128, -187295};
    for (size_t i = 0; i < 6; ++i) {
        wr(b, 12 + 4 * i, kCoef[i]);
    }
    wr(b, 40, gain1);
    wr(b, 42, gain2);
    wr<uint32_t>(b, 44, 1);
    const uint8_t kStep[16] = {128, 120, 115, 100, 83, 80, 73, 72, 72, 64, 56, 56, 56, 56, 56, 56};
    std::memcpy(&b[48], kStep, 16);
    wr<uint16_t>(b, 64, 4);
    for (size_t e = 0; e < 4; ++e) {
        // An entry takes 20 bytes, a temperature and nine coefficients of 2 bytes each, so entry 3
        // starts at 126 and ends before 146.
        size_t off = 66 + 20 * e;
        wr(b, off, kMatrices[e].temp);
        for (size_t i = 0; i < 9; ++i) {
            int c = kMatrices[e].coef[i];
            // Stored as sign and magnitude, not two's complement: -225 becomes 0x8000 | 225 =
            // 0x80E1, and 493 stays 0x01ED.
            wr(b, off + 2 + 2 * i, static_cast<uint16_t>(c < 0 ? 0x8000 | -c : c));
        }
    }
    for (size_t i = 0; i < 3; ++i) {
        wr(b, 206 + 2 * i, init[i]);
    }
    return b;
}

class AwbDefaultTest : public Sc2335Test {
  protected:
    // The record as the AWB library gets it for a pipe, from a record filled
    // with 0xFF bytes.
    Bytes fetch(int32_t pipe)
    {
        // The 0xFF fill exposes bytes the callback leaves unwritten, since the expected image
        // holds zero in its gaps.
        Bytes rec(sizeof(AwbSnsDefault), 0xFF);
        Output o = capture([&] {
            EXPECT_EQ(awb(pipe).pfnGetAwbDefault(pipe, reinterpret_cast<AwbSnsDefault *>(rec.data())), 0);
        });
        EXPECT_EQ(o.err, "");
        return rec;
    }
    void set_gains(int32_t pipe, uint16_t r, uint16_t g, uint16_t b, uint16_t gain1, uint16_t gain2)
    {
        SnsInitAttr attr{};
        attr.au16InitWbGain[0] = r;
        attr.au16InitWbGain[1] = g;
        attr.au16InitWbGain[2] = b;
        attr.u16WbCalibGain1 = gain1;
        attr.u16WbCalibGain2 = gain2;
        ASSERT_EQ(set_init(pipe, attr), 0);
    }
};

TEST_F(AwbDefaultTest, RecordByteForByteWithoutInitialAttributes)
{
    EXPECT_EQ(sizeof(AwbSnsDefault), 232u);
    setup_pipe(0);
    EXPECT_EQ(awb(0).pfnReserved, nullptr);
    Bytes rec = fetch(0);
    Bytes want = expected(0, 0, {0, 0, 0});
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(rec[i], want[i]) << "byte " << i;
    }

    // Entry 0 as stored words, and the one positive off-diagonal coefficient.
    const uint16_t kEntry0[10] = {7783,   0x01ED, 0x80E1, 0x800C, 0x8077,
                                  0x01F9, 0x8082, 0x803D, 0x8073, 0x01B0};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(rd<uint16_t>(rec, 66 + 2 * i), kEntry0[i]) << i;
    }
    EXPECT_EQ(rd<uint16_t>(rec, 66 + 3 * 20 + 2 + 2 * 2), 0x000C);
}

// Every row of each valid matrix, decoded from the stored words, sums to 1.0.
TEST_F(AwbDefaultTest, MatrixRowsSumToUnity)
{
    setup_pipe(0);
    Bytes rec = fetch(0);
    uint16_t count = rd<uint16_t>(rec, 64);
    ASSERT_EQ(count, 4);
    for (size_t e = 0; e < count; ++e) {
        for (size_t r = 0; r < 3; ++r) {
            int sum = 0;
            for (size_t c = 0; c < 3; ++c) {
                // Coefficients are row-major after the entry's temperature. Row 0 of entry 0 gives
                // 493 - 225 - 12 = 256.
                uint16_t w = rd<uint16_t>(rec, 66 + 20 * e + 2 + 2 * (3 * r + c));
                sum += (w & 0x8000) != 0 ? -(w & 0x7FFF) : w;
            }
            EXPECT_EQ(sum, 256) << "entry " << e << ", row " << r;
        }
    }
}

TEST_F(AwbDefaultTest, PerPipeGainsFromInitialAttributes)
{
    set_gains(1, 300, 256, 400, 7, 9);
    set_gains(0, 111, 222, 333, 44, 55);
    setup_pipe(0);
    setup_pipe(1);
    // Pipe 2 gets no initial attributes, so its gains must read zero rather than those of a
    // neighbour.
    setup_pipe(2);
    EXPECT_EQ(fetch(1), expected(7, 9, {300, 256, 400}));
    EXPECT_EQ(fetch(0), expected(44, 55, {111, 222, 333}));
    EXPECT_EQ(fetch(2), expected(0, 0, {0, 0, 0}));

    // Values stored later reach the next call.
    set_gains(1, 1, 2, 3, 4, 5);
    // No new setup_pipe call comes between, so the callback must read the stored gains at call
    // time.
    EXPECT_EQ(fetch(1), expected(4, 5, {1, 2, 3}));
}

TEST_F(AwbDefaultTest, NullRecordOrNoContextLeavesRecordUntouched)
{
    setup_pipe(0);
    struct Case {
        int32_t pipe;
        bool nullRecord;
    };
    // Only pipe 0 is set up: pipe 1 has no context, and -1 and SNS_PIPE_NUM fall just outside the
    // valid range.
    for (Case c :
         {Case{0, true}, Case{1, false}, Case{1, true}, Case{-1, false}, Case{SNS_PIPE_NUM, false}}) {
        SCOPED_TRACE(::testing::Message() << "pipe " << c.pipe << (c.nullRecord ? ", null record" : ""));
        Bytes rec(sizeof(AwbSnsDefault), 0xFF);
        Output o = capture([&] {
            // The callback always comes from pipe 0; only the pipe number passed to it varies.
            EXPECT_EQ(awb(0).pfnGetAwbDefault(
                          c.pipe, c.nullRecord ? nullptr : reinterpret_cast<AwbSnsDefault *>(rec.data())),
                      kNullPtr);
        });
        EXPECT_EQ(reports(o.err), (std::vector<Report>{report("cmos_get_awb_default", "Null Pointer!")}));
        EXPECT_EQ(rec, Bytes(sizeof(AwbSnsDefault), 0xFF));
    }
}

} // namespace
} // namespace sc2335test
