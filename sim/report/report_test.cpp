// SPDX-License-Identifier: MIT
// The simulator's reports: the decoded defaults against the records the
// plug-in fills, the SVG plot's structure, size and determinism, and the
// page's quoting of what it carries.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "defaults_report.h"
#include "page.h"
#include "support/sc2335_fixture.h"
#include "svg_plot.h"
#include "tuning_note.h"

namespace sc2335test {
namespace {

using nlohmann::json;

// Copies the bytes out with memcpy, so `off` need not be aligned for T. The caller must keep off +
// sizeof(T) within the table: nothing here knows its size.
template <typename T> T rd(const void *base, size_t off)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof(v));
    return v;
}

// The sizes of the tables behind the seventeen slots (0: none).
constexpr size_t kTableSize[ISP_TABLE_SLOT_NUM] = {536, 68,  1032, 2052, 3048, 136, 68, 4628, 104,
                                                   36,  332, 292,  0,    0,    68,  16, 80};

// Each test calls fill() first; until then r_ is null. The expect_ helpers below take one part of
// the JSON and the matching record and mix two kinds of check: equality with the record, and
// literals that pin the decoding itself.
class DefaultsReportTest : public Sc2335Test {
  protected:
    // The four records as the platform gets them for pipe 0, with initial
    // attributes and a frame rate of 25 fps.
    void fill()
    {
        // These gains come back in the AWB record and are checked downstream: 300, 256 and 400
        // over 256 give the 1.172, 1.000 and 1.562 the text test looks for. Change them here and
        // those expectations must change too.
        SnsInitAttr attr{};
        attr.au16InitWbGain[0] = 300;
        attr.au16InitWbGain[1] = 256;
        attr.au16InitWbGain[2] = 400;
        attr.u16WbCalibGain1 = 7;
        attr.u16WbCalibGain2 = 9;
        ASSERT_EQ(set_init(0, attr), 0);
        setup_pipe(0);
        r_ = std::make_unique<sim::DefaultRecords>();
        // Zeroed before the plug-in fills it, so a byte that no call writes reads as zero instead
        // of whatever the heap held, and the reports stay repeatable.
        std::memset(r_.get(), 0, sizeof(*r_));
        ASSERT_EQ(isp(0).pfnGetIspDefault(0, &r_->isp), 0);
        ASSERT_EQ(isp(0).pfnGetIspBlackLevel(0, &r_->black), 0);
        ASSERT_EQ(ae(0).pfnGetAeDefault(0, &r_->ae), 0);
        // Takes the AE record just filled, so it has to follow pfnGetAeDefault. The 25 fps and
        // 2700 line expectations rest on this call.
        ae(0).pfnFpsSet(0, 25.0f, &r_->ae);
        ASSERT_EQ(awb(0).pfnGetAwbDefault(0, &r_->awb), 0);
    }
    std::unique_ptr<sim::DefaultRecords> r_;
};

// The ISP record's fields and its noise coefficients.
void expect_isp(const json &i, const IspCmosDefault &d)
{
    EXPECT_EQ(i["u8Head0"], d.u8Head0);
    EXPECT_EQ(i["u32SensorId"], 2335u);
    EXPECT_EQ(i["u32Param8"], d.u32Param8);
    EXPECT_EQ(i["aau16Triple"][1][0], d.aau16Triple[1][0]);
    EXPECT_EQ(i["stIsoCoefTable"]["u32Count"], 5u);
    // An assertion that stops the function, because indexing a const JSON array past its end, as
    // row 4 below would on a shorter one, is undefined.
    ASSERT_EQ(i["stIsoCoefTable"]["astRow"].size(), 5u);
    // JSON numbers are held as double. A float widened to double and narrowed again is unchanged,
    // so exact comparison is sound once the value is read back as float.
    EXPECT_EQ(i["stIsoCoefTable"]["astRow"][4]["f32CoefB"].get<float>(), d.stIsoCoefTable.astRow[4].f32CoefB);
    EXPECT_EQ(i["stIsoCoefTable"]["unused_rows_zero"], true);
}

