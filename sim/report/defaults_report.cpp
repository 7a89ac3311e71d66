// SPDX-License-Identifier: MIT
// Decodes the default records field by field into one tree that is printed
// either as text for a person or as JSON.
#include "defaults_report.h"

#include "awb_limits.h"
#include "defaults/isp_table_layout.h"
#include "fixed_point.h"
#include "tuning_id.h"
#include "vsensor/facts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sim {
namespace {

using nlohmann::json;

// The factor for every conversion below: 2250 lines are 33333.3 us, or 30 frames per second.
constexpr double kLinesPerSecond = vsensor::kLinesPerSecond; // one AE line is 1/67500 s
constexpr double kUnityGain = 1024.0;                        // AE linear gains

// ---- Numbers, locale-free ----------------------------------------------------

std::string fixed(double v, int decimals)
{
    // to_chars ignores the locale, so the decimal point is a '.' everywhere. It writes no
    // terminating zero; r.ptr marks the end.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}
// Text that is not a number leaves the result at 0.
double parse(const std::string &s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}
// A derived value rounded to a fixed number of decimals, so that it prints
// the same on every machine.
double rounded(double v, int decimals) { return parse(fixed(v, decimals)); }
// A float as the shortest decimal that reads back as the same float.
double shortest(float f)
{
    // A plain conversion to double would show the float's error: 0.1f becomes 0.10000000149011612.
    // Going through its own shortest text, "0.1", gives the double 0.1.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof(buf), f);
    return parse(std::string(buf, r.ptr));
}
std::string text(const json &v)
{
    // Floats skip dump(), which keeps a ".0": a rate of 30 reads "30" in the text but 30.0 in the
    // JSON.
    if (v.is_number_float()) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof(buf), v.get<double>());
        return std::string(buf, r.ptr);
    }
    if (v.is_number() || v.is_boolean()) {
        return v.dump();
    }
    // Strings come out bare; dump() would add quotes and escapes.
    if (v.is_string()) {
        return v.get<std::string>();
    }
    return v.dump();
}
// `digits` is a minimum: hex(0x3e, 4) is "0x003e", and a longer value is not cut.
std::string hex(unsigned v, size_t digits)
{
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, 16);
    std::string s(buf, r.ptr);
    return "0x" + std::string(s.size() < digits ? digits - s.size() : 0, '0') + s;
}

// Lines and microseconds; frame lengths also as a frame rate.
std::string lines_text(uint32_t n)
{
    // 1e6 makes the product a double, so a large line count does not wrap in 32 bits.
    return std::to_string(n) + " lines = " + fixed(n * 1e6 / kLinesPerSecond, 1) + " us";
}
std::string gain_text(uint32_t g)
{
    // 2048 gives "2048 = 2.000x = 6.02 dB". Zero has no logarithm, so it stops after the factor.
    std::string s = std::to_string(g) + " = " + fixed(g / kUnityGain, 3) + "x";
    return g ? s + " = " + fixed(20.0 * std::log10(g / kUnityGain), 2) + " dB" : s;
}

// ---- The tree: JSON and text written by one walk ----------------------------

class Tree {
  public:
    // The stack starts with the root object, which has no key and is never closed. A null stream
    // turns the text off while the JSON is still built.
    explicit Tree(std::ostream *os) : os_(os) { stack_.push_back({"", json::object()}); }
    // Moves the root out, so it is for one call at the end, when each open() has had its close();
    // a level still open would be missing from the result.
    json take() { return std::move(stack_.front().second); }

