// SPDX-License-Identifier: MIT
// ISP defaults: the default record, the black level, and the tuning tables
// reached through the addresses the record publishes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "defaults/isp_table_layout.h"
#include "sc2335/isp_default.h"
#include "support/sc2335_fixture.h"

namespace sc2335test {
namespace {

constexpr int32_t kNullPtr = SNS_ERR_NULL_PTR;
// Width of one address slot: 4 bytes on a 32-bit host, 8 on a 64-bit one. The offset helpers below
// derive every shift in the record from it.
constexpr size_t kPtr = sizeof(void *);

// ---- Reading records and tables by byte offset ------------------------------

template <typename T> T rd(const void *base, size_t off)
{
    // Copied rather than read through a cast pointer: the offset may not be aligned for T, and the
    // storage behind base is plain bytes.
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof(v));
    return v;
}

// A byte offset of the 32-bit layout of the default record, moved to where
// the natural layout of this build puts it (the 17 address slots at offset 8
// widen on 64-bit hosts).
size_t rec_off(size_t off32) { return off32 < 8 ? off32 : off32 + ISP_TABLE_SLOT_NUM * (kPtr - 4); }
// Slot k follows k pointers after the 8 header bytes. With 8-byte pointers slot 4 is at 8 + 4 * 8
// = 40, and slot_off(17) = 144 is the first byte after the slots, the same place rec_off(76)
// gives.
size_t slot_off(int k) { return 8 + static_cast<size_t>(k) * kPtr; }

using Bytes = std::vector<uint8_t>;

// A table's address as the record carries it.
const uint8_t *table(const Bytes &rec, int k) { return rd<const uint8_t *>(rec.data(), slot_off(k)); }

// Value lists: literal runs and repeated values, as the tables are described.
using Vals = std::vector<long>;
// The parentheses matter: Vals(n, v) is n copies of v, while braces would be taken as a list of
// two elements.
Vals rep(long v, size_t n) { return Vals(n, v); }
Vals cat(std::initializer_list<Vals> parts)
{
    // The parts are joined in order into a fresh list, so a caller may pass the list it assigns
    // to, as table4_byte_table() does with its growing result.
    Vals out;
    for (const Vals &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Width and signedness of a table element. S16 is kept apart from U16 because -50 read as unsigned
// would come out as 65486.
enum class W { U8, U16, S16, U32 };

// Widens any element to long, so that every table value can be compared with a Vals entry whatever
// its stored type.
long rd_as(W w, const uint8_t *p, size_t off)
{
    switch (w) {
    case W::U8: return rd<uint8_t>(p, off);
    case W::U16: return rd<uint16_t>(p, off);
    case W::S16: return rd<int16_t>(p, off);
    case W::U32: return static_cast<long>(rd<uint32_t>(p, off));
    }
    return 0;
}
// Both 16-bit kinds fall through to 2, so a new enumerator of another width needs its own case
// here.
size_t width(W w) { return w == W::U8 ? 1 : w == W::U32 ? 4 : 2; }
W elem_width(sc2335::layout::Ty t)
{
    using sc2335::layout::Ty;
    // Types other than the three named ones are read as single bytes. A wider type added to the
    // layout has to be added here too, or its values would be compared byte by byte.
    return t == Ty::U16 ? W::U16 : t == Ty::S16 ? W::S16 : t == Ty::U32 ? W::U32 : W::U8;
}

// Consecutive elements of a table from element `index` of member `key` on
// (running on into the members after it, of the same width).
struct Span {
    int slot;
    // Member name as the layout spells it; FixedTableContents looks up its offset and element type
    // with it.
    const char *key;
    // Counted in elements, not bytes: index 16 of a 16-bit member starts 32 bytes into it.
    size_t index;
    Vals vals;
};

// A value in the little-endian byte image of a record.
struct Image {
    Bytes b;
    // Starts out all zero, so any byte that no put sets is expected to be zero in the record as
    // well.
    explicit Image(size_t n) : b(n, 0) {}
    // Copies in host byte order without a range check; off + n must stay within the size given to
    // the constructor.
    void put(size_t off, const void *v, size_t n) { std::memcpy(&b[off], v, n); }
    void u8(size_t off, uint8_t v) { put(off, &v, 1); }
    void u16(size_t off, uint16_t v) { put(off, &v, 2); }
    void u32(size_t off, uint32_t v) { put(off, &v, 4); }
    void put_as(W w, size_t off, uint32_t v)
    {
        switch (w) {
        case W::U8: u8(off, static_cast<uint8_t>(v)); break;
        case W::U32: u32(off, v); break;
        // U16 and S16 share this branch, as both store the same low 16 bits.
        default: u16(off, static_cast<uint16_t>(v));
        }
    }
    void f32(size_t off, const char *dec)
    {
        // The record is compared byte by byte, so the float has to match in every bit and not just
        // within a tolerance.
        float f = std::strtof(dec, nullptr); // the nearest float to the decimal
        put(off, &f, 4);
    }
};

// Base for the tests that read the default record. Each test calls setup_pipe(0) before fetch(),
// which takes its callback from isp(0) whatever pipe it asks for; the tables are then read through
// the addresses in the returned bytes.
class IspDefaultTest : public Sc2335Test {
  protected:
    // The default record as the ISP library gets it for a pipe, from a record
    // filled with 0xFF bytes.
    Bytes fetch(int32_t pipe, int32_t expect = 0)
    {
        // The 0xFF filling tells a byte written as zero from one never written: a skipped byte
        // stays 0xFF and fails against the expected zero.
        Bytes rec(sizeof(IspCmosDefault), 0xFF);
        Output o = capture([&] {
            EXPECT_EQ(isp(0).pfnGetIspDefault(pipe, reinterpret_cast<IspCmosDefault *>(rec.data())), expect);
        });
        // Any error text fails the test, so the null-pointer cases, which do expect reports, call
        // the callback directly instead of using fetch().
        EXPECT_EQ(o.err, "");
        return rec;
    }
};

// ---- The default record -----------------------------------------------------

// The default record but its address slots: header, noise coefficients,
// sensor and the ISP library's settings, at the offsets of the 32-bit layout.
Image expected_record()
{
    Image want(sizeof(IspCmosDefault));
    struct Field {
        // Offset in the 32-bit layout; rec_off() moves it when the image is filled, so the list
        // below holds for both pointer sizes.
        size_t off32;
        W w;
        uint32_t v;
    };
    // Bytes not listed here or below stay zero in the image and are therefore checked as zero, for
    // example offsets 140 to 687 between the noise coefficients and the sensor fields.
    const Field kFields[] = {
        {0, W::U8, 0x7B}, {1, W::U8, 0x6F}, {2, W::U8, 0x00}, {76, W::U32, 5},  {688, W::U32, 2335},
        {692, W::U8, 0},  {696, W::U32, 1}, {700, W::U8, 10}, {701, W::U8, 0},  {702, W::U8, 1},
        {703, W::U8, 2},  {704, W::U32, 1}, {708, W::U16, 2}, {710, W::U16, 2}, {712, W::U32, 4095},
        {716, W::U32, 1}, {720, W::U32, 1}, {724, W::U32, 1}, {728, W::U32, 1}, {732, W::U16, 2},
        {734, W::U16, 2}, {736, W::U8, 0},  {737, W::U8, 1},  {738, W::U8, 1},  {739, W::U8, 2},
    };
    for (const Field &f : kFields) {
        // With 8-byte pointers the 17 slots add 68 bytes: offset 76 becomes 144 and 688 becomes
        // 756, while offsets 0 to 7 stay where they are.
        want.put_as(f.w, rec_off(f.off32), f.v);
    }
    // Kept as decimal text so that f32() does the rounding to the nearest float.
    const char *kIso[5][3] = {{"100", "0.060231", "0.233816"},
                              {"200", "0.113017", "0.44975"},
                              {"400", "0.212748", "0.937471"},
                              {"800", "0.354252", "2.216004"},
                              {"1600", "0.65729", "4.290183"}};
    for (size_t r = 0; r < 5; ++r) {
        for (size_t c = 0; c < 3; ++c) {
            // Each row takes 12 bytes, three floats of 4. The last one, row 4 and column 2, is at
            // 80 + 48 + 8 = 136, so the block ends just before 140.
            want.f32(rec_off(80 + 12 * r + 4 * c), kIso[r][c]);
        }
    }
    const uint16_t kTriple[6] = {378, 256, 430, 439, 256, 439};
    for (size_t i = 0; i < 6; ++i) {
        // Six 16-bit values at offsets 740, 742 and so on up to 750.
        want.u16(rec_off(740 + 2 * i), kTriple[i]);
    }
    return want;
}

TEST_F(IspDefaultTest, DefaultRecordByteForByte)
{
    // The fixed total holds only with 4-byte pointers, since wider slots make the record longer.
    if (kPtr == 4) {
        EXPECT_EQ(sizeof(IspCmosDefault), 768u);
    }
    setup_pipe(0);
    Bytes rec = fetch(0);
    const Image want = expected_record();
    for (size_t i = 0; i < rec.size(); ++i) {
        // Addresses depend on where the library is loaded, so the slot bytes cannot be compared
        // with fixed values. The loop after this one checks them for null or non-null only.
        if (i >= slot_off(0) && i < slot_off(ISP_TABLE_SLOT_NUM)) {
            continue;
        }
        // Covers padding too, which must therefore be written as zero. The assertion stops at the
        // first wrong byte instead of reporting a whole shifted record.
        ASSERT_EQ(rec[i], want.b[i]) << "byte " << i;
    }
    for (int k = 0; k < ISP_TABLE_SLOT_NUM; ++k) {
        // These two slots carry no table and must be null; each of the others must have an
        // address.
        if (k == 12 || k == 13) {
            EXPECT_EQ(table(rec, k), nullptr) << "slot " << k;
        } else {
            EXPECT_NE(table(rec, k), nullptr) << "slot " << k;
        }
    }
}

TEST_F(IspDefaultTest, SameTablesForEveryPipeAndCall)
{
    setup_pipe(0);
    setup_pipe(1);
    Bytes a = fetch(0);
    Bytes b = fetch(1);
    // The address slots are part of this comparison, so equal records also mean that both pipes
    // are given the very same tables and not copies.
    EXPECT_EQ(a, b);
    EXPECT_EQ(fetch(0), a);

    // The image mode comes from the pipe's context at the time of the call.
    ctx(1)->u8ImgMode = 1;
    Bytes c = fetch(1);
    EXPECT_EQ(c[rec_off(692)], 1);
    // With the image mode put back to 0 the record must equal the first one, which shows that the
    // mode changed this one byte and nothing else.
    c[rec_off(692)] = 0;
    EXPECT_EQ(c, a);
}

// The tables are distinct and each is at least as long as its layout.
TEST_F(IspDefaultTest, TablesDoNotOverlap)
{
    setup_pipe(0);
    Bytes rec = fetch(0);
    std::vector<std::pair<const uint8_t *, size_t>> t;
    for (int k = 0; k < ISP_TABLE_SLOT_NUM; ++k) {
        // Slots with a layout size of 0 are left out, since they have no extent that could overlap
        // another table.
        if (sc2335::layout::kLayouts[k].size != 0) {
            t.emplace_back(table(rec, k), sc2335::layout::kLayouts[k].size);
        }
    }
    // Pairs sort by address first. Once they are in order, checking each table against its next
    // neighbour is enough to rule out an overlap between any two.
    std::sort(t.begin(), t.end());
    // Written as i + 1 < size, because size - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        // A table of 100 bytes at address 1000 needs the next one at 1100 or later. Two slots
        // sharing one address give a distance of 0 and fail as well.
        EXPECT_GE(static_cast<size_t>(t[i + 1].first - t[i].first), t[i].second);
    }
}

// ---- Null record, no context ------------------------------------------------

TEST_F(IspDefaultTest, NullRecordOrNoContextLeavesRecordUntouched)
{
    // Only pipe 0 is set up, so pipe 2 is a valid number without a context, while -1 and
    // SNS_PIPE_NUM lie just outside the range. All of them must end in the same result and the
    // same report.
    setup_pipe(0);
    struct Case {
        int32_t pipe;
        bool nullRecord;
    };
    for (Case c :
         {Case{0, true}, Case{2, false}, Case{2, true}, Case{-1, false}, Case{SNS_PIPE_NUM, false}}) {
        SCOPED_TRACE(::testing::Message() << "pipe " << c.pipe << (c.nullRecord ? ", null record" : ""));
        Bytes rec(sizeof(IspCmosDefault), 0xFF);
        Bytes blc(64, 0xFF);
        auto *pRec = c.nullRecord ? nullptr : reinterpret_cast<IspCmosDefault *>(rec.data());
        auto *pBlc = c.nullRecord ? nullptr : reinterpret_cast<IspBlackLevel *>(blc.data());
        Output o = capture([&] {
            EXPECT_EQ(isp(0).pfnGetIspDefault(c.pipe, pRec), kNullPtr);
            EXPECT_EQ(isp(0).pfnGetIspBlackLevel(c.pipe, pBlc), kNullPtr);
        });
        // Exactly one report from each callback, in call order. A null record for a pipe without a
        // context still gives one report, not two.
        EXPECT_EQ(reports(o.err), (std::vector<Report>{report("cmos_get_isp_default", "Null Pointer!"),
                                                       report("cmos_get_isp_black_level", "Null Pointer!")}));
        // Says something only for the cases that pass the buffers; with a null record the
        // callbacks never see them.
        EXPECT_EQ(rec, Bytes(sizeof(IspCmosDefault), 0xFF));
        EXPECT_EQ(blc, Bytes(64, 0xFF));
    }
}

// ---- Black level ------------------------------------------------------------

TEST_F(IspDefaultTest, BlackLevelWritesOnlyItsTwelveBytes)
{
    setup_pipe(3);
    Bytes blc(64, 0xFF); // the ISP library's record goes on beyond 12 bytes
    Output o = capture(
        [&] { EXPECT_EQ(isp(3).pfnGetIspBlackLevel(3, reinterpret_cast<IspBlackLevel *>(blc.data())), 0); });
    EXPECT_EQ(o.err, "");
    // A zero 32-bit word, then four 16-bit levels of 260 at offsets 4, 6, 8 and 10, which makes up
    // the twelve bytes.
    EXPECT_EQ(rd<uint32_t>(blc.data(), 0), 0u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rd<uint16_t>(blc.data(), 4 + 2 * i), 260) << i;
    }
    // The remaining 64 - 12 = 52 bytes must still hold the filling; a callback that cleared or
    // copied a larger record would be caught here.
    EXPECT_EQ(Bytes(blc.begin() + 12, blc.end()), Bytes(52, 0xFF));
}

// ---- Fixed table contents ---------------------------------------------------

// Table 4's byte table: 31 except column 2, column 5 and columns 13 to 15.
Vals table4_byte_table()
{
    // Each column list holds one value for each of the 32 rows, here 7 + 3 + 22.
    const Vals col2 = cat({rep(20, 7), {23, 25, 28}, rep(31, 22)});
    const Vals col5 = cat({{26, 26, 27, 28, 28, 29, 30, 30}, rep(31, 24)});
    const Vals col13 = {1,  2,  4,  5,  7,  8,  9,  10, 12, 13, 14, 15, 17, 18, 19, 20,
                        22, 23, 24, 26, 26, 26, 26, 27, 27, 27, 27, 28, 28, 28, 28, 28};
    Vals bytes;
    for (size_t r = 0; r < 32; ++r) {
        // Row 0 comes out as 31 throughout except 20 in column 2, 26 in column 5 and 1 in columns
        // 13 to 15.
        Vals row = rep(31, 16);
        row[2] = col2[r];
        row[5] = col5[r];
        row[13] = row[14] = row[15] = col13[r];
        // Appends row by row, giving 32 * 16 = 512 values in the order the table stores them.
        bytes = cat({bytes, row});
    }
    return bytes;
}

// Table 2 has no entry here, and the au16Curve members of tables 0 and 3 are left out: the curve
// tests check those by selected points and by their shape.
std::vector<Span> spans_0_to_3()
{
    return {
        // Table 0
        {0, "au8Reserved0", 0, rep(0, 8)},
        {0, "au8Setting", 0, {0,  2, 0, 2, 1,  2,  8,  0,  8,   6,  6,  64,  50,
                              12, 8, 0, 0, 35, 64, 32, 96, 253, 64, 32, 200, 5}},
        {0, "au16Unity", 0, rep(1024, 33)},
        {0, "au16Tail", 0, {46082, 46134}},
        {0, "au8Reserved1", 0, rep(0, 4)},
        {0, "au16Threshold", 0, {200, 400, 600, 1000, 0, 200, 400, 600, 1000, 1000, 1000, 1000, 1000, 1000}},
        // Table 1
        {1, "u32Flag", 0, {1}},
        {1, "aau8Row", 0, rep(64, 16)},
        {1, "aau8Row", 16, {32, 32, 30, 28, 28, 28, 24, 22, 20, 18, 18, 18, 18, 18, 18, 18}},
        {1, "aau8Row", 32, cat({{3, 3, 3, 5}, rep(7, 12)})},
        {1, "aau8Row", 48, {1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 7, 7, 7, 7, 7, 7}},
        // Table 3
        {3, "au8Reserved", 0, {0, 0}},
    };
}

// The two 16-bit tables aau16Table1 and aau16Table2 are not listed; they have tests of their own
// further down. The pieces of aau8Rows add up to 12 rows of 16, so a changed repeat count shifts
// every value after it.
std::vector<Span> spans_4()
{
    const Vals t4bytes = table4_byte_table();
    return {
        // Table 4
        {4, "au8Setting0", 0, {110, 128, 128, 149}},
        {4, "au8Setting1", 0, rep(31, 32)},
        {4, "au16Row0", 0,
         cat({{420, 420},
              rep(390, 5),
              {370, 350, 330, 310, 290},
              rep(270, 6),
              {266, 260, 244},
              rep(230, 6),
              {210, 190, 190, 170, 150}})},
        {4, "au16Row1", 0,
         cat({{120, 123, 125, 128, 130, 135, 140, 148, 160, 168, 180, 190, 200},
              rep(210, 5),
              {200, 190, 185, 175, 165, 160, 146, 136, 130, 128, 125, 123, 120, 120}})},
        {4, "au16Setting2", 0, {160, 100}},
        {4, "au8Setting3", 0, {55, 70, 10, 9, 128, 180, 60, 18, 28, 32, 31, 23}},
        {4, "au16Setting4", 0, {67, 6}},
        {4, "aau8Table0", 0, t4bytes},
        {4, "au16Row2", 0, cat({{160, 170, 180, 180, 160, 160, 155}, rep(170, 9)})},
        {4, "au16Row3", 0, cat({{130, 115}, rep(100, 8), rep(96, 6)})},
        {4, "aau8Rows", 0,
         cat({{58, 70, 75, 70, 65, 55, 40, 40, 30, 30, 40, 40, 10, 10, 10, 10},
              {70, 87, 90, 80, 80, 70, 60, 55, 45, 45, 50, 50, 15, 15, 15, 15},
              {8, 8, 7, 7, 7, 6, 5, 5},
              rep(0, 8),
              {9, 9, 8, 8, 7, 7, 6, 6},
              rep(0, 8),
              rep(128, 10),
              rep(120, 6),
              rep(160, 16),
              {50, 50, 50, 55, 57, 60, 61},
              rep(62, 9),
              rep(18, 16),
              {28},
              rep(31, 15),
              rep(31, 4),
              rep(16, 4),
              rep(31, 8),
              rep(31, 16),
              {25, 27},
              rep(31, 14)})},
        {4, "au16Row4", 0, cat({{67, 70, 72, 74}, rep(80, 12)})},
        {4, "au8Reserved", 0, rep(0, 16)},
    };
}

// Long members are either given as one joined list or split by index, 16 elements to a row. The
// aau8Row list of table 5 has six rows of 16 and one more 0, 97 values in all.
std::vector<Span> spans_5_to_9()
{
    return {
        // Table 5
        {5, "u32Flag", 0, {1}},
        {5, "u8Setting", 0, {36}},
        {5, "aau8Row", 0,
         cat({{50, 50, 50, 56, 64, 48},
              rep(0, 10),
              {80, 72, 64, 56, 48, 32, 24, 20, 12, 8, 6, 2, 1, 1, 1, 1},
              {0, 0, 40, 40, 40, 50},
              rep(60, 10),
              {50, 45, 45, 45, 45, 40, 40, 30, 20, 10},
              rep(0, 6),
              {80, 80, 80, 80, 80, 72, 64, 54, 36, 8, 6, 2, 1, 1, 1, 1},
              {128, 128, 50, 60},
              rep(70, 12),
              {0}})},
        {5, "au16Row", 0, cat({rep(20, 6), rep(30, 10)})},
        {5, "au8Reserved1", 0, {0, 0}},
        // Table 6
        {6, "aau16Row", 0, cat({{130, 150, 150, 200, 230, 240, 240, 240, 240, 240}, rep(152, 6)})},
        {6, "aau16Row", 16, cat({{24, 24, 32, 32, 32, 32, 36, 36, 36, 40}, rep(50, 6)})},
        {6, "au8Reserved", 0, rep(0, 4)},
        // Table 7
        {7, "au16Setting", 0, {256, 4}},
        // Table 8
        {8, "u32Flag", 0, {1}},
        {8, "au8Setting", 0, {13, 13}},
        {8, "u16Setting", 0, {4800}},
        {8, "aau16Row", 0, cat({rep(4800, 4), rep(4960, 4), rep(5120, 4), rep(5280, 4)})},
        {8, "aau16Row", 16, cat({rep(128, 4), rep(129, 4), rep(130, 4), rep(131, 4)})},
        {8, "aau16Row", 32, cat({rep(16384, 5), rep(32768, 11)})},
        // Table 9
        {9, "u32Flag", 0, {1}},
        {9, "aau8Row", 0, {10, 10, 8, 8, 7, 7, 7, 6, 6, 6, 5, 4, 3, 2, 1, 0}},
        {9, "aau8Row", 16, {8, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5, 4, 3, 2, 1, 0}},
    };
}

// Goes from table 11 straight to 14, because slots 12 and 13 are null and there is nothing to
// read. The curve of table 11 is checked separately.
std::vector<Span> spans_10_to_16()
{
    // Table 10 repeats these rows, so each is built once and joined in several times below;
    // editing one changes every place that uses it.
    const Vals t10row = cat({{80, 100, 110, 110, 110, 120, 130, 150, 160}, rep(170, 7)});
    const Vals t10b = cat({{1, 1, 1, 1, 2, 2, 2}, rep(3, 9)});
    const Vals t10c = cat({{0, 0, 0, 0, 1, 1, 1}, rep(2, 9)});

    return {
        // Table 10
        {10, "u32Flag", 0, {1}},
        {10, "au8Reserved0", 0, cat({rep(0, 8), {96, 0, 0, 1}})},
        {10, "aau8Row", 0,
         cat({{86, 80, 80, 70, 70, 65, 65, 60, 50, 50, 50, 50, 50, 50, 40, 40},
              t10b,
              t10c,
              t10c,
              t10b,
              rep(0, 8)})},
        {10, "aau16RowA", 0, cat({t10row, t10row, t10row, t10row})},
        {10, "aau16RowB", 0,
         cat({{50, 50, 60, 65, 70, 75},
              rep(60, 10),
              rep(90, 16),
              {91, 92, 93, 94, 95, 96, 97, 98, 99},
              rep(100, 7)})},
        {10, "au16Tail", 0, {100, 0}},
        // Table 11
        {11, "u32Flag", 0, {1}},
        {11, "au16Row", 0,
         cat({{1300, 1300, 1250, 1200, 1150, 1100, 1050, 1000, 950, 900, 900}, rep(800, 5)})},
        // Table 14
        {14, "u32Param0", 0, {0, 1}},
        {14, "au16Param2", 0, {4032, 3008}},
        {14, "u32Param3", 0, {1}},
        {14, "au16Param4", 0, {500, 700}},
        {14, "u32Param5", 0, {0}},
        {14, "u16Param6", 0, {8}},
        {14, "aau8Row", 0, cat({rep(64, 4), {128}, rep(255, 11), rep(128, 5), rep(255, 11), {15, 15}})},
        {14, "au16Param8", 0, {3000, 0, 0, 20}},
        // Table 15
        {15, "au8Reserved", 0, cat({rep(0, 12), {128, 128, 0, 0}})},
        // Table 16
        {16, "u32Flag", 0, {1, 30}},
        {16, "au16Param1", 0, {1500, 1500, 0, 1500, 1500, 0, 4095, 1500, 0, 3200, 1500, 0}},
        {16, "as16Param2", 0, {-50, -50, -50}},
        {16, "au8Param3", 0, cat({rep(0, 7), {3}, rep(0, 16), rep(3, 16), {0, 0}})},
    };
}

std::vector<Span> fixed_spans()
{
    std::vector<Span> all;
    // The function names turn into pointers of one type, which lets the loop call each in turn. A
    // new group of spans has to be added to this list, or its values are never compared.
    for (auto part : {spans_0_to_3, spans_4, spans_5_to_9, spans_10_to_16}) {
        for (Span &s : part()) {
            // Each call returns a temporary list that lives until the inner loop ends, so its
            // spans can be moved out instead of copied.
            all.push_back(std::move(s));
        }
    }
    return all;
}

TEST_F(IspDefaultTest, FixedTableContents)
{
    setup_pipe(0);
    Bytes rec = fetch(0);
    for (const Span &s : fixed_spans()) {
        const uint8_t *t = table(rec, s.slot);
        const sc2335::layout::Seg *m = sc2335::layout::find(s.slot, s.key);
        // Looking members up by name keeps byte offsets out of the value lists. The assertions
        // below must come before m and t are used, as both are dereferenced in the loop.
        ASSERT_NE(t, nullptr);
        ASSERT_NE(m, nullptr) << "table " << s.slot << " has no " << s.key;
        W w = elem_width(m->ty);
        for (size_t i = 0; i < s.vals.size(); ++i) {
            // For table 8, aau16Row, index 32 and i = 5 this is the member's offset + 37 * 2 = 74
            // bytes, where the first 32768 is expected. The width of the named member applies to
            // the whole span, which is why a span may only run on into members of the same width.
            size_t off = m->off + (s.index + i) * width(w);
            ASSERT_EQ(rd_as(w, t, off), s.vals[i])
                << "table " << s.slot << ", " << s.key << ", offset " << off;
        }
    }
}

// ---- Curves -----------------------------------------------------------------

class IspCurveTest : public IspDefaultTest {
  protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, since setup_pipe() and fetch() build on it.
        IspDefaultTest::SetUp();
        setup_pipe(0);
        rec_ = fetch(0);
    }
    // n points of one width at a byte offset of a table.
    std::vector<long> curve(int slot, const char *key, size_t n)
    {
        // The key has to name a member of this slot's layout, because its offset and type are used
        // straight away.
        const sc2335::layout::Seg *m = sc2335::layout::find(slot, key);
        size_t off = m->off;
        W w = elem_width(m->ty);
        std::vector<long> v(n);
        for (size_t i = 0; i < n; ++i) {
            v[i] = rd_as(w, table(rec_, slot), off + i * width(w));
        }
        return v;
    }
    // Differences between neighbours: n points give n - 1 steps, and points 8, 8, 16 give 0, 8.
    // The curve tests judge the shape by these.
    static std::vector<long> steps(const std::vector<long> &v)
    {
        std::vector<long> s;
        for (size_t i = 1; i < v.size(); ++i) {
            s.push_back(v[i] - v[i - 1]);
        }
        return s;
    }
    // Checks single points by index; each index must be below the size of v.
    static void expect_points(const std::vector<long> &v, std::initializer_list<std::pair<size_t, long>> pts)
    {
        for (auto p : pts) {
            EXPECT_EQ(v[p.first], p.second) << "point " << p.first;
        }
    }
    static void expect_non_decreasing(const std::vector<long> &v)
    {
        for (size_t i = 1; i < v.size(); ++i) {
            // Equal neighbours pass, as table 0 needs with its first two points both 8. A failed
            // assertion leaves this helper only, and the calling test goes on.
            ASSERT_GE(v[i], v[i - 1]) << "point " << i;
        }
    }
    Bytes rec_;
};

