// SPDX-License-Identifier: MIT
// A raw Bayer frame read from a DNG or a board's headerless dump, with its CFA, levels and black.
#ifndef SC2335_CALIBRATE_BAYER_H
#define SC2335_CALIBRATE_BAYER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cal {

// The four channels of a 2 x 2 Bayer cell, in the order the tuning file gives gains.
enum Channel : uint8_t { kR = 0, kGr = 1, kGb = 2, kB = 3 };
inline constexpr const char *kChannelNames[4] = {"R", "Gr", "Gb", "B"};

// The largest raw file read (a 16-bit 4K frame is 16 MiB).
constexpr size_t kMaxRawBytes = size_t{256} << 20;

struct BayerFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> data;       // width x height codes, row by row
    std::array<Channel, 4> cfa{};     // channel at (y & 1) * 2 + (x & 1)
    uint32_t white = 0;               // the largest code, clipped
    bool hasBlackTag = false;         // the file gives its black level
    std::array<double, 4> tagBlack{}; // per channel, in codes
    uint32_t bits = 0;                // significant bits of a code
    double exposure = 0;              // the exposure time in seconds, from the file's tags (0: not given)
    double iso = 0;                   // its ISO speed (0: not given)
    std::string description;          // its description tag (a camera may give its gains there)

    Channel channel(uint32_t x, uint32_t y) const { return cfa[((y & 1u) << 1) | (x & 1u)]; }
    uint16_t at(uint32_t x, uint32_t y) const { return data[size_t{y} * width + x]; }
};

// How a headerless dump is laid out: codes of `bits` bits, either one per
// 16-bit word (little- or big-endian, low bits) or packed as MIPI CSI-2
// RAW10 (4 codes in 5 bytes) or RAW12 (2 codes in 3 bytes).
enum class Packing { None, Mipi };
struct DumpLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 12;
    Packing packing = Packing::None;
    bool bigEndian = false;
    std::array<Channel, 4> cfa{kR, kGr, kGb, kB};
};

// "RGGB", "GRBG", "GBRG" or "BGGR" to a CFA; false for anything else.
bool parse_cfa(const std::string &s, std::array<Channel, 4> &cfa);
std::string cfa_name(const std::array<Channel, 4> &cfa);

// The bytes a dump of this layout holds.
size_t dump_bytes(const DumpLayout &l);

// Reads a DNG (through LibRaw) or, when `layout` is given, a dump. On
// failure one line "PATH: WHAT" in `error`.
bool read_dng(const std::string &path, BayerFrame &f, std::string &error);
bool read_dump(const std::string &path, const DumpLayout &layout, BayerFrame &f, std::string &error);

// Reads `path` whole, up to `cap` bytes; a pipe or a device works too.
bool read_file(const std::string &path, size_t cap, std::string &bytes, std::string &error);

} // namespace cal

#endif // SC2335_CALIBRATE_BAYER_H