    // A nested object (or array of objects) under `key`, with a heading line.
    void open(const std::string &key, const std::string &heading, bool array = false)
    {
        // Printed before the push, so the heading stands at the parent's indent and the content
        // one step deeper.
        line(heading);
        stack_.push_back({key, array ? json::array() : json::object()});
    }
    void close()
    {
        // The finished value is moved off the stack before the pop, and the parent is looked up
        // only after it. An array parent takes the value in order and ignores the key, so callers
        // pass "" there.
        auto [key, v] = std::move(stack_.back());
        stack_.pop_back();
        json &parent = stack_.back().second;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
        } else {
            parent[key] = std::move(v);
        }
    }
    // A field: its stored value under `key`, and a text line with its meaning
    // and the value as shown (the stored value when `shown` is empty).
    void field(const std::string &key, json v, const std::string &meaning, std::string shown = "")
    {
        // The text is made while `v` still holds its value; it is moved into the tree at the end.
        if (shown.empty()) {
            shown = v.is_array() ? inline_values(v) : text(v);
        }
        if (os_) {
            // Values line up in one column whatever the depth.
            std::string label = meaning + " (" + key + ")";
            // The indent is taken off the column, so values at different depths line up: two
            // levels down the indent is 4 and the label is padded to 50. A label that is too long
            // still gets one blank. The inner min keeps the unsigned subtraction from wrapping.
            label.resize(std::max(label.size() + 1, kValueColumn - std::min(kValueColumn, indent())), ' ');
            line(label + shown);
        }
        cur()[key] = std::move(v);
    }
    // An array of one to three dimensions: inline when short, else row by row.
    void values(const std::string &key, json v, const std::string &meaning)
    {
        // The length of the outermost dimension: elements, rows or grids, depending on how deep
        // the first element is nested.
        size_t n = v.size();
        if (!v.empty() && !v[0].is_array() && n <= 16) {
            std::string shown = inline_values(v);
            // `shown` is made in a statement of its own, because `v` is moved in the call.
            field(key, std::move(v), meaning, shown);
            return;
        }
        line(meaning + " (" + key + "):");
        if (os_) {
            // One width for the whole array, so columns line up across rows and across grids.
            size_t w = width(v);
            if (v.empty() || !v[0].is_array()) {
                // Sixteen to a row, labelled with the index of the first: 40 elements give rows 0,
                // 16 and 32, the last with eight. The inner min keeps the end iterator inside the
                // array.
                for (size_t i = 0; i < n; i += 16) {
                    json row(v.begin() + static_cast<std::ptrdiff_t>(i),
                             v.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 16)));
                    line("  [" + pad_left(std::to_string(i), 4) + "] " + inline_values(row, w));
                }
            } else if (!v[0].empty() && v[0][0].is_array()) {
                for (size_t g = 0; g < n; ++g) {
                    line("  grid " + std::to_string(g) + ":");
                    for (size_t r = 0; r < v[g].size(); ++r) {
                        line("    [" + pad_left(std::to_string(r), 2) + "] " + inline_values(v[g][r], w));
                    }
                }
            } else {
                for (size_t r = 0; r < n; ++r) {
                    line("  [" + pad_left(std::to_string(r), 2) + "] " + inline_values(v[r], w));
                }
            }
        }
        cur()[key] = std::move(v);
    }
    // Bytes that should hold zero: exact in JSON (hex), summed up in text.
    void zeros(const std::string &key, const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        std::string h;
        size_t nonzero = 0;
        for (size_t i = 0; i < n; ++i) {
            // hex() puts "0x" in front of each byte; substr(2) takes it off, so the bytes run
            // together as one string.
            h += hex(b[i], 2).substr(2);
            nonzero += b[i] != 0;
        }
        // `h` is copied, not moved: a later argument reads it too, and the order in which
        // arguments are evaluated is not fixed.
        field(key, h, "reserved",
              std::to_string(n) + (n == 1 ? " byte, " : " bytes, ") +
                  (nonzero ? std::to_string(nonzero) + " not zero: " + h : "all zero"));
    }
    // A decoded value for JSON only (the text shows it beside the field).
    void extra(const std::string &key, json v) { cur()[key] = std::move(v); }
    // An element of the current array, for JSON only.
    void item(json v) { cur().push_back(std::move(v)); }
    void line(const std::string &s)
    {
        if (os_) {
            *os_ << std::string(indent(), ' ') << s << '\n';
        }
    }

  private:
    static constexpr size_t kValueColumn = 54;
    // The root counts as level 0, so its fields start at the margin and each open() adds two
    // blanks.
    size_t indent() const { return 2 * (stack_.size() - 1); }
    json &cur() { return stack_.back().second; }
    static std::string pad_left(const std::string &s, size_t w)
    {
        return std::string(s.size() < w ? w - s.size() : 0, ' ') + s;
    }
    // Goes down through nested arrays to the longest printed element, whatever the number of
    // dimensions.
    static size_t width(const json &v)
    {
        if (!v.is_array()) {
            return text(v).size();
        }
        size_t w = 0;
        for (const json &e : v) {
            w = std::max(w, width(e));
        }
        return w;
    }
    static std::string inline_values(const json &v, size_t w = 0)
    {
        std::string s;
        for (const json &e : v) {
            s += (s.empty() ? "" : " ") + pad_left(text(e), w);
        }
        return s;
    }

    // Borrowed from the caller, null when only JSON is wanted.
    std::ostream *os_;
    // The path from the root to the container being filled, which is the last entry. Each entry
    // carries the key it will get in its parent at close().
    std::vector<std::pair<std::string, json>> stack_;
};