TEST_F(IspCurveTest, Table0CurveGrowsWithHalvedSteps)
{
    std::vector<long> v = curve(0, "au16Curve", 200);
    expect_points(
        v, {{0, 8}, {1, 8}, {2, 16}, {50, 1543}, {96, 19458}, {136, 42201}, {168, 56586}, {199, 65234}});
    expect_non_decreasing(v);
    std::vector<long> s = steps(v); // s[i]: from point i to i + 1
    size_t shrinking = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        // At these three points the step drops to about half of the one before, so they are tested
        // by ratio and not counted as shrinking.
        if (i == 96 || i == 136 || i == 168) {
            double ratio = static_cast<double>(s[i]) / static_cast<double>(s[i - 1]);
            EXPECT_GE(ratio, 0.4) << "step at " << i;
            EXPECT_LE(ratio, 0.6) << "step at " << i;
        } else if (s[i] < s[i - 1]) {
            ++shrinking;
        }
    }
    // There are 199 steps, so up to 19 may be smaller than the one before them.
    EXPECT_LE(shrinking, s.size() / 10) << "the steps mostly grow";
}

TEST_F(IspCurveTest, Table2SegmentsShrinkAndJump)
{
    std::vector<long> v = curve(2, "au32Curve", 258);
    expect_points(v, {{0, 0},
                      {1, 3821},
                      {2, 7131},
                      {4, 11691},
                      {8, 17118},
                      {16, 28659},
                      {32, 50066},
                      {64, 105708},
                      {128, 269464},
                      {192, 529147},
                      {256, 1033701},
                      {257, 1048575}});
    expect_non_decreasing(v);
    // Indices of the steps that start a new segment. Here the step must grow, and everywhere else
    // it must shrink strictly; even two equal steps in a row fail.
    const std::vector<size_t> jumps = {9, 21, 37, 53, 69, 102, 134, 166, 202, 233, 249};
    std::vector<long> s = steps(v);
    for (size_t i = 1; i < s.size(); ++i) {
        if (std::find(jumps.begin(), jumps.end(), i) != jumps.end()) {
            EXPECT_GT(s[i], s[i - 1]) << "segment start " << i;
        } else {
            // For example, the points 0, 3821 and 7131 give steps of 3821 and then 3310.
            EXPECT_LT(s[i], s[i - 1]) << "step at " << i;
        }
    }
}

