// SPDX-License-Identifier: MIT
// The names of the captures in a capture folder, and which of them a run writes.
#include <string>

#include "capture/chart_options.h"
#include "text_format.h"

namespace sim {

// The frame number is padded to six digits but not cut: frame 29 gives "_f000029" and frame
// 1234567 gives "_f1234567".
std::string capture_name(uint32_t kelvin, uint32_t lux, bool dark, bool withFrame, uint32_t frame)
{
    std::string s = support::format("%s%uk_%ul", dark ? "dark_" : "", kelvin, lux);
    if (withFrame) {
        s += support::format("_f%06u", frame);
    }
    return s + ".dng";
}

std::string capture_file_name(const ChartOptions &c, bool withFrame, uint32_t frame)
{
    std::string name = capture_name(c.kelvin, c.lux, c.dark, withFrame, frame);
    // Dark wins over flat, so with both set the name has only the "dark_" prefix.
    return c.flat && !c.dark ? "flat_" + name : name;
}

bool capture_writes(const ChartOptions &c, uint32_t frames, const std::string &name)
{
    if (frames == 0 || c.capture.empty() || !c.captureFolder) {
        return false;
    }
    if (c.every == 0) {
        return name == capture_file_name(c, false, 0);
    }
    std::string stem = capture_file_name(c, false, 0);
    stem.resize(stem.size() - 4); // without ".dng"
    stem += "_f";
    // Beyond the stem at most 14 characters, ten digits and ".dng", which keeps stoull from
    // overflowing.
    if (!name.starts_with(stem) || !name.ends_with(".dng") || name.size() > stem.size() + 14) {
        return false;
    }
    std::string digits = name.substr(stem.size(), name.size() - stem.size() - 4);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long long n = std::stoull(digits);
    // With `every` 30 and 60 frames, 29 and 59 pass. Building the name again refuses other
    // spellings of the number, such as "_f29" for "_f000029".
    return n < frames && (n + 1) % c.every == 0 &&
           name == capture_file_name(c, true, static_cast<uint32_t>(n));
}

} // namespace sim