// Takes the array by reference, so its length comes from the type and cannot disagree with the
// record.
template <typename T, size_t N> json arr(const T (&a)[N]) { return json(std::vector<T>(a, a + N)); }

// ---- The tuning tables ------------------------------------------------------

using namespace sc2335::layout;

// Copies with memcpy, since a table is only a byte pointer here and its fields need not be aligned
// for their type. Signed and unsigned types are read apart so that negative entries keep their
// sign. Types not listed are read as one byte.
json element(Ty ty, const uint8_t *p)
{
    switch (ty) {
    case Ty::U16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case Ty::S16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case Ty::U32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: return *p;
    }
}

void table(Tree &t, int slot, const void *p)
{
    std::string head = "slot " + std::to_string(slot);
    const Layout &l = kLayouts[slot];
    if (!p || !l.segs) {
        t.line(head + (p ? ": a table of unknown layout" : ": none"));
        // Each slot adds exactly one element, null when it points to nothing, so an index into the
        // JSON array is the slot number.
        t.item(p ? json("table of unknown layout") : json());
        return;
    }
    t.open("", head + ": " + std::to_string(l.size) + " bytes");
    const auto *base = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < l.nsegs; ++i) {
        const Seg &s = l.segs[i];
        const uint8_t *at = base + s.off;
        if (s.ty == Ty::Zero) {
            // For reserved stretches the segment's count is used directly as a number of bytes.
            t.zeros(s.key, at, count(s));
            continue;
        }
        size_t w = width_of(s.ty);
        // The first dimension that is 0 ends the shape: no d0 is a single value, no d1 a list, no
        // d2 a table of rows, and otherwise a stack of grids.
        if (!s.d0) {
            t.field(s.key, element(s.ty, at), s.meaning);
            continue;
        }
        auto flat = [&](size_t n, const uint8_t *q) {
            json a = json::array();
            for (size_t k = 0; k < n; ++k) {
                a.push_back(element(s.ty, q + k * w));
            }
            return a;
        };
        json v = json::array();
        if (!s.d1) {
            v = flat(s.d0, at);
        } else if (!s.d2) {
            for (size_t r = 0; r < s.d0; ++r) {
                // Rows lie one after another: with 8 columns of 2 bytes, row 3 starts 48 bytes in.
                v.push_back(flat(s.d1, at + r * s.d1 * w));
            }
        } else {
            for (size_t g = 0; g < s.d0; ++g) {
                json grid = json::array();
                for (size_t r = 0; r < s.d1; ++r) {
                    // Whole grids come first, then rows: with 4 rows of 8 two-byte values, row 2
                    // of grid 1 starts at (1 * 4 + 2) * 8 * 2 = 96 bytes.
                    grid.push_back(flat(s.d2, at + (g * s.d1 + r) * s.d2 * w));
                }
                v.push_back(std::move(grid));
            }
        }
        t.values(s.key, std::move(v), s.meaning);
    }
    t.close();
}

// ---- The records ------------------------------------------------------------