TEST_F(IspCurveTest, Table3SteepThenFlat)
{
    std::vector<long> v = curve(3, "au16Curve", 1025);
    expect_points(v, {{0, 0},
                      {1, 19},
                      {2, 38},
                      {4, 77},
                      {8, 156},
                      {16, 308},
                      {32, 596},
                      {64, 981},
                      {128, 1466},
                      {256, 2164},
                      {512, 3012},
                      {768, 3608},
                      {1024, 4095}});
    expect_non_decreasing(v);
    std::vector<long> s = steps(v);
    for (size_t i = 0; i < 32; ++i) { // between the first 33 points
        EXPECT_GE(s[i], 17) << i;
        EXPECT_LE(s[i], 21) << i;
    }
    // With 1025 points there are 1024 steps, so this covers steps 924 to 1023.
    for (size_t i = s.size() - 100; i < s.size(); ++i) { // the last 100 steps
        EXPECT_GE(s[i], 1) << i;
        EXPECT_LE(s[i], 2) << i;
    }
}

TEST_F(IspCurveTest, Table11Curve)
{
    std::vector<long> v = curve(11, "au16Curve", 128);
    expect_points(v, {{0, 516}, {16, 674}, {32, 811}, {64, 924}, {96, 993}, {127, 1024}});
    expect_non_decreasing(v);
}

