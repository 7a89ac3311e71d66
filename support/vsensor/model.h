// SPDX-License-Identifier: MIT
// What the sensor's register file means: integration time, gains, frame
// length and streaming, decoded from the register values alone.
//
// A pure function of a register file, used for the virtual sensor, for the
// registers read back from a board and for a dump on disk.
//
// Units:
// - AE line: one line of the sensor's timing, 1/67500 s (a 2250-line frame
//   lasts 1/30 s).
// - Integration time: the 20-bit value 0x3e00[3:0] 0x3e01[7:0] 0x3e02[7:4]
//   counts sixteenths of a line; the decoded time is in whole AE lines.
// - Analogue gain: code 0x3e08:0x3e09, factor (high + 1) / 4 × low / 64.
// - Digital gain: code 0x3e06:0x3e07, factor (high + 1) × low / 128.
//   Both gains are given as linear gains with 1024 = 1×, exactly.
// - Frame length: 2 × the 0x320e:0x320f value, in AE lines.
// - Streaming: bit 0 of 0x0100.
#ifndef SC2335_SUPPORT_VSENSOR_MODEL_H
#define SC2335_SUPPORT_VSENSOR_MODEL_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vsensor/facts.h"

namespace vsensor {

struct SensorState {
    // Each quantity is known when every register it needs is in the file.
    bool hasIntTime = false;
    bool hasAgain = false;
    bool hasDgain = false;
    bool hasFrame = false;
    bool hasStream = false;

    uint32_t intTimeLines = 0; // AE lines
    uint32_t againCode = 0;    // 16-bit code, high byte 0x3e08
    uint32_t dgainCode = 0;    // 16-bit code, high byte 0x3e06
    uint32_t againLin = 0;     // 1024 = 1×
    uint32_t dgainLin = 0;     // 1024 = 1×
    uint32_t frameLines = 0;   // AE lines
    bool streaming = false;

    bool operator==(const SensorState &o) const;
    bool operator!=(const SensorState &o) const { return !(*this == o); }
};

// The value of a register, or -1 when the file does not hold it.
using RegLookup = std::function<int(uint16_t)>;

SensorState decode(const RegLookup &reg);
// A whole register file, every register held.
SensorState decode(std::span<const uint8_t, 65536> file);
// A list of (register, value), applied in order: the last value counts.
SensorState decode(const std::vector<std::pair<uint16_t, uint8_t>> &regs);

uint32_t again_linear(uint32_t code); // 1024 = 1×
uint32_t dgain_linear(uint32_t code);
// Integration time in µs, rounded to the nearest.
uint32_t lines_to_us(uint32_t lines);
// Frame rate in hundredths of a frame per second, rounded; 0 for no frame.
uint32_t fps_centi(uint32_t frameLines);
// A linear gain (1024 = 1×) in dB; -inf for 0.
double gain_db(uint32_t lin);

// The state for a person, one "name: value" line each, in a fixed order.
std::string describe(const SensorState &s);

} // namespace vsensor

#endif // SC2335_SUPPORT_VSENSOR_MODEL_H