// The tables' contents, read here through the record's addresses.
void expect_tables(const json &t, const IspCmosDefault &d)
{
    ASSERT_EQ(t.size(), size_t(ISP_TABLE_SLOT_NUM));
    // Slots 12 and 13 have size 0 in kTableSize, and an absent table is null in the JSON, so the
    // array keeps its length and slot numbers stay valid as indexes.
    EXPECT_TRUE(t[12].is_null() && t[13].is_null());
    const void *const *slot = d.apTable;
    // This curve starts at byte 100 of its table, so entry 199 lies at 100 + 398 = 498. The
    // offsets in this function are written out by hand to check the report's view of the layout
    // independently.
    EXPECT_EQ(t[0]["au16Curve"][199], rd<uint16_t>(slot[0], 100 + 2 * 199));
    EXPECT_EQ(t[2]["au32Curve"][257], rd<uint32_t>(slot[2], 4 * 257));
    EXPECT_EQ(t[3]["au16Curve"][1024], rd<uint16_t>(slot[3], 2 * 1024));
    // Rows hold 16 two-byte entries and start at byte 696: row 31 begins at 696 + 2 * 16 * 31 =
    // 1688.
    EXPECT_EQ(t[4]["aau16Table1"][31][0], rd<uint16_t>(slot[4], 696 + 2 * 16 * 31));
    EXPECT_EQ(t[7]["aaau16Grid"][0][0][16], rd<uint16_t>(slot[7], 4 + 2 * 16));
    // The very last grid entry. A grid is 17 x 17 = 289 entries, so the index is 7 * 289 + 16 * 17
    // + 16 = 2311 and the offset 4 + 4622 = 4626, whose two bytes end exactly at the table's 4628.
    // A wrong stride in any dimension would miss it.
    EXPECT_EQ(t[7]["aaau16Grid"][7][16][16], rd<uint16_t>(slot[7], 4 + 2 * (7 * 289 + 16 * 17 + 16)));
    EXPECT_EQ(t[16]["as16Param2"][0], rd<int16_t>(slot[16], 32));
    // The literal beside the comparison above proves the entry is read as signed; as unsigned it
    // would be 65486.
    EXPECT_EQ(t[16]["as16Param2"][0], -50);
    // Byte fields are written as hex text, two digits a byte, so these 24 digits are 12 bytes.
    EXPECT_EQ(t[15]["au8Reserved"], "000000000000000000000000");
}

void expect_ae(const json &a, const AeSnsDefault &d)
{
    EXPECT_EQ(a["u32FrameLenStd"], d.u32FrameLenStd);
    EXPECT_EQ(a["u32FrameLenStd_fps"], 25.0);
    EXPECT_EQ(a["f32Fps"].get<float>(), d.f32Fps);
    EXPECT_EQ(a["u32LinesPer500ms"], d.u32LinesPer500ms);
    // Lines times 1e6 / 67500 gives microseconds. The comparison is exact, so the report has to
    // arrive at the same double as this expression.
    EXPECT_EQ(a["u32LinesPer500ms_us"], d.u32LinesPer500ms * 1e6 / 67500);
    EXPECT_EQ(a["stIntTimeRange"]["u32Max"], d.stIntTimeRange.u32Max);
    EXPECT_EQ(a["stAgainRange"]["u32Max"], d.stAgainRange.u32Max);
    EXPECT_EQ(a["stAgainRange"]["u32Max_gain"], 15.875);
    EXPECT_EQ(a["stDgainRange"]["u32Min_dB"], 0.0);
    // The tolerance only covers the binary form of 24.01, so the report must already have rounded
    // to two decimals. For scale, a gain of 15.875x is about 24.0143 dB unrounded and would fail.
    EXPECT_NEAR(a["stDgainRange"]["u32Max_dB"].get<double>(), 24.01, 1e-9);
    EXPECT_EQ(a["au32LibParam3556"][0], d.au32LibParam3556[0]);
    EXPECT_EQ(a["au8LibZero156"], std::string(2 * AE_LIB_ZERO_BLOCK_BYTES, '0'));
}