// ---- Table 4's 32-row tables ------------------------------------------------

// Rows of 16 16-bit values at a byte offset of table 4.
std::vector<std::vector<long>> rows32(const uint8_t *t4, size_t off)
{
    std::vector<std::vector<long>> rows(32, std::vector<long>(16));
    for (size_t r = 0; r < 32; ++r) {
        for (size_t c = 0; c < 16; ++c) {
            // Rows follow each other without gaps: row 2, column 3 is element 35, 70 bytes after
            // the start.
            rows[r][c] = rd<uint16_t>(t4, off + 2 * (16 * r + c));
        }
    }
    return rows;
}

// The shared value of a column group rises to its peak and falls back.
void expect_rise_and_fall(const std::vector<std::vector<long>> &rows, size_t col, size_t peakRow, long peak)
{
    // Starts at row 1 because each row is compared with the one above. Equal neighbours are
    // allowed on both sides of the peak, but the peak row must hold the exact value.
    for (size_t r = 1; r < 32; ++r) {
        if (r <= peakRow) {
            EXPECT_GE(rows[r][col], rows[r - 1][col]) << "column " << col << ", row " << r;
        } else {
            EXPECT_LE(rows[r][col], rows[r - 1][col]) << "column " << col << ", row " << r;
        }
    }
    EXPECT_EQ(rows[peakRow][col], peak) << "column " << col;
}

