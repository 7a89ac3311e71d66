// SPDX-License-Identifier: MIT
// The scene CSV and register dump parsers: accepted forms and every error
// with its line.
#include <gtest/gtest.h>

#include "parsers.h"

namespace {

// One input and what it parses to; an empty `error` when it is accepted.
template <typename T> struct Case {
    // Read through a string_view built from this pointer, so the input ends at its first NUL byte.
    const char *text;
    // Left empty in a case that expects an error, where it is compared only if the parser wrongly
    // accepts the text.
    std::vector<T> want;
    std::string error; // the whole one-line message
};

// The shape both parsers share: text, file name for messages, values out, error out. T is deduced
// from the case and the parser, so a call can pass the starting vector as a bare braced list.
template <typename T>
using Parser = bool (*)(std::string_view, const std::string &, std::vector<T> &, sim::ParseError &);

// Parses into `out` (not empty, so that a failure must clear it).
template <typename T>
void expect_parse(const Case<T> &c, Parser<T> parse, const char *file, std::vector<T> out)
{
    sim::ParseError err;
    bool ok = parse(c.text, file, out, err);
    // An empty expected message doubles as the "accepted" flag.
    EXPECT_EQ(ok, c.error.empty());
    // Branches on what the parser did, not on what was expected, so a mismatch also shows the
    // values or the message it gave.
    if (ok) {
        // Fails too if the parser appends, as the starting element would still be in front.
        EXPECT_EQ(out, c.want);
    } else {
        EXPECT_TRUE(out.empty());
        // Compares the file name, line number and text together.
        EXPECT_EQ(sim::to_string(err), c.error);
    }
}

using SceneCase = Case<uint32_t>;

class SceneCsv : public ::testing::TestWithParam<SceneCase> {};

// The starting 99 is in no wanted list, so a leftover can't pass for a parsed value.
TEST_P(SceneCsv, ParsesOrNamesTheLine) { expect_parse(GetParam(), sim::parse_scene_csv, "s.csv", {99}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneCsv,
    ::testing::Values(
        SceneCase{"1\n2\n3\n", {1, 2, 3}, ""},
        SceneCase{"# a scene\n\nbrightness\n 10 \r\n\t20\n30", {10, 20, 30}, ""},
        SceneCase{"frame,brightness\n0,5\n1, 6\n2 ,16777216\n", {5, 6, 16777216}, ""},
        SceneCase{"0,5\n2,6\n", {}, "s.csv:2: frame 2 out of order (expected 1)"},
        SceneCase{
            "1\n\n16777217\n", {}, "s.csv:3: brightness \"16777217\" is not an integer from 0 to 16777216"},
        SceneCase{"5\n-1\n", {}, "s.csv:2: brightness \"-1\" is not an integer from 0 to 16777216"},
        SceneCase{"5\n1.5\n", {}, "s.csv:2: brightness \"1.5\" is not an integer from 0 to 16777216"},
        SceneCase{
            "5\nbrightness\n", {}, "s.csv:2: brightness \"brightness\" is not an integer from 0 to 16777216"},
        SceneCase{"x,5\n", {}, "s.csv:1: frame number \"x\" is not a decimal integer"},
        SceneCase{"0,\n", {}, "s.csv:1: brightness \"\" is not an integer from 0 to 16777216"},
        SceneCase{
            "99999999999\n", {}, "s.csv:1: brightness \"99999999999\" is not an integer from 0 to 16777216"},
        SceneCase{"# nothing\nbrightness\n", {}, "s.csv:2: no brightness values"},
        SceneCase{"", {}, "s.csv: no brightness values"},
        SceneCase{"\xef\xbb\xbf"
                  "frame,brightness\r\n0,7\r\n",
                  {7},
                  ""},
        SceneCase{"1\n\xef\xbb\xbf"
                  "2\n",
                  {},
                  "s.csv:2: brightness \"???2\" is not an integer from 0 to 16777216"}));

using DumpCase = Case<std::pair<uint16_t, uint8_t>>;

class RegDump : public ::testing::TestWithParam<DumpCase> {};

// Register 1 with value 1 is in no wanted list, so a leftover entry shows.
TEST_P(RegDump, ParsesOrNamesTheLine) { expect_parse(GetParam(), sim::parse_reg_dump, "d.txt", {{1, 1}}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RegDump,
    ::testing::Values(
        DumpCase{"0x3e01 0x8c\n0x0100 0x01\n", {{0x3e01, 0x8c}, {0x0100, 0x01}}, ""},
        DumpCase{"# read back\n\n0x3E01:\t0X8C  # comment\r\n0x320f=0x65\n0x5 : 0x0\n0xffff 0xff",
                 {{0x3e01, 0x8c}, {0x320f, 0x65}, {0x0005, 0x00}, {0xffff, 0xff}},
                 ""},
        DumpCase{"0x3e01 0x8c\n0x3e01 0x10\n", {}, "d.txt:2: register 0x3e01 given again (first on line 1)"},
        DumpCase{"0x3e01 0x8c\n# x\n0x0100 0x01\n0x3E01=0x8c\n",
                 {},
                 "d.txt:4: register 0x3e01 given again (first on line 1)"},
        DumpCase{"\xef\xbb\xbf"
                 "0x0100 0x01\n",
                 {{0x0100, 0x01}},
                 ""},
        DumpCase{"", {}, ""},
        DumpCase{"0x3e01 0x8c\n0x3e01\n", {}, "d.txt:2: expected \"0xADDR 0xVALUE\", got \"0x3e01\""},
        DumpCase{"0x10000 0x00\n", {}, "d.txt:1: register \"0x10000\" is not a hexadecimal 0x0000 to 0xffff"},
        DumpCase{"3e01 0x8c\n", {}, "d.txt:1: register \"3e01\" is not a hexadecimal 0x0000 to 0xffff"},
        DumpCase{"0x3e01 0x100\n", {}, "d.txt:1: value \"0x100\" is not a hexadecimal 0x00 to 0xff"},
        DumpCase{"0x3e01 0x8c 0x1\n", {}, "d.txt:1: value \"0x8c 0x1\" is not a hexadecimal 0x00 to 0xff"},
        DumpCase{"0x3e01 0x\n", {}, "d.txt:1: value \"0x\" is not a hexadecimal 0x00 to 0xff"},
        DumpCase{"0xg 0x1\n", {}, "d.txt:1: register \"0xg\" is not a hexadecimal 0x0000 to 0xffff"}));

// JSON checked before a tree is built: depth, keys given twice, lone
// surrogates; a byte-order mark skipped. An empty `error`: accepted.
struct JsonCase {
    // A std::string because the deep-nesting cases are built at run time.
    std::string text;
    std::string error;
};

TEST(JsonCheck, DepthKeysAndSurrogatesBeforeTheParser)
{
    // With the limit of 8, eight brackets pass and the ninth fails. Keys clash only within one
    // object, so "a" may recur in a nested one. Brackets and escaped quotes inside a string don't
    // count, and an escaped backslash before "u" starts no surrogate.
    const JsonCase kCases[] = {
        {R"({"a": [1, {"b": "x"}], "c": {"a": 2}})", ""},
        {"\xef\xbb\xbf{\"a\": 1}", ""},
        {R"({"s": "\ud83d\ude00 \\u \" ,{"}, "t": 1})", ""},
        {std::string(8, '[') + std::string(8, ']'), ""},
        {std::string(9, '[') + std::string(9, ']'), "j.json:1: nested deeper than 8 levels"},
        {"[" + std::string(100000, '{'), "j.json:1: nested deeper than 8 levels"},
        {"{\"a\": 1,\n \"b\": {\"a\": 2},\n \"a\": 3}", "j.json:3: key \"a\" given again (first on line 1)"},
        {"{\"a\\u0062\": 1, \"a\\u0062\": 2}", "j.json:1: key \"a\\u0062\" given again (first on line 1)"},
        {R"(["\ud800"])", "j.json:1: a lone high surrogate \\ud800"},
        {R"(["\ud800\u0041"])", "j.json:1: a lone high surrogate \\ud800"},
        {R"(["x\uDC00"])", "j.json:1: a lone low surrogate \\uDC00"},
    };
    for (const JsonCase &c : kCases) {
        std::string_view body;
        sim::ParseError err;
        bool ok = sim::check_json(c.text, "j.json", 8, body, err);
        // Cut to 40 characters so that a failure doesn't print the 100001-character case.
        EXPECT_EQ(ok, c.error.empty()) << c.text.substr(0, 40);
        EXPECT_EQ(ok ? "" : sim::to_string(err), c.error) << c.text.substr(0, 40);
        if (ok) {
            // The body must start after a byte-order mark, at "{", or else at the text's own first
            // character. front() needs a non-empty body, which each accepted case here has.
            EXPECT_EQ(body.front(), c.text[0] == '\xef' ? '{' : c.text[0]);
        }
    }
}

} // namespace