void expect_awb(const json &w, const AwbSnsDefault &d)
{
    const AwbColorMatrix &m0 = d.stColorMatrixTable.astMatrix[0];
    EXPECT_EQ(w["stColorMatrixTable"]["u16Count"], 4u);
    EXPECT_EQ(w["stColorMatrixTable"]["astMatrix"][0]["u16ColorTemp"], m0.u16ColorTemp);
    EXPECT_EQ(w["stColorMatrixTable"]["astMatrix"][0]["au16Coef"][1], m0.au16Coef[1]);
    // Stored coefficients are sign and magnitude with 256 = 1.0, not two's complement: bit 15 is
    // the sign. 0x80e1 has magnitude 0xe1 = 225, hence -225 / 256 = -0.879. The flat index 1 in
    // au16Coef becomes row 0, column 1 in the factors.
    EXPECT_EQ(w["stColorMatrixTable"]["astMatrix"][0]["au16Coef_factor"][0][1], -225 / 256.0);
    EXPECT_EQ(w["stColorMatrixTable"]["astMatrix"][3]["au16Coef_factor"][0][2], 12 / 256.0);
    EXPECT_EQ(w["as32WbCalibCoef"][5], d.as32WbCalibCoef[5]);
    EXPECT_EQ(w["au16InitWbGain"], json({300, 256, 400}));
    // White balance gains use 256 = 1x, unlike the AE gains' 1024, so 400 reads as 1.5625.
    EXPECT_EQ(w["au16InitWbGain_gain"][2], 400 / 256.0);
    EXPECT_EQ(w["u16WbCalibGain2"], 9);
}

TEST_F(DefaultsReportTest, JsonParsesAndEqualsTheRecords)
{
    fill();
    const sim::DefaultRecords &r = *r_;
    std::ostringstream os;
    sim::write_defaults_json(r, os);
    json j = json::parse(os.str());
    // Going through text must lose nothing: the parsed output has to equal the object that was
    // never written out.
    EXPECT_EQ(j, sim::defaults_json(r));
    expect_isp(j["isp"], r.isp);
    expect_tables(j["isp"]["apTable"], r.isp);
    EXPECT_EQ(j["black"]["au16BlackLevel"], json({260, 260, 260, 260}));
    expect_ae(j["ae"], r.ae);
    expect_awb(j["awb"], r.awb);
}

// The JSON holds the tables' values, not their addresses: copies of the
// tables elsewhere give the same JSON, and one changed value shows.
TEST_F(DefaultsReportTest, JsonFollowsTableContentsNotAddresses)
{
    fill();
    // This copies the addresses, not the tables, so both records point at the plug-in's tables
    // until the loop below redirects the copy.
    sim::DefaultRecords copy = *r_;
    std::vector<std::vector<uint8_t>> tables;
    for (int k = 0; k < ISP_TABLE_SLOT_NUM; ++k) {
        if (kTableSize[k] != 0) {
            const auto *p = static_cast<const uint8_t *>(r_->isp.apTable[k]);
            tables.emplace_back(p, p + kTableSize[k]);
            // The address stays good when `tables` grows, because moving an inner vector keeps its
            // heap buffer. `tables` must outlive every use of `copy`.
            copy.isp.apTable[k] = tables.back().data();
        }
    }
    EXPECT_EQ(sim::defaults_json(copy).dump(2), sim::defaults_json(*r_).dump(2));

    // Entry 100 is 5 * 17 + 15. Indexing `tables` by slot number works here because slots 0 to 11
    // all have a size; after the two skipped slots the positions shift, and slot 14 sits at
    // tables[12].
    tables[7][4 + 2 * 100] ^= 1; // slot 7, grid 0, row 5, column 15
    json j = sim::defaults_json(copy);
    EXPECT_EQ(j["isp"]["apTable"][7]["aaau16Grid"][0][5][15], rd<uint16_t>(tables[7].data(), 4 + 2 * 100));
    EXPECT_NE(j, sim::defaults_json(*r_));
}

