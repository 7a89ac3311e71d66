// SPDX-License-Identifier: MIT
// The command line's numbers, decimal as written.
#include "cli_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

// Checks decimal numbers given as text and rewrites them so that a later conversion cannot misread
// them. The two validators keep their bounds in a lambda, test the characters before converting,
// and on success overwrite the text and return an empty string, which CLI11 takes as acceptance.
// On failure the text stays as typed and the returned message quotes it. Text of zeros alone
// becomes "0", not an empty string.
std::string without_leading_zeros(const std::string &s)
{
    size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

CLI::Validator whole(uint64_t lo, uint64_t hi)
{
    return CLI::Validator(
        [lo, hi](std::string &s) {
            bool ok = !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
            std::string d = ok ? without_leading_zeros(s) : s;
            // Nineteen digits reach at most 9999999999999999999, below 2^64, so strtoull cannot
            // overflow. Padding zeros are already gone and do not count.
            ok = ok && d.size() <= 19;
            uint64_t v = ok ? std::strtoull(d.c_str(), nullptr, 10) : 0;
            if (ok && v >= lo && v <= hi) {
                s = d;
                return std::string();
            }
            return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", got \"" + s + "\"";
        },
        "", "");
}

CLI::Validator number(double lo, double hi)
{
    return CLI::Validator(
        [lo, hi](std::string &s) {
            size_t point = s.find('.');
            std::string whole_part = s.substr(0, point);
            std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
            // Both sides of a point need digits: "5." and ".5" fail, and so does "1.2.3", whose
            // frac is "2.3".
            bool ok = !whole_part.empty() &&
                      whole_part.find_first_not_of("0123456789") == std::string::npos &&
                      (point == std::string::npos ||
                       (!frac.empty() && frac.find_first_not_of("0123456789") == std::string::npos));
            // Only the whole part loses zeros: "007.50" becomes "7.50".
            std::string d =
                ok ? without_leading_zeros(whole_part) + (point == std::string::npos ? "" : "." + frac) : s;
            double v = ok ? std::strtod(d.c_str(), nullptr) : NAN;
            if (ok && std::isfinite(v) && v >= lo && v <= hi) {
                s = d;
                return std::string();
            }
            char range[64];
            std::snprintf(range, sizeof range, "%g to %g", lo, hi);
            return std::string("expected a number from ") + range + ", got \"" + s + "\"";
        },
        "", "");
}

} // namespace sim