// The record's header, the sensor and its image mode.
void isp_head(Tree &t, const IspCmosDefault &d)
{
    // Hexadecimal in the text only; the JSON keeps the plain number.
    t.field("u8Head0", d.u8Head0, "header byte", hex(d.u8Head0, 2));
    t.field("u8Head1", d.u8Head1, "header byte", hex(d.u8Head1, 2));
    t.field("u8Head2", d.u8Head2, "header byte", hex(d.u8Head2, 2));
    t.zeros("au8Reserved0", d.au8Reserved0, sizeof(d.au8Reserved0));
    t.field("u32SensorId", d.u32SensorId, "sensor ID");
    // The number is shown whatever it is; only mode 0 has a description here.
    t.field("u8ImgMode", d.u8ImgMode, "image mode",
            std::to_string(d.u8ImgMode) +
                (d.u8ImgMode == 0 ? " (linear 1920x1080, up to 30 fps)" : " (unknown)"));
    t.zeros("au8Reserved1", d.au8Reserved1, sizeof(d.au8Reserved1));
    t.zeros("au8Reserved2", d.au8Reserved2, sizeof(d.au8Reserved2));
}

// The ISP library's settings, the two triples and the reserved bytes after.
void isp_settings(Tree &t, const IspCmosDefault &d)
{
    const char *kSetting = "ISP library setting";
    t.field("u32Param0", d.u32Param0, kSetting);
    t.field("u8Param1", d.u8Param1, kSetting);
    t.field("u8Param2", d.u8Param2, kSetting);
    t.field("u8Param3", d.u8Param3, kSetting);
    t.field("u8Param4", d.u8Param4, kSetting);
    t.field("u32Param5", d.u32Param5, kSetting);
    t.field("u16Param6", d.u16Param6, kSetting);
    t.field("u16Param7", d.u16Param7, kSetting);
    t.field("u32Param8", d.u32Param8, kSetting);
    t.field("u32Param9", d.u32Param9, kSetting);
    t.field("u32Param10", d.u32Param10, kSetting);
    t.field("u32Param11", d.u32Param11, kSetting);
    t.field("u32Param12", d.u32Param12, kSetting);
    t.field("u16Param13", d.u16Param13, kSetting);
    t.field("u16Param14", d.u16Param14, kSetting);
    t.field("u8Param15", d.u8Param15, kSetting);
    t.field("u8Param16", d.u8Param16, kSetting);
    t.field("u8Param17", d.u8Param17, kSetting);
    t.field("u8Param18", d.u8Param18, kSetting);
    // The braces build an outer array of the two inner ones, so values() prints one row for each
    // triple.
    t.values("aau16Triple", json{arr(d.aau16Triple[0]), arr(d.aau16Triple[1])}, "two triples");
    t.zeros("au8Reserved3", d.au8Reserved3, sizeof(d.au8Reserved3));
}

// The valid rows of the noise coefficients, and whether the rest are zero.
void iso_table(Tree &t, const IspIsoCoefTable &iso)
{
    // The count comes from the record and may exceed the array, so both loops below use the
    // clamped number. The count itself is still shown as stored.
    size_t rows = std::min<size_t>(iso.u32Count, ISP_ISO_COEF_ROW_NUM);
    t.open("stIsoCoefTable", "noise coefficients per sensitivity (stIsoCoefTable)");
    t.field("u32Count", iso.u32Count, "valid rows");
    // This heading is printed one level shallower than its rows, so its first column is 8 wide
    // where the rows use 6; the titles then end above their numbers.
    t.open("astRow", "     ISO    coef A    coef B  (astRow)", true);
    for (size_t r = 0; r < rows; ++r) {
        const IspIsoCoefRow &row = iso.astRow[r];
        auto col = [](float f, size_t w) {
            std::string s = text(shortest(f));
            return std::string(s.size() < w ? w - s.size() : 0, ' ') + s;
        };
        // The heading of each row is its text line; the extras below add the same three values to
        // the JSON without printing them again.
        t.open("", col(row.f32Iso, 6) + col(row.f32CoefA, 10) + col(row.f32CoefB, 10));
        t.extra("f32Iso", shortest(row.f32Iso));
        t.extra("f32CoefA", shortest(row.f32CoefA));
        t.extra("f32CoefB", shortest(row.f32CoefB));
        t.close();
    }
    t.close();
    bool rest_zero = true;
    for (size_t r = rows; r < ISP_ISO_COEF_ROW_NUM; ++r) {
        static const IspIsoCoefRow kZero{};
        // A comparison of bytes, so a negative zero counts as not zero.
        rest_zero = rest_zero && std::memcmp(&iso.astRow[r], &kZero, sizeof(kZero)) == 0;
    }
    t.field("unused_rows_zero", rest_zero, "rows past the valid ones all zero", rest_zero ? "yes" : "NO");
    t.close();
}