TEST_F(DefaultsReportTest, TextShowsDecodedValues)
{
    fill();
    std::ostringstream os;
    sim::write_defaults_text(*r_, os);
    const std::string s = os.str();
    // The first string ties three decodings together: at 67500 lines a second, 2700 lines last
    // 40000 us, which is one frame at 25 fps. In the matrix row, 0x01ed is 493 and 493 / 256 =
    // 1.926.
    for (const char *want :
         {"2700 lines = 40000.0 us, 25.000 fps", "16256 = 15.875x = 24.01 dB", "1024 = 1.000x = 0.00 dB",
          "[  1.926 -0.879 -0.047 ]   0x01ed 0x80e1 0x800c", "300 256 400 = 1.172 1.000 1.562",
          "  1600   0.65729  4.290183", "slot 12: none", "grid 7:"}) {
        EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s.substr(0, 4000);
    }
}

// ---- The plot ---------------------------------------------------------------

// One of the five predefined entities at i.
bool entity_at(const std::string &s, size_t i)
{
    // The closing semicolon is part of each match, so "&amp" alone is refused, and so are numeric
    // references such as "&#39;".
    for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
        if (s.compare(i, std::strlen(e), e) == 0) {
            return true;
        }
    }
    return false;
}

// The attributes of tag `name` from k on, each name="value" with no '<' or
// bare '&' in the value (a closing tag has none); k ends on the tag's '>' or
// "/>". Empty when well formed.
std::string attributes_error(const std::string &s, size_t &k, const std::string &name, bool closing)
{
    for (;;) {
        while (k < s.size() && s[k] == ' ') {
            ++k;
        }
        if (k >= s.size()) {
            return "unterminated tag " + name;
        }
        if (s[k] == '>' || s.compare(k, 2, "/>") == 0) {
            return "";
        }
        size_t eq = s.find('=', k);
        // A closing tag may hold nothing but spaces before its '>'. Reading s[eq + 1] is fine even
        // when '=' is the last character, since a string's element at size() is the null
        // character.
        if (closing || eq == std::string::npos || s[eq + 1] != '"') {
            return "bad attribute in " + name + " at " + std::to_string(k);
        }
        size_t end = s.find('"', eq + 2);
        if (end == std::string::npos) {
            return "unterminated attribute in " + name;
        }
        for (size_t a = eq + 2; a < end; ++a) {
            // An unescaped quote in a value would have ended it early, and the leftover text then
            // fails as a bad attribute on the next round.
            if (s[a] == '<' || (s[a] == '&' && !entity_at(s, a))) {
                return "bad character in attribute of " + name;
            }
        }
        k = end + 1;
    }
}

// The tag at i (a '<' there): its name and attributes, and the tags left
// open after it; i moves past it. Empty when well formed.
std::string tag_error(const std::string &s, size_t &i, std::vector<std::string> &open)
{
    bool closing = s[i + 1] == '/';
    size_t k = i + (closing ? 2 : 1), n0 = k;
    while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '-')) {
        ++k;
    }
    std::string name = s.substr(n0, k - n0);
    // Only letters, digits and '-' make a name, so "<!--", "<!DOCTYPE" and "<?" land here:
    // comments and declarations count as errors in the SVG.
    if (name.empty()) {
        return "bad tag at " + std::to_string(i);
    }
    if (std::string e = attributes_error(s, k, name, closing); !e.empty()) {
        return e;
    }
    // A self-closing tag: step from '/' to its '>' and leave the stack alone, as there is no
    // closing tag to wait for.
    if (s[k] == '/') {
        k += 1;
    } else if (closing) {
        if (open.empty() || open.back() != name) {
            return "unbalanced </" + name + ">";
        }
        open.pop_back();
    } else {
        open.push_back(name);
    }
    i = k + 1;
    return "";
}

