// SPDX-License-Identifier: MIT
// The table and CSV rows of a run, its register dump and its summary.
#include "rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string_view>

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

constexpr int width(size_t i)
{
    return std::max(kColumns[i].widest, static_cast<int>(std::string_view(kColumns[i].name).size()));
}

// What a FILE stream wrote into memory, as a string.
template <class Write> std::string captured(Write write)
{
    char *text = nullptr;
    size_t size = 0;
    std::FILE *mem = open_memstream(&text, &size);
    if (mem == nullptr) {
        return {};
    }
    write(mem);
    std::fclose(mem);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace

std::string table_header()
{
    std::string s;
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        s += format("%s%*s", s.empty() ? "" : " ", width(i), kColumns[i].name);
    }
    return s + " note\n";
}

// One fprintf into the stream's buffer: each cell right-aligned in its
// column, a cell with a fixed fraction by its whole part (the fraction and
// any unit take the rest of the column).
void table_row(std::FILE *out, const Frame &f)
{
    static_assert(std::size(kColumns) == 10);
    uint32_t us = vsensor::lines_to_us(f.state.intTimeLines);
    uint32_t fps = vsensor::fps_centi(f.state.frameLines);
    std::fprintf(out, "%*u %*u %*u %*u %*u.%03u %*.3fx %*.3fx %*u %*u.%02u %*u", width(0), f.n, width(1),
                 f.scene, width(2), f.brightness, width(3), f.state.intTimeLines, width(4) - 4, us / 1000,
                 us % 1000, width(5) - 1, f.state.againLin / 1024.0, width(6) - 1, f.state.dgainLin / 1024.0,
                 width(7), f.state.frameLines, width(8) - 3, fps / 100, fps % 100, width(9), f.writes);
    if (f.detect) {
        std::fputs(" pixel detect\n", out);
    } else if (f.detectEnd) {
        std::fputs(" pixel detect ends\n", out);
    } else if (f.reqIntMax != 0) {
        std::fprintf(out, " frame for %u lines\n", f.reqIntMax);
    } else {
        std::fputc('\n', out);
    }
}

std::string table_row(const Frame &f)
{
    return captured([&f](std::FILE *mem) { table_row(mem, f); });
}

std::string csv_header()
{
    return "frame,scene,brightness,int_lines,int_us,again_code,again,dgain_code,dgain,frame_lines,fps,"
           "i2c_writes,pixel_detect\n";
}

void csv_row(TextOut &out, const Frame &f)
{
    uint32_t fps = vsensor::fps_centi(f.state.frameLines);
    out.format("%u,%u,%u,%u,%u,0x%04x,%.4f,0x%04x,%.4f,%u,%u.%02u,%u,%d\n", f.n, f.scene, f.brightness,
               f.state.intTimeLines, vsensor::lines_to_us(f.state.intTimeLines), f.state.againCode,
               f.state.againLin / 1024.0, f.state.dgainCode, f.state.dgainLin / 1024.0, f.state.frameLines,
               fps / 100, fps % 100, f.writes, f.detect ? 1 : 0);
}

std::string csv_row(const Frame &f)
{
    std::ostringstream s;
    {
        TextOut out(&s);
        csv_row(out, f);
    }
    return s.str();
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