void isp_record(Tree &t, const IspCmosDefault &d)
{
    t.open("isp", "ISP defaults (IspCmosDefault)");
    isp_head(t, d);
    isp_settings(t, d);
    iso_table(t, d.stIsoCoefTable);
    t.open("apTable", "tuning tables the slots point to (apTable)", true);
    // Visits empty slots as well, which keeps the array's positions equal to the slot numbers.
    for (int k = 0; k < ISP_TABLE_SLOT_NUM; ++k) {
        table(t, k, d.apTable[k]);
    }
    t.close();
    t.close();
}

void black_level(Tree &t, const IspBlackLevel &b)
{
    t.open("black", "black level (IspBlackLevel)");
    t.field("u32Param", b.u32Param, "ISP library setting");
    t.values("au16BlackLevel", arr(b.au16BlackLevel), "black level per channel");
    t.close();
}

// `gain` chooses the unit of the four bounds: factor and decibels for gains, microseconds for
// integration time. The stored number is written either way, and the derived ones get a suffix to
// the key.
void ae_range(Tree &t, const char *key, const AeRangeAttr &r, const char *meaning, bool gain)
{
    t.open(key, std::string(meaning) + " (" + key + ")");
    auto bound = [&](const char *k, uint32_t v, const char *m) {
        if (gain) {
            t.field(k, v, m, gain_text(v));
            // Left unrounded, because dividing a 32-bit number by 1024 is exact in a double.
            t.extra(std::string(k) + "_gain", v / kUnityGain);
            // A bound of zero gives null: its logarithm would be minus infinity, which JSON cannot
            // express.
            t.extra(std::string(k) + "_dB", v ? json(rounded(20.0 * std::log10(v / kUnityGain), 2)) : json());
        } else {
            t.field(k, v, m, lines_text(v));
            t.extra(std::string(k) + "_us", rounded(v * 1e6 / kLinesPerSecond, 1));
        }
    };
    bound("u32Max", r.u32Max, "upper bound");
    bound("u32Min", r.u32Min, "lower bound");
    bound("u32AltMax", r.u32AltMax, "second upper bound");
    bound("u32AltMin", r.u32AltMin, "second lower bound");
    t.field("u32Kind", r.u32Kind, "kind");
    t.field("f32Factor", shortest(r.f32Factor), "factor");
    t.field("u32Extra", r.u32Extra, "extra word");
    t.close();
}

void ae_record(Tree &t, const AeSnsDefault &d)
{
    t.open("ae", "AE defaults (AeSnsDefault); one AE line is 1/67500 s");
    t.values("au8LibParam", arr(d.au8LibParam), "AE library constants");
    t.field("u32LinesPer500ms", d.u32LinesPer500ms, "AE lines in 500 ms", lines_text(d.u32LinesPer500ms));
    t.extra("u32LinesPer500ms_us", rounded(d.u32LinesPer500ms * 1e6 / kLinesPerSecond, 1));
    t.field("u32LibParam12", d.u32LibParam12, "AE library constant");
    t.field("f32Fps", shortest(d.f32Fps), "current frame rate", text(shortest(d.f32Fps)) + " fps");
    t.field("u32InitExposure", d.u32InitExposure, "initial exposure");
    // Adds the frame rate to the line count and its duration. A length of zero has no rate: the
    // text leaves it out and the JSON holds null.
    auto frame = [&](const char *k, uint32_t v, const char *m) {
        std::string fps = v ? fixed(kLinesPerSecond / v, 3) : "";
        t.field(k, v, m, lines_text(v) + (v ? ", " + fps + " fps" : ""));
        t.extra(std::string(k) + "_us", rounded(v * 1e6 / kLinesPerSecond, 1));
        // Read back from the printed text, so the text and the JSON cannot differ in the last
        // decimal.
        t.extra(std::string(k) + "_fps", v ? json(parse(fps)) : json());
    };
    frame("u32FrameLenStd", d.u32FrameLenStd, "frame length at the frame rate");
    frame("u32FrameLenMax", d.u32FrameLenMax, "longest frame");
    frame("u32FrameLen", d.u32FrameLen, "current frame length");
    ae_range(t, "stIntTimeRange", d.stIntTimeRange, "integration time, AE lines", false);
    ae_range(t, "stAgainRange", d.stAgainRange, "analogue gain, 1024 = 1x", true);
    ae_range(t, "stDgainRange", d.stDgainRange, "digital gain, 1024 = 1x", true);
    t.values("au32LibParam132", arr(d.au32LibParam132), "AE library constants");
    t.zeros("au8LibZero156", d.au8LibZero156, sizeof(d.au8LibZero156));
    t.values("au32LibParam3556", arr(d.au32LibParam3556), "AE library constants");
    t.close();
}