// A small well-formedness check: tags balance, attribute values are quoted,
// and '<' and '&' appear only as markup and entities. Empty when well formed.
std::string xml_error(const std::string &s)
{
    std::vector<std::string> open;
    // rfind with position 0 can only match at the start, which makes it a prefix test. The XML
    // declaration is skipped here because tag_error would reject its '?'.
    size_t i = s.rfind("<?xml", 0) == 0 ? s.find("?>") + 2 : 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '&' && !entity_at(s, i)) {
            return "bare & at " + std::to_string(i);
        }
        // Stricter than XML, which mostly allows '>' in text: the plot is expected to escape it as
        // well.
        if (c == '>') {
            return "bare > at " + std::to_string(i);
        }
        if (c != '<') {
            ++i;
            continue;
        }
        if (std::string e = tag_error(s, i, open); !e.empty()) {
            return e;
        }
    }
    return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

// The point count of each polyline, by its series name as written.
std::map<std::string, size_t> polylines(const std::string &svg)
{
    std::map<std::string, size_t> out;
    for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) {
        // 13 is the length of data-series=" and the 8 below that of points=", so both positions
        // land on the first character of the value.
        size_t n0 = svg.find("data-series=\"", at) + 13;
        std::string name = svg.substr(n0, svg.find('"', n0) - n0);
        size_t p0 = svg.find("points=\"", at) + 8;
        std::string pts = svg.substr(p0, svg.find('"', p0) - p0);
        // Points are parted by single spaces, so n spaces mean n + 1 points; an empty list has to
        // be told apart, or it would count as one.
        out[name] = pts.empty() ? 0 : 1 + static_cast<size_t>(std::count(pts.begin(), pts.end(), ' '));
    }
    return out;
}

sim::Series series(const std::string &name, std::vector<double> v, const std::string &unit = "x")
{
    return {name, unit, std::move(v), ""};
}

