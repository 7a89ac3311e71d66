// SPDX-License-Identifier: MIT
// printf-style formatting into a std::string, for the workbench's messages and traces; the
// entries of a list in --help.
#ifndef SC2335_SUPPORT_TEXT_FORMAT_H
#define SC2335_SUPPORT_TEXT_FORMAT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace support {

// The text that printf would print for `fmt` and its arguments, whole
// however long it is.
inline std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(s.data(), s.size() + 1, fmt, again);
    }
    va_end(again);
    return s;
}

// One entry of a list in a program's --help: "  LABEL" padded to the
// column `indent`, then `text` in lines of at most `width` columns, each
// further line from that column; ends in a newline.
inline std::string list_entry(const std::string &label, const std::string &text, size_t indent = 12,
                              size_t width = 78)
{
    std::string out = "  " + label, line;
    out += label.size() + 3 <= indent ? std::string(indent - 2 - label.size(), ' ')
                                      : "\n" + std::string(indent, ' ');
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

} // namespace support

#endif // SC2335_SUPPORT_TEXT_FORMAT_H
