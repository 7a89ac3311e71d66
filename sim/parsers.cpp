// SPDX-License-Identifier: MIT
// The scene CSV and register dump parsers: line by line, no allocation
// beyond the output (and, for a dump, a table of the registers seen), every
// failure named with its line.
#include "parsers.h"

#include <cstddef>
#include <cstdio>
#include <map>

namespace sim {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the same text, so nothing is copied and the result lives only as long as the
// text does.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// Walks the text line by line, numbering from 1, past a byte-order mark.
class Lines {
  public:
    explicit Lines(std::string_view text) : rest_(text)
    {
        // substr clips to the text's length, so a text shorter than the mark just compares
        // unequal.
        if (rest_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            rest_.remove_prefix(kByteOrderMark.size());
        }
    }
    // A last line without "\n" still counts, and a final "\n" adds no empty line after it:
    // "a\n\nb" and "a\n\nb\n" both give three lines.
    bool next(std::string_view &line, int &number)
    {
        if (rest_.empty()) {
            return false;
        }
        size_t nl = rest_.find('\n');
        line = rest_.substr(0, nl);
        // Without a newline the whole rest is consumed; npos + 1 would wrap to 0 and the walk
        // would never end.
        rest_.remove_prefix(nl == std::string_view::npos ? rest_.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Counted before the caller decides to skip a line, so blank and comment lines keep the
        // numbers in step with the file.
        number = ++count_;
        return true;
    }

  private:
    std::string_view rest_;
    int count_ = 0;
};

bool skipped(std::string_view line)
{
    line = trim(line);
    return line.empty() || line.front() == '#';
}

// A printable excerpt of a field for an error message.
std::string quote(std::string_view s)
{
    std::string out = "\"";
    for (char c : s.substr(0, 32)) {
        out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) ? '?' : c;
    }
    if (s.size() > 32) {
        out += "...";
    }
    return out + "\"";
}

// Decimal integer up to `max`, the whole field.
bool decimal(std::string_view s, uint32_t max, uint32_t &v)
{
    // Ten digits are enough for 4294967295, and the largest ten-digit number fits the 64-bit sum,
    // so the sum cannot overflow before it is compared with `max`. Leading zeros count towards the
    // ten.
    if (s.empty() || s.size() > 10) {
        return false;
    }
    uint64_t acc = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        acc = acc * 10 + static_cast<uint64_t>(c - '0');
    }
    if (acc > max) {
        return false;
    }
    // Written only on success; a refused field leaves the caller's value alone.
    v = static_cast<uint32_t>(acc);
    return true;
}

// "0x" and 1 to `digits` hexadecimal digits, the whole field, up to `max`.
bool hex(std::string_view s, uint32_t max, uint32_t &v)
{
    // The length test comes first: it makes s[0] and s[1] readable and guarantees at least one
    // digit after the prefix.
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return false;
    }
    s.remove_prefix(2);
    // Eight digits fill 32 bits exactly, so the shift below drops nothing. Leading zeros are fine
    // within that: "0x0000003f" passes for a `max` of 0xff.
    if (s.size() > 8) {
        return false;
    }
    uint32_t acc = 0;
    for (char c : s) {
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        acc = acc << 4 | d;
    }
    if (acc > max) {
        return false;
    }
    v = acc;
    return true;
}

// Returns false so that a parser can fill the error and leave in one statement. It does not touch
// the output; the caller clears that itself.
bool fail(ParseError &err, const std::string &file, int line, std::string what)
{
    err.file = file;
    err.line = line;
    err.what = std::move(what);
    return false;
}

} // namespace

std::string to_string(const ParseError &e)
{
    if (e.line <= 0) {
        return e.file + ": " + e.what;
    }
    return e.file + ":" + std::to_string(e.line) + ": " + e.what;
}