// A sign-magnitude coefficient: bit 15 the sign, bits 14..0 in 1/256.
double coef(uint16_t c) { return support::Coef256::from_word(c).value(); }
// A gain, 256 = 1x.
double wb_gain(uint16_t g) { return support::Gain256::from_word(g).value(); }

json wb_gains(const uint16_t *g, size_t n)
{
    json a = json::array();
    for (size_t i = 0; i < n; ++i) {
        a.push_back(wb_gain(g[i]));
    }
    return a;
}
std::string wb_text(const uint16_t *g, size_t n)
{
    std::string s, f;
    for (size_t i = 0; i < n; ++i) {
        s += (i ? " " : "") + std::to_string(g[i]);
        f += (i ? " " : "") + fixed(wb_gain(g[i]), 3);
    }
    return s + " = " + f + " (256 = 1x)";
}

// One colour matrix: its temperature, then each row as factors and as
// the stored words.
void color_matrix(Tree &t, size_t e, const AwbColorMatrix &c)
{
    t.open("", "entry " + std::to_string(e) + ": " + std::to_string(c.u16ColorTemp) + " K");
    json f = json::array();
    for (size_t r = 0; r < 3; ++r) {
        json row = json::array();
        std::string s, w;
        for (size_t k = 0; k < 3; ++k) {
            // The nine words are stored row after row, so row 2, column 1 is word 7.
            double v = coef(c.au16Coef[3 * r + k]);
            row.push_back(v);
            std::string x = fixed(v, 3);
            // Padded to seven characters, which leaves room for a minus sign: the word 0x8040 is
            // -64 / 256 and prints as " -0.250".
            s += std::string(x.size() < 7 ? 7 - x.size() : 0, ' ') + x;
            w += " " + hex(c.au16Coef[3 * r + k], 4);
        }
        // Goes to the text only. The JSON gets the factors and the stored words through the extras
        // below.
        t.line("[" + s + " ]  " + w);
        f.push_back(std::move(row));
    }
    t.extra("u16ColorTemp", c.u16ColorTemp);
    t.extra("au16Coef", arr(c.au16Coef));
    t.extra("au16Coef_factor", std::move(f));
    t.close();
}

void color_matrices(Tree &t, const AwbColorMatrixTable &m)
{
    // Clamped like the noise rows, so a count that is too large cannot lead past the array;
    // u16Count is shown unclamped.
    size_t n = std::min<size_t>(m.u16Count, AWB_COLOR_MATRIX_NUM);
    t.open("stColorMatrixTable", "colour matrices, factors (256 = 1.0), stored words (stColorMatrixTable)");
    t.field("u16Count", m.u16Count, "valid entries");
    t.open("astMatrix", "astMatrix:", true);
    for (size_t e = 0; e < n; ++e) {
        color_matrix(t, e, m.astMatrix[e]);
    }
    t.close();
    bool rest_zero = true;
    for (size_t e = n; e < AWB_COLOR_MATRIX_NUM; ++e) {
        static const AwbColorMatrix kZero{};
        // Looks at the whole entry, colour temperature included, not only at the coefficients.
        rest_zero = rest_zero && std::memcmp(&m.astMatrix[e], &kZero, sizeof(kZero)) == 0;
    }
    t.field("unused_entries_zero", rest_zero, "entries past the valid ones all zero",
            rest_zero ? "yes" : "NO");
    t.close();
}