// Both ends of the range count, and every column is compared with the first one.
void expect_equal_columns(const std::vector<std::vector<long>> &rows, size_t from, size_t to)
{
    for (size_t r = 0; r < 32; ++r) {
        for (size_t c = from + 1; c <= to; ++c) {
            EXPECT_EQ(rows[r][c], rows[r][from]) << "row " << r << ", column " << c;
        }
    }
}

TEST_F(IspDefaultTest, Table4FirstRowTable)
{
    setup_pipe(0);
    auto rows = rows32(table(fetch(0), 4), sc2335::layout::find(4, "aau16Table1")->off);
    EXPECT_EQ(rows[0], (std::vector<long>{269, 262, 190, 135, 160, 128, 128, 128, 128, 128, 128, 128, 128, 28,
                                          28, 28}));
    EXPECT_EQ(rows[31], (std::vector<long>{258, 258, 265, 275, 207, 207, 207, 207, 207, 207, 207, 207, 207,
                                           186, 186, 186}));
    // Once columns 5 to 12 and 13 to 15 are known to be equal, the rise and fall below needs
    // checking in one column of each group only.
    expect_equal_columns(rows, 5, 12);
    expect_equal_columns(rows, 13, 15);
    expect_rise_and_fall(rows, 5, 11, 352);
    expect_rise_and_fall(rows, 13, 23, 353);
}