bool parse_scene_csv(std::string_view text, const std::string &file, std::vector<uint32_t> &out,
                     ParseError &err)
{
    out.clear();
    Lines lines(text);
    std::string_view line;
    int number = 0;
    // Stays true over blank and comment lines, so a header may follow them. Once any other line is
    // read, a header is taken as data and refused.
    bool first = true;
    int last = 0;
    while (lines.next(line, number)) {
        last = number;
        if (skipped(line)) {
            continue;
        }
        std::string_view body = trim(line);
        if (first) {
            first = false;
            if (body == "brightness" || body == "frame,brightness") {
                continue;
            }
        }
        std::string_view value = body;
        size_t comma = body.find(',');
        if (comma != std::string_view::npos) {
            std::string_view frame = trim(body.substr(0, comma));
            // Cut at the first comma only: "1,2,3" leaves "2,3" as the value, which decimal()
            // refuses.
            value = trim(body.substr(comma + 1));
            uint32_t f = 0;
            if (!decimal(frame, 0xffffffffu, f)) {
                out.clear();
                return fail(err, file, number, "frame number " + quote(frame) + " is not a decimal integer");
            }
            // The number of values stored so far is the frame expected next. Lines without a frame
            // number advance it too, so "10" followed by "1,20" is in order.
            if (f != out.size()) {
                // The message is built before the output is cleared, because it quotes the
                // output's size.
                std::string what = "frame " + std::to_string(f) + " out of order (expected " +
                                   std::to_string(out.size()) + ")";
                out.clear();
                return fail(err, file, number, std::move(what));
            }
        }
        uint32_t b = 0;
        if (!decimal(value, kMaxSceneBrightness, b)) {
            out.clear();
            return fail(err, file, number,
                        "brightness " + quote(value) + " is not an integer from 0 to " +
                            std::to_string(kMaxSceneBrightness));
        }
        out.push_back(b);
    }
    // `last` is the last line read, or 0 for an empty text, in which case the message carries no
    // line number.
    if (out.empty()) {
        return fail(err, file, last, "no brightness values");
    }
    return true;
}

namespace {

// A dump line's two fields: "ADDR VALUE", "ADDR: VALUE", "ADDR=VALUE" and
// the like; false when there is no separator.
bool split_dump_line(std::string_view body, std::string_view &addr, std::string_view &value)
{
    size_t sep = body.find_first_of(" \t:=");
    if (sep == std::string_view::npos) {
        return false;
    }
    addr = body.substr(0, sep);
    value = body.substr(sep + 1);
    // A blank may stand before the real separator: "0x10 : 0x20" splits at the blank, leaves ":
    // 0x20", and loses the colon here. A separator with nothing after it gives an empty value,
    // which hex() refuses.
    if (body[sep] == ' ' || body[sep] == '\t') {
        value = trim(value);
        if (!value.empty() && (value.front() == ':' || value.front() == '=')) {
            value.remove_prefix(1);
        }
    }
    value = trim(value);
    return true;
}

} // namespace

bool parse_reg_dump(std::string_view text, const std::string &file,
                    std::vector<std::pair<uint16_t, uint8_t>> &out, ParseError &err)
{
    out.clear();
    Lines lines(text);
    std::string_view line;
    int number = 0;
    std::vector<int> seenOn; // line of each register so far, 0: not yet
    while (lines.next(line, number)) {
        // Unlike in the scene, a '#' cuts the line wherever it stands; with none, npos keeps the
        // whole line.
        size_t hash = line.find('#');
        std::string_view body = trim(line.substr(0, hash));
        if (body.empty()) {
            continue;
        }
        std::string_view addr, value;
        if (!split_dump_line(body, addr, value)) {
            out.clear();
            return fail(err, file, number, "expected \"0xADDR 0xVALUE\", got " + quote(body));
        }
        uint32_t a = 0;
        uint32_t v = 0;
        if (!hex(addr, 0xffff, a)) {
            out.clear();
            return fail(err, file, number,
                        "register " + quote(addr) + " is not a hexadecimal 0x0000 to 0xffff");
        }
        if (!hex(value, 0xff, v)) {
            out.clear();
            return fail(err, file, number, "value " + quote(value) + " is not a hexadecimal 0x00 to 0xff");
        }
        // The table of 65536 entries is made at the first valid line, so an empty dump costs
        // nothing. hex() has bounded `a` to 0xffff, hence the unchecked index below.
        if (seenOn.empty()) {
            seenOn.assign(0x10000, 0);
        }
        // Lines count from 1, so 0 can mean "not seen".
        if (seenOn[a] != 0) {
            int first = seenOn[a];
            out.clear();
            char what[96];
            std::snprintf(what, sizeof what, "register 0x%04x given again (first on line %d)", a, first);
            return fail(err, file, number, what);
        }
        seenOn[a] = number;
        out.emplace_back(static_cast<uint16_t>(a), static_cast<uint8_t>(v));
    }
    return true;
}

