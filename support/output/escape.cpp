// SPDX-License-Identifier: MIT
// The escapers of a user's string, one per language it goes into.
#include "output/escape.h"

#include <cstdio>

namespace support {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] of a character at or
// above the space; 0 if none.
size_t utf8_length(const std::string &s, size_t i)
{
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0x20 && c < 0x7f    ? 1
                 : c >= 0xc2 && c <= 0xdf ? 2
                 : c >= 0xe0 && c <= 0xef ? 3
                 : c >= 0xf0 && c <= 0xf4 ? 4
                                          : 0;
    for (size_t k = 1; k < len; ++k) {
        auto d = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        bool ok = (d & 0xc0) == 0x80;
        if (k == 1) { // no overlong forms, no surrogates, nothing past U+10FFFF
            ok = ok && !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d > 0x9f) && !(c == 0xf0 && d < 0x90) &&
                 !(c == 0xf4 && d > 0x8f);
        }
        if (!ok) {
            return 0;
        }
    }
    return len;
}

std::string entities(const std::string &s, const char *apostrophe)
{
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += apostrophe; break;
        default: o += c;
        }
    }
    return o;
}

} // namespace

std::string printable(const std::string &s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t len = utf8_length(s, i);
        if (s[i] == '\\') {
            out += "\\\\";
            i += 1;
        } else if (len == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(s[i]));
            out += hex;
            i += 1;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

std::string html_text(const std::string &s) { return entities(printable(s), "&#39;"); }

std::string svg_text(const std::string &s) { return entities(printable(s), "&apos;"); }

} // namespace support