TEST_F(IspDefaultTest, Table4SecondRowTable)
{
    setup_pipe(0);
    auto rows = rows32(table(fetch(0), 4), sc2335::layout::find(4, "aau16Table2")->off);
    EXPECT_EQ(rows[0], (std::vector<long>{250, 256, 262, 279, 320, 417, 320, 320, 432, 258, 400, 224, 224,
                                          224, 224, 224}));
    EXPECT_EQ(rows[31], (std::vector<long>{235, 349, 375, 364, 423, 444, 498, 600, 700, 700, 700, 402, 402,
                                           402, 402, 402}));
    expect_equal_columns(rows, 11, 15);
    for (size_t r = 1; r < 32; ++r) {
        // Column 0 may stay level but never rises on its way from 250 in row 0 to 235 in row 31.
        EXPECT_LE(rows[r][0], rows[r - 1][0]) << "row " << r;
    }
}

// ---- Table 7's grids --------------------------------------------------------

// Non-increasing down to its lowest value, non-decreasing after it.
bool valley(const std::vector<long> &v)
{
    // Takes the first position of the lowest value. Repeats of it right after count as the rising
    // side, where equal neighbours are allowed.
    size_t lo = static_cast<size_t>(std::min_element(v.begin(), v.end()) - v.begin());
    for (size_t i = 1; i < v.size(); ++i) {
        // Up to the lowest position a rise breaks the shape, after it a fall does. The values 4,
        // 0, 10 pass with the lowest at 1, while 4, 0, 10, 9 fail at the last one.
        if (i <= lo ? v[i] > v[i - 1] : v[i] < v[i - 1]) {
            return false;
        }
    }
    return true;
}