TEST(SvgPlot, WellFormedWithEverySeriesAndItsLegend)
{
    struct Case {
        const char *what;
        std::vector<std::vector<sim::Series>> panels;
        std::vector<size_t> points; // per series, in order
    };
    // Series names must be unique within a case, since polylines() keys its map by name. The NAN
    // case expects 3 points from 4 values: a gap is left out of the line, not drawn as zero.
    const std::vector<Case> cases = {
        {"no panels", {}, {}},
        {"empty series", {{series("empty", {})}}, {0}},
        {"single frame", {{series("one", {5.0})}, {series("other", {0.0})}}, {1, 1}},
        {"constant", {{series("flat", std::vector<double>(50, 30.0), "fps")}}, {50}},
        {"constant zero and a gap", {{series("zero", {0, 0, NAN, 0})}}, {3}},
        {"markup in names", {{series("a<b & \"c\"", {1, 2, 3}, "<ms>"), series("d'e", {3, 2, 1})}}, {3, 3}},
        {"four panels",
         {{series("brightness", {10, 40, 80, 120}, ""), series("target", {100, 100, 100, 100}, "")},
          {series("integration time", {1, 10, 33.2, 33.2}, "ms")},
          {series("analogue gain", {1, 1, 1.5, 15.875}), series("digital gain", {1, 1, 1, 2})},
          {series("frame rate", {30, 30, 25, 12.5}, "fps")}},
         {4, 4, 4, 4, 4, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string svg = sim::render_svg({"Title <run> & more", "frame", c.panels});
        EXPECT_EQ(xml_error(svg), "");
        EXPECT_NE(svg.find(">Title &lt;run&gt; &amp; more</text>"), std::string::npos);
        // Searches the whole SVG for coordinates or labels printed from non-finite numbers, so no
        // title, series name or unit in the cases may contain "nan" or "inf".
        EXPECT_EQ(svg.find("nan"), std::string::npos);
        EXPECT_EQ(svg.find("inf"), std::string::npos);
        std::map<std::string, size_t> lines = polylines(svg);
        // Runs on across the panels, so each case's `points` needs one entry for every series, in
        // panel order.
        size_t k = 0;
        for (const auto &panel : c.panels) {
            for (const sim::Series &s : panel) {
                std::ostringstream name;
                for (char ch : s.name) {
                    name << (ch == '<'    ? "&lt;"
                             : ch == '&'  ? "&amp;"
                             : ch == '"'  ? "&quot;"
                             : ch == '\'' ? "&apos;"
                                          : std::string(1, ch));
                }
                // Checked before the lookup below, because operator[] on the map would quietly add
                // a missing series with a count of 0.
                ASSERT_EQ(lines.count(name.str()), 1u) << s.name;
                EXPECT_EQ(lines[name.str()], c.points[k++]) << s.name;
                // The leading '>' restricts the match to element text; in data-series the name
                // follows a quote instead.
                EXPECT_NE(svg.find(">" + name.str()), std::string::npos) << "legend of " << s.name;
            }
        }
    }
}

// Ticks fall on 1-2-5 steps covering the values, with the unit on the axis.
TEST(SvgPlot, NiceTicks)
{
    // Values from 1 to 15.875 take a step of 5, and the axis runs out to whole steps on both
    // sides, from 0 to 20. The missing 25 below shows that it stops there.
    std::string svg = sim::render_svg({"t", "frame", {{series("gain", {1.0, 15.875})}}});
    for (const char *label :
         {">0</text>", ">5</text>", ">10</text>", ">15</text>", ">20</text>", ">x</text>"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
    EXPECT_EQ(svg.find(">25</text>"), std::string::npos);
    svg = sim::render_svg({"t", "frame", {{series("small", {0.012, 0.047})}}});
    for (const char *label : {">0.01</text>", ">0.02</text>", ">0.05</text>"}) {
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
}

// An hour of frames stays small, keeps its peaks, and renders the same twice.
TEST(SvgPlot, LongRunDecimatedDeterministic)
{
    // 108000 frames are 3600 s at 30 fps.
    std::vector<double> v(108000);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = 50.0 + 20.0 * std::sin(static_cast<double>(i) / 3000.0);
    }
    // The sine stays between 30 and 70, so this and the dip below are the extremes, each a single
    // frame wide. Thinning by taking every n-th frame or by averaging would most likely lose them.
    v[54321] = 200.0; // one frame's spike
    v[77777] = -100.0;
    sim::PlotSpec plot{
        "an hour",
        "frame",
        {{series("brightness", v, "")}, {series("fps", std::vector<double>(v.size(), 30.0), "fps")}}};
    std::string svg = sim::render_svg(plot);
    EXPECT_EQ(xml_error(svg), "");
    std::map<std::string, size_t> lines = polylines(svg);
    EXPECT_LE(lines["brightness"], sim::kMaxPlotPoints);
    // The lower bound guards the other side: thinning must not throw away far more detail than the
    // limit asks for.
    EXPECT_GE(lines["brightness"], sim::kMaxPlotPoints / 2);
    EXPECT_LE(lines["fps"], sim::kMaxPlotPoints);
    EXPECT_LT(svg.size(), 100000u);
    // The spikes are the panel's extremes: they reach the ticks at 200 and -100.
    EXPECT_NE(svg.find(">200</text>"), std::string::npos);
    EXPECT_NE(svg.find(">-100</text>"), std::string::npos);
    // Takes the first points list in the SVG, so the brightness series has to stay in the first
    // panel.
    size_t p0 = svg.find("points=\"") + 8;
    std::string pts = svg.substr(p0, svg.find('"', p0) - p0);
    double ymin = 1e9, ymax = -1e9;
    std::istringstream in(pts);
    std::string xy;
    while (in >> xy) {
        // Each item is "x,y" and only the y is wanted. The check below uses the span, so it does
        // not matter that SVG's y grows downwards.
        double y = std::stod(xy.substr(xy.find(',') + 1));
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    EXPECT_GT(ymax - ymin, 149.0); // the line spans the whole panel height

    EXPECT_EQ(sim::render_svg(plot), svg);
}

// Whatever a name holds, the page's script elements stay as the template has
// them and the data reads back: bytes that are not UTF-8 as U+FFFD.
TEST(Page, HostileStringsStayData)
{
    if (!sim::page_available()) {
        GTEST_SKIP() << "built without the page";
    }
    auto count = [](const std::string &s, const std::string &what) {
        size_t n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    // Cuts out a data element by its id and parses it. Ending at the next "</script>" works
    // because the page writes every '<' in its data as an escape; otherwise a hostile name would
    // cut the text short and the parse would throw.
    auto block = [](const std::string &page, const std::string &id) {
        std::string open = "id=\"" + id + "\">";
        size_t from = page.find(open) + open.size();
        return json::parse(page.substr(from, page.find("</script>", from) - from));
    };
    // The hash "b" is neither recorded tuning's, so no tuning file is attached and the pages
    // differ only in the strings under test.
    const json plain = {{"tuning", {{"name", "a"}, {"sha256", "b"}}}, {"isp", {{"apTable", json::array()}}}};
    const std::string base = sim::render_page(plain, "p.so", &plain, "q.so");
    // Closing and opening script tags, a comment opener, quotes with line breaks and a backslash,
    // the separators U+2028 and U+2029 that older JavaScript took as line ends, shell syntax, and
    // bytes that are not UTF-8.
    const std::string kHostile[] = {
        "</script><script>alert(1)</script>", "<!--<script>",  "\"'&amp;<>\n\r\\",
        "\xe2\x80\xa8 \xe2\x80\xa9",          "$(reboot)`id`", "name\xff\xfe\xc3(",
    };
    for (const std::string &h : kHostile) {
        SCOPED_TRACE(h);
        json shown = plain;
        shown["tuning"]["name"] = h;
        const std::string page = sim::render_page(shown, h + ".so", &plain, h + ".json");
        ASSERT_FALSE(page.empty());
        // Compared with the harmless page instead of a fixed number, since the template and the
        // charting library bring their own matches.
        EXPECT_EQ(count(page, "<script"), count(base, "<script"));
        EXPECT_EQ(count(page, "</script"), count(base, "</script"));
        EXPECT_EQ(count(page, "<!--"), count(base, "<!--"));
        // The expected value goes through the same replacement of bad bytes; a plain dump() would
        // throw on the last string.
        const std::string readable = json(h).dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(block(page, "defaults")["tuning"]["name"].dump(), readable);
        const json sides = block(page, "sides");
        EXPECT_EQ(sides["main"]["label"].dump(),
                  json(h + ".so").dump(-1, ' ', false, json::error_handler_t::replace));
        EXPECT_EQ(sides["other"]["label"].dump(),
                  json(h + ".json").dump(-1, ' ', false, json::error_handler_t::replace));
    }
}

} // namespace
} // namespace sc2335test

// The plug-in's note, as the build writes it, and a file cut short or not an
// ELF file at all: read soundly or "unknown", never past the file's end.
TEST(TuningNote, ReadFromThePluginAndNothingElse)
{
    const std::string plugin = SC2335_LIB_PLAIN_PATH;
    sim::TuningId id = sim::tuning_note(plugin);
    // A SHA-256 written in hex: 32 bytes, two digits each.
    EXPECT_EQ(id.sha256.size(), 64u) << id.name;
    EXPECT_NE(id.name, "unknown");
    std::ifstream in(plugin, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cut = testing::TempDir() + "tuning_note_cut.so";
    // An empty file, one shorter than the four-byte ELF magic, exactly one 64-bit ELF header with
    // nothing after it, half the plug-in, and all but its last byte.
    for (size_t keep : {size_t{0}, size_t{3}, size_t{64}, bytes.size() / 2, bytes.size() - 1}) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before tuning_note reads it. Opening it again truncates what the last round
        // wrote.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, keep);
        EXPECT_EQ(sim::tuning_note(cut).name, "unknown") << keep << " bytes";
    }
    std::remove(cut.c_str());
    EXPECT_EQ(sim::tuning_note("/nonexistent/libsc2335.so").name, "unknown");
}