void awb_record(Tree &t, const AwbSnsDefault &d)
{
    t.open("awb", "AWB defaults (AwbSnsDefault)");
    t.field("u16RefColorTemp", d.u16RefColorTemp, "reference colour temperature",
            std::to_string(d.u16RefColorTemp) + " K");
    // Uses field() with a text of its own, since values() would print the stored words without
    // their factors.
    t.field("au16RefWbGain", arr(d.au16RefWbGain), "reference gains", wb_text(d.au16RefWbGain, 4));
    t.extra("au16RefWbGain_gain", wb_gains(d.au16RefWbGain, 4));
    t.zeros("au8Reserved0", d.au8Reserved0, sizeof(d.au8Reserved0));
    t.values("as32WbCalibCoef", arr(d.as32WbCalibCoef), "calibration coefficients");
    // The single reserved words go by address and size, so they are reported as bytes like the
    // reserved arrays.
    t.zeros("u16Reserved1", &d.u16Reserved1, sizeof(d.u16Reserved1));
    t.zeros("u16Reserved2", &d.u16Reserved2, sizeof(d.u16Reserved2));
    t.field("u16WbCalibGain1", d.u16WbCalibGain1, "pipe's calibration gain 1");
    t.field("u16WbCalibGain2", d.u16WbCalibGain2, "pipe's calibration gain 2");
    t.open("stWbStepTable", "step table (stWbStepTable)");
    t.field("u32Flag", d.stWbStepTable.u32Flag, "flag");
    t.values("au8Value", arr(d.stWbStepTable.au8Value), "16 columns");
    t.close();
    color_matrices(t, d.stColorMatrixTable);
    t.field("au16InitWbGain", arr(d.au16InitWbGain), "pipe's initial gains", wb_text(d.au16InitWbGain, 3));
    t.extra("au16InitWbGain_gain", wb_gains(d.au16InitWbGain, 3));
    t.zeros("au8Reserved3", d.au8Reserved3, sizeof(d.au8Reserved3));
    const std::vector<std::string> off = awb_limit_problems(d);
    // The text names the first problem and counts the others: three problems print one and "(and 2
    // more)". off[0] is read only when the list is not empty.
    t.field("within_tuning_limits", off.empty(), "within the tuning file's limits",
            off.empty() ? "yes"
                        : "NO: " + off[0] +
                              (off.size() > 1 ? " (and " + std::to_string(off.size() - 1) + " more)" : ""));
    // The full list is for the JSON, and its key is absent when the record is within the limits.
    if (!off.empty()) {
        t.extra("tuning_limit_problems", off);
    }
    t.close();
}

// The tuning the tables were built from, as far as this program can tell.
void tuning(Tree &t, const DefaultRecords &r)
{
    TuningId id = identify_tuning(r.isp, r.awb, r.black);
    t.open("tuning", "tuning the ISP tables and AWB constants were built from (told by their contents, else "
                     "by the plug-in's note)");
    t.field("name", id.name, "name");
    t.field("sha256", id.sha256, "SHA-256 of the tuning file");
    t.close();
}

// The order of the calls is the order of the text. The JSON object sorts its keys by name, so
// moving a call changes only the text.
json build(const DefaultRecords &r, std::ostream *os)
{
    Tree t(os);
    tuning(t, r);
    isp_record(t, r.isp);
    black_level(t, r.black);
    ae_record(t, r.ae);
    awb_record(t, r.awb);
    return t.take();
}

} // namespace

// The tree is built here too and then dropped; only the lines written on the way matter.
void write_defaults_text(const DefaultRecords &r, std::ostream &os) { build(r, &os); }

// Same walk with no stream, so the JSON has the same fields as the text.
nlohmann::json defaults_json(const DefaultRecords &r) { return build(r, nullptr); }

void write_defaults_json(const DefaultRecords &r, std::ostream &os)
{
    // Indented by two blanks a level, with a newline at the end that dump() does not add.
    os << defaults_json(r).dump(2) << '\n';
}

} // namespace sim
