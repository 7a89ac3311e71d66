// SPDX-License-Identifier: MIT
// The simulator's two input formats: a scene of brightness per frame and a
// register dump. Pure functions over text, with no dependency on the plug-in.
//
// Both formats: a UTF-8 byte-order mark at the start is skipped.
//
// Scene CSV, one frame per data line:
//   - lines end in "\n" (a "\r" before it is dropped); blank lines and lines
//     whose first non-blank character is '#' are skipped;
//   - the first other line may be the header "brightness" or
//     "frame,brightness";
//   - a data line is "BRIGHTNESS" or "FRAME,BRIGHTNESS": decimal integers,
//     blanks around them allowed; FRAME must count 0, 1, 2, ... in order;
//     BRIGHTNESS runs from 0 to kMaxSceneBrightness (simulator units);
//   - at least one data line.
//
// Register dump, one register per line:
//   - the same line, blank and comment rules;
//   - "0xADDR 0xVALUE" (the simulator's dump, and what the read-back at the
//     end of its trace prints on a board), also "0xADDR: 0xVALUE" and
//     "0xADDR=0xVALUE"; hexadecimal with the 0x prefix, ADDR up to 0xffff,
//     VALUE up to 0xff; anything after a '#' is a comment;
//   - each register at most once: a second line for it is an error naming
//     both lines (a dump that names a register twice is damaged, and
//     counting it twice would misstate how many registers it holds);
//   - the output holds the lines in order; no line at all is an empty dump,
//     not an error.
#ifndef SC2335_SIM_PARSERS_H
#define SC2335_SIM_PARSERS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

constexpr uint32_t kMaxSceneBrightness = 1u << 24; // 16777216

struct ParseError {
    std::string file;
    int line = 0;
    std::string what;
};

// One line: "FILE:LINE: WHAT" ("FILE: WHAT" when the line is 0).
std::string to_string(const ParseError &e);

// Scene CSV: brightness per frame. On failure returns false, leaves `out`
// empty and names the file, the line and what was wrong in `err`.
bool parse_scene_csv(std::string_view text, const std::string &file, std::vector<uint32_t> &out,
                     ParseError &err);

// Register dump: (register, value) per line. Failure as for the scene.
bool parse_reg_dump(std::string_view text, const std::string &file,
                    std::vector<std::pair<uint16_t, uint8_t>> &out, ParseError &err);

// JSON text checked before any parser builds a tree of it (a tree's
// recursive code would not survive any depth): nesting at most `maxDepth`
// arrays and objects, no key twice in one object (an error naming both
// lines), no lone surrogate escape. The rest of the grammar is left to the
// parser that follows; this only walks strings and brackets. A byte-order
// mark at the start is skipped, as in the formats above; `body` is the text
// after it.
bool check_json(std::string_view text, const std::string &file, int maxDepth, std::string_view &body,
                ParseError &err);

} // namespace sim

#endif // SC2335_SIM_PARSERS_H
