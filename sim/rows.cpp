// SPDX-License-Identifier: MIT
// The table and CSV rows of a run, its register dump and its summary.
#include "rows.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "text_format.h"
#include "vsensor/vsensor.h"

namespace sim {

using support::format;

namespace {

// The table's columns, each as wide as its name or the widest value it can
// hold: frames up to 10^8, scenes up to 2^24, what 16-bit exposure and
// frame-length registers and 8-bit gain registers can decode to.
struct Column {
    const char *name;
    int widest; // characters of the widest value
};
constexpr Column kColumns[] = {
    {"frame", 9},     // 100000000
    {"scene", 8},     // 16777216
    {"bright", 3},    // 255
    {"int.lines", 5}, // 65535
    {"int.ms", 7},    // 970.889
    {"again", 8},     // 255.000x
    {"dgain", 8},     // 510.000x
    {"frame.len", 6}, // 131070
    {"fps", 8},       // 33750.00
    {"writes", 4},    // per frame
};

int width(const Column &c) { return std::max(c.widest, static_cast<int>(std::strlen(c.name))); }

} // namespace

std::string table_header()
{
    std::string s;
    for (const Column &c : kColumns) {
        s += format("%s%*s", s.empty() ? "" : " ", width(c), c.name);
    }
    return s + " note\n";
}

std::string table_row(const Frame &f)
{
    uint32_t us = vsensor::lines_to_us(f.state.intTimeLines);
    uint32_t fps = vsensor::fps_centi(f.state.frameLines);
    const std::string cells[] = {
        format("%u", f.n),
        format("%u", f.scene),
        format("%u", f.brightness),
        format("%u", f.state.intTimeLines),
        format("%u.%03u", us / 1000, us % 1000),
        format("%.3fx", f.state.againLin / 1024.0),
        format("%.3fx", f.state.dgainLin / 1024.0),
        format("%u", f.state.frameLines),
        format("%u.%02u", fps / 100, fps % 100),
        format("%u", f.writes),
    };
    static_assert(std::size(cells) == std::size(kColumns));
    std::string s;
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        s += format("%s%*s", i == 0 ? "" : " ", width(kColumns[i]), cells[i].c_str());
    }
    if (f.detect) {
        s += " pixel detect";
    } else if (f.detectEnd) {
        s += " pixel detect ends";
    } else if (f.reqIntMax != 0) {
        s += format(" frame for %u lines", f.reqIntMax);
    }
    return s + "\n";
}

std::string csv_header()
{
    return "frame,scene,brightness,int_lines,int_us,again_code,again,dgain_code,dgain,frame_lines,fps,"
           "i2c_writes,pixel_detect\n";
}

std::string csv_row(const Frame &f)
{
    uint32_t fps = vsensor::fps_centi(f.state.frameLines);
    return format("%u,%u,%u,%u,%u,0x%04x,%.4f,0x%04x,%.4f,%u,%u.%02u,%u,%d\n", f.n, f.scene, f.brightness,
                  f.state.intTimeLines, vsensor::lines_to_us(f.state.intTimeLines), f.state.againCode,
                  f.state.againLin / 1024.0, f.state.dgainCode, f.state.dgainLin / 1024.0, f.state.frameLines,
                  fps / 100, fps % 100, f.writes, f.detect ? 1 : 0);
}

std::string dump_text(const RegList &dump)
{
    std::string s;
    for (const auto &r : dump) {
        s += format("0x%04x 0x%02x\n", r.first, r.second);
    }
    return s;
}

std::string summary(const Options &opt, const Result &res)
{
    std::string s = format("summary: %u frames, scene %s, %u register writes, %u register reads\n",
                           res.frameCount, opt.scene.name().c_str(), res.writes, res.reads);
    s += format("sensor state read back over /dev/i2c-%u (%zu registers):\n", opt.bus, res.dump.size());
    return s + vsensor::describe(res.final);
}

} // namespace sim