namespace {

// The four hexadecimal digits of a \u escape at `p`; -1 if they are not.
long hex4(std::string_view s, size_t p)
{
    if (p + 4 > s.size()) {
        return -1;
    }
    long v = 0;
    for (size_t i = p; i < p + 4; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) {
            return -1;
        }
        v = v * 16 + d;
    }
    return v;
}

} // namespace

bool check_json(std::string_view text, const std::string &file, int maxDepth, std::string_view &body,
                ParseError &err)
{
    // Set before any check, so the caller has it on failure too. It is a view into `text`, not a
    // copy.
    body =
        text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? text.substr(kByteOrderMark.size()) : text;
    std::string_view s = body;
    // Per open bracket: whether it is an object, its keys and their lines.
    struct Level {
        bool object;
        std::map<std::string, int> keys;
    };
    std::vector<Level> open;
    int line = 1;
    // In {"a":["b","c"],"d":1} it is true at "a", false at "b" and "c" inside the array, and true
    // again at "d" after the comma in the object.
    bool keyNext = false; // the next string in the current object is a key
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\n') {
            ++line;
        } else if (c == '{' || c == '[') {
            // Tested before the push: with a `maxDepth` of 2, "[[" passes and the third bracket
            // fails.
            if (static_cast<int>(open.size()) >= maxDepth) {
                return fail(err, file, line, "nested deeper than " + std::to_string(maxDepth) + " levels");
            }
            open.push_back({c == '{', {}});
            keyNext = c == '{';
        } else if (c == '}' || c == ']') {
            // A closing bracket with nothing open is passed over here; the parser that follows
            // rejects it.
            if (!open.empty()) {
                open.pop_back();
            }
            keyNext = false;
        } else if (c == ',') {
            keyNext = !open.empty() && open.back().object;
        } else if (c == '"') {
            // A string may run over a raw newline, which moves `line` on; errors about the key
            // name the line it starts on.
            int startLine = line;
            std::string key;
            size_t j = i + 1;
            for (; j < s.size() && s[j] != '"'; ++j) {
                if (s[j] == '\n') {
                    ++line;
                }
                if (s[j] != '\\') {
                    key += s[j];
                    continue;
                }
                // Steps onto the escaped character, so that \" does not end the string. A text
                // that stops after the backslash ends the walk.
                if (++j >= s.size()) {
                    break;
                }
                key += '\\';
                key += s[j];
                if (s[j] != 'u') {
                    continue;
                }
                // Bad digits give -1, which lies in neither surrogate range, so the malformed
                // escape is left to the parser.
                long u = hex4(s, j + 1);
                // A proper pair is consumed whole further down, so a low half met here has no high
                // half before it.
                if (u >= 0xdc00 && u <= 0xdfff) {
                    return fail(err, file, line,
                                "a lone low surrogate \\u" + std::string(s.substr(j + 1, 4)));
                }
                if (u >= 0xd800 && u <= 0xdbff) {
                    long low = j + 6 < s.size() && s[j + 5] == '\\' && s[j + 6] == 'u' ? hex4(s, j + 7) : -1;
                    if (low < 0xdc00 || low > 0xdfff) {
                        return fail(err, file, line,
                                    "a lone high surrogate \\u" + std::string(s.substr(j + 1, 4)));
                    }
                    key += s.substr(j + 1, 10); // the pair, whole
                    j += 10;
                }
            }
            // Continues from the closing quote, so brackets and commas inside a string are never
            // taken for structure.
            i = j;
            if (keyNext && !open.empty()) {
                // emplace keeps an existing entry, so `at` still holds the line of the first
                // occurrence.
                auto [at, fresh] = open.back().keys.emplace(key, startLine);
                if (!fresh) {
                    return fail(err, file, startLine,
                                "key " + quote(key) + " given again (first on line " +
                                    std::to_string(at->second) + ")");
                }
                keyNext = false;
            }
        }
    }
    return true;
}

} // namespace sim
