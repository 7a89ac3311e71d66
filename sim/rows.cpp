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

namespace {

// Characters put straight into a FILE stream's buffer.
class FilePut {
  public:
    explicit FilePut(std::FILE *f) : f_(f) { flockfile(f_); }
    ~FilePut() { funlockfile(f_); }
    FilePut(const FilePut &) = delete;
    FilePut &operator=(const FilePut &) = delete;

    FilePut &text(std::string_view s)
    {
        for (char c : s) {
            putc_unlocked(c, f_);
        }
        return *this;
    }
    FilePut &ch(char c)
    {
        putc_unlocked(c, f_);
        return *this;
    }
    // v in decimal, at least `digits` digits, after spaces up to `width`.
    FilePut &num(uint64_t v, int width, int digits = 1)
    {
        char tmp[20];
        int n = decimal_digits_reversed(v, digits, tmp);
        for (int i = n; i < width; ++i) {
            putc_unlocked(' ', f_);
        }
        while (n > 0) {
            putc_unlocked(tmp[--n], f_);
        }
        return *this;
    }

  private:
    std::FILE *f_;
};

} // namespace

// Each cell right-aligned in its column; a cell with a fraction by its
// whole part, the fraction and any unit taking the rest of the column.
void table_row(std::FILE *out, const Frame &f)
{
    static_assert(std::size(kColumns) == 10);
    uint32_t us = vsensor::lines_to_us(f.state.intTimeLines);
    uint32_t fps = vsensor::fps_centi(f.state.frameLines);
    Fixed again = fixed_1024(f.state.againLin, 3);
    Fixed dgain = fixed_1024(f.state.dgainLin, 3);
    FilePut put(out);
    put.num(f.n, width(0)).ch(' ').num(f.scene, width(1)).ch(' ').num(f.brightness, width(2)).ch(' ');
    put.num(f.state.intTimeLines, width(3)).ch(' ').num(us / 1000, width(4) - 4).ch('.').num(us % 1000, 0, 3);
    put.ch(' ').num(again.whole, width(5) - 5).ch('.').num(again.frac, 0, 3).ch('x');
    put.ch(' ').num(dgain.whole, width(6) - 5).ch('.').num(dgain.frac, 0, 3).ch('x');
    put.ch(' ')
        .num(f.state.frameLines, width(7))
        .ch(' ')
        .num(fps / 100, width(8) - 3)
        .ch('.')
        .num(fps % 100, 0, 2);
    put.ch(' ').num(f.writes, width(9));
    if (f.detect) {
        put.text(" pixel detect");
    } else if (f.detectEnd) {
        put.text(" pixel detect ends");
    } else if (f.reqIntMax != 0) {
        put.text(" frame for ").num(f.reqIntMax, 0).text(" lines");
    }
    put.ch('\n');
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

namespace {

// A 16-bit code as "0x%04x".
void code(TextOut &out, uint32_t c)
{
    if (c > 0xffff) {
        out.format("0x%04x", c);
    } else {
        out.hex2(static_cast<uint8_t>(c >> 8)).hex(static_cast<uint8_t>(c & 0xff));
    }
}

} // namespace

// frame,scene,brightness,int_lines,int_us,again_code,again,dgain_code,dgain,
// frame_lines,fps,i2c_writes,pixel_detect: the gains with 4 decimals, the
// frame rate with 2.
void csv_row(TextOut &out, const Frame &f)
{
    uint32_t fps = vsensor::fps_centi(f.state.frameLines);
    out.dec(f.n).ch(',').dec(f.scene).ch(',').dec(f.brightness).ch(',');
    out.dec(f.state.intTimeLines).ch(',').dec(vsensor::lines_to_us(f.state.intTimeLines)).ch(',');
    code(out, f.state.againCode);
    out.ch(',').fixed(f.state.againLin, 4).ch(',');
    code(out, f.state.dgainCode);
    out.ch(',').fixed(f.state.dgainLin, 4).ch(',').dec(f.state.frameLines).ch(',');
    out.dec(fps / 100)
        .ch('.')
        .dec(fps % 100, 2)
        .ch(',')
        .dec(f.writes)
        .ch(',')
        .ch(f.detect ? '1' : '0')
        .ch('\n');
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
