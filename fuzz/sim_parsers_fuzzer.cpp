// SPDX-License-Identifier: MIT
// libFuzzer target for the simulator's two input parsers, the scene CSV and
// the register dump, each given every input as its text. Either parse gives
// a clear error (the file named, a line within the input, a one-line
// message, nothing half-filled) or a result that survives a round trip: the
// result written back out in each accepted form parses to the same result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "parsers.h"

namespace {

const std::string kFile = "fuzz-input";

[[noreturn]] void violation(const char *parser, const char *what, const std::string &detail)
{
    std::fprintf(stderr, "sim parser invariant violated in %s: %s%s%s\n", parser, what,
                 detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// Lines of the input: every newline ends one, and text after the last
// newline is one more.
int count_lines(std::string_view text)
{
    int n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n + (!text.empty() && text.back() != '\n');
}

void check_error(const char *parser, std::string_view text, const sim::ParseError &err)
{
    if (err.file != kFile) {
        violation(parser, "error names another file", err.file);
    }
    if (err.line < 0 || err.line > count_lines(text)) {
        violation(parser, "error line outside the input", std::to_string(err.line));
    }
    if (err.what.empty()) {
        violation(parser, "error without a message", "");
    }
    std::string line = sim::to_string(err);
    if (line.find('\n') != std::string::npos || line.compare(0, kFile.size(), kFile) != 0) {
        violation(parser, "error is not one line naming the file", line);
    }
}

void check_scene(std::string_view text)
{
    std::vector<uint32_t> out;
    sim::ParseError err;
    if (!sim::parse_scene_csv(text, kFile, out, err)) {
        if (!out.empty()) {
            violation("parse_scene_csv", "failed parse left frames behind", "");
        }
        check_error("parse_scene_csv", text, err);
        return;
    }
    if (out.empty()) {
        violation("parse_scene_csv", "a scene without frames accepted", "");
    }
    std::string plain = "brightness\n", numbered = "frame,brightness\n", bare;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] > sim::kMaxSceneBrightness) {
            violation("parse_scene_csv", "brightness above the maximum", std::to_string(out[i]));
        }
        plain += std::to_string(out[i]) + "\n";
        bare += std::to_string(out[i]) + "\n";
        numbered += std::to_string(i) + "," + std::to_string(out[i]) + "\n";
    }
    for (const std::string &form : {plain, numbered, bare}) {
        std::vector<uint32_t> again;
        sim::ParseError err2;
        if (!sim::parse_scene_csv(form, kFile, again, err2)) {
            violation("parse_scene_csv", "its own canonical form is refused", sim::to_string(err2));
        }
        if (again != out) {
            violation("parse_scene_csv", "canonical form parses differently", form.substr(0, 64));
        }
    }
}

void check_dump(std::string_view text)
{
    std::vector<std::pair<uint16_t, uint8_t>> out;
    sim::ParseError err;
    if (!sim::parse_reg_dump(text, kFile, out, err)) {
        if (!out.empty()) {
            violation("parse_reg_dump", "failed parse left registers behind", "");
        }
        check_error("parse_reg_dump", text, err);
        return;
    }
    // The dump as the simulator writes it, and the two other accepted forms.
    static const char *const kForms[] = {"0x%04x 0x%02x\n", "0x%x: 0x%x\n", "0x%X=0x%X\n"};
    for (const char *fmt : kForms) {
        std::string form;
        for (const auto &r : out) {
            char buf[32];
            std::snprintf(buf, sizeof(buf), fmt, r.first, r.second);
            form += buf;
        }
        std::vector<std::pair<uint16_t, uint8_t>> again;
        sim::ParseError err2;
        if (!sim::parse_reg_dump(form, kFile, again, err2)) {
            violation("parse_reg_dump", "its own canonical form is refused", sim::to_string(err2));
        }
        if (again != out) {
            violation("parse_reg_dump", "canonical form parses differently", form.substr(0, 64));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    check_scene(text);
    check_dump(text);
    return 0;
}