TEST_F(IspDefaultTest, Table7Grids)
{
    const long kMax[8] = {644, 683, 689, 694, 994, 914, 909, 862};
    setup_pipe(0);
    // The fetched record is gone after this statement, but t7 stays usable because it points at
    // the library's table and not into the record.
    const uint8_t *t7 = table(fetch(0), 7);
    const size_t kGrids = sc2335::layout::find(7, "aaau16Grid")->off;
    for (size_t g = 0; g < 8; ++g) {
        SCOPED_TRACE(::testing::Message() << "grid " << g);
        long v[17][17];
        for (size_t r = 0; r < 17; ++r) {
            for (size_t c = 0; c < 17; ++c) {
                // One grid is 17 * 17 values of 2 bytes, 578 in all. The top right corner of grid
                // 1 is thus 578 + 32 = 610 bytes after the first grid, where 683 is expected.
                v[r][c] = rd<uint16_t>(t7, kGrids + 578 * g + 2 * (17 * r + c));
            }
        }
        long lo = v[0][0], hi = v[0][0];
        for (auto &row : v) {
            lo = std::min(lo, *std::min_element(row, row + 17));
            hi = std::max(hi, *std::max_element(row, row + 17));
        }
        EXPECT_TRUE(lo == 0 || lo == 1) << lo;
        // [8][8] is the middle of the 17 by 17 grid; the lowest value may also lie one row above
        // it or one column to its left.
        EXPECT_TRUE(v[8][8] == lo || v[7][8] == lo || v[8][7] == lo) << "lowest value near the centre";
        EXPECT_EQ(hi, kMax[g]);
        // Together with the line before, this places the highest value of each grid in the last
        // column of the first row.
        EXPECT_EQ(v[0][16], kMax[g]);
        for (size_t i = 0; i < 17; ++i) {
            std::vector<long> row(v[i], v[i] + 17), col;
            for (size_t r = 0; r < 17; ++r) {
                // Gathers column i into a list so that valley() can judge rows and columns alike.
                col.push_back(v[r][i]);
            }
            EXPECT_TRUE(valley(row)) << "row " << i;
            EXPECT_TRUE(valley(col)) << "column " << i;
        }
        // Only grid 0 has rows compared value by value, the first and the middle one; the other
        // grids rely on the shape and extreme values checked above.
        if (g == 0) {
            EXPECT_EQ(std::vector<long>(v[0], v[0] + 17),
                      (std::vector<long>{619, 478, 377, 298, 238, 196, 162, 148, 148, 151, 173, 200, 269, 307,
                                         388, 509, 644}));
            EXPECT_EQ(std::vector<long>(v[8], v[8] + 17),
                      (std::vector<long>{413, 308, 232, 172, 117, 72, 52, 4, 0, 10, 37, 80, 126, 181, 248,
                                         336, 445}));
        }
    }
}

} // namespace
} // namespace sc2335test
