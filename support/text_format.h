// SPDX-License-Identifier: MIT
// printf-style formatting into a std::string, for the workbench's messages and traces.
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

} // namespace support

#endif // SC2335_SUPPORT_TEXT_FORMAT_H
