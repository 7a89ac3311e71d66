// SPDX-License-Identifier: MIT
// Decoding of the sensor's register file into its exposure state.
#include "vsensor/model.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace vsensor {

// Turns register values into exposure quantities, and these into text. The decode overloads differ
// only in how they look up a register; they share decode_from, which fills each quantity and its
// flag separately, so a partial register file still yields what it can. A quantity that is not
// known keeps its default, which lets equality compare the fields without looking at the flags
// first. Nothing is kept between calls.
bool SensorState::operator==(const SensorState &o) const
{
    return hasIntTime == o.hasIntTime && hasAgain == o.hasAgain && hasDgain == o.hasDgain &&
           hasFrame == o.hasFrame && hasStream == o.hasStream && intTimeLines == o.intTimeLines &&
           againCode == o.againCode && dgainCode == o.dgainCode && againLin == o.againLin &&
           dgainLin == o.dgainLin && frameLines == o.frameLines && streaming == o.streaming;
}

// The factor (high + 1) / 4 x low / 64 times 1024 reduces to a multiplication by 4, so nothing is
// rounded. Code 0x0340 gives 4 * 64 * 4 = 1024, which is 1x.
uint32_t again_linear(uint32_t code) { return ((code >> 8 & 0xff) + 1) * (code & 0xff) * 4; }

// Here 1024 / 128 leaves a factor of 8: code 0x0080 gives 1 * 128 * 8 = 1024.
uint32_t dgain_linear(uint32_t code) { return ((code >> 8 & 0xff) + 1) * (code & 0xff) * 8; }

uint32_t lines_to_us(uint32_t lines)
{
    // The product needs 64 bits: from 4295 lines on it exceeds 32. Half the divisor is added to
    // round to nearest, so 2250 lines give 33333.
    return static_cast<uint32_t>((uint64_t{lines} * 1000000 + kLinesPerSecond / 2) / kLinesPerSecond);
}

uint32_t fps_centi(uint32_t frameLines)
{
    if (frameLines == 0) {
        return 0;
    }
    // 2250 lines give 6750000 / 2250 = 3000, that is 30.00 fps.
    return static_cast<uint32_t>((uint64_t{kLinesPerSecond} * 100 + frameLines / 2) / frameLines);
}

double gain_db(uint32_t lin) { return 20.0 * std::log10(static_cast<double>(lin) / 1024.0); }

namespace {

template <class Lookup> SensorState decode_from(const Lookup &reg)
{
    // Stops at the first register not held, leaving v partly written, so v may be used only after
    // a true result.
    auto all = [&](std::initializer_list<uint16_t> regs, uint32_t *v) {
        for (uint16_t r : regs) {
            int x = reg(r);
            if (x < 0) {
                return false;
            }
            *v++ = static_cast<uint32_t>(x);
        }
        return true;
    };
    SensorState s;
    uint32_t v[3] = {};
    // The assignment inside the condition is intended: it stores the flag and tests it at once.
    if ((s.hasIntTime = all({regs::kExpHigh, regs::kExpMid, regs::kExpLow}, v))) {
        // The mask keeps 20 bits and the shift drops the sixteenths of a line: bytes 0x00, 0x8c,
        // 0x00 make 0x8c00 = 35840, so 2240 lines.
        s.intTimeLines = ((v[0] & 0x0f) << 16 | v[1] << 8 | v[2]) >> 4;
    }
    if ((s.hasAgain = all({regs::kAgainHigh, regs::kAgainLow}, v))) {
        s.againCode = v[0] << 8 | v[1];
        s.againLin = again_linear(s.againCode);
    }
    if ((s.hasDgain = all({regs::kDgainHigh, regs::kDgainLow}, v))) {
        s.dgainCode = v[0] << 8 | v[1];
        s.dgainLin = dgain_linear(s.dgainCode);
    }
    if ((s.hasFrame = all({regs::kFrameHigh, regs::kFrameLow}, v))) {
        // The registers hold half the length: 0x04, 0x65 is 1125, so 2250 lines.
        s.frameLines = 2 * (v[0] << 8 | v[1]);
    }
    if ((s.hasStream = all({regs::kStream}, v))) {
        s.streaming = (v[0] & 1) != 0;
    }
    return s;
}

} // namespace

SensorState decode(const RegLookup &reg) { return decode_from(reg); }

SensorState decode(std::span<const uint8_t, 65536> file)
{
    // The span's fixed size covers every 16-bit address, so no bounds check is needed and no
    // register counts as missing.
    return decode_from([file](uint16_t a) { return static_cast<int>(file[a]); });
}

SensorState decode(const std::vector<std::pair<uint16_t, uint8_t>> &regs)
{
    std::map<uint16_t, uint8_t> file;
    for (const auto &r : regs) {
        file[r.first] = r.second;
    }
    return decode_from([&](uint16_t a) {
        auto it = file.find(a);
        // -1 keeps an absent register apart from one that holds 0.
        return it == file.end() ? -1 : static_cast<int>(it->second);
    });
}

namespace {

std::string gain_text(uint32_t code, uint32_t lin)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%04x = %.3fx (%.2f dB)", code, lin / 1024.0, gain_db(lin));
    return buf;
}

} // namespace

std::string describe(const SensorState &s)
{
    std::string out;
    char buf[96];
    const char *unknown = "unknown (not in the register file)";
    if (s.hasIntTime) {
        uint32_t us = lines_to_us(s.intTimeLines);
        // Split in integers, with the remainder padded to three digits: 33185 us prints as 33.185
        // ms.
        std::snprintf(buf, sizeof buf, "%u lines (%u.%03u ms)", s.intTimeLines, us / 1000, us % 1000);
        out += std::string("integration time: ") + buf + "\n";
    } else {
        out += std::string("integration time: ") + unknown + "\n";
    }
    out += "analogue gain:    " + (s.hasAgain ? gain_text(s.againCode, s.againLin) : unknown) + "\n";
    out += "digital gain:     " + (s.hasDgain ? gain_text(s.dgainCode, s.dgainLin) : unknown) + "\n";
    if (s.hasFrame) {
        uint32_t c = fps_centi(s.frameLines);
        std::snprintf(buf, sizeof buf, "%u lines (%u.%02u fps)", s.frameLines, c / 100, c % 100);
        out += std::string("frame length:     ") + buf + "\n";
    } else {
        out += std::string("frame length:     ") + unknown + "\n";
    }
    out += std::string("streaming:        ") + (s.hasStream ? (s.streaming ? "on" : "off") : unknown) + "\n";
    return out;
}

} // namespace vsensor
