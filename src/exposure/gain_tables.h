// SPDX-License-Identifier: MIT
// The sensor's 256 gain steps: linear gains, analogue and digital codes, and the snap.
//
// The sensor's gain steps: 256 rows in four octaves of 64. Row r lies in
// octave s = r / 64 at step k = r % 64; its linear gain (1024 = gain 1) is
// (1024 + 16k) * 2^s, so the gain rises by 16 * 2^s per row and doubles from
// one octave start to the next. The analogue code of the row is
// (2^(s+2) - 1) * 256 + 0x40 + k, the digital code (2^s - 1) * 256 + 0x80 + 2k.
#ifndef SC2335_EXPOSURE_GAIN_TABLES_H
#define SC2335_EXPOSURE_GAIN_TABLES_H

#include <array>
#include <cstdint>

#include "core/sensor_regs.h"

namespace sc2335 {

constexpr uint32_t kGainRows = 256;
constexpr uint32_t kGainOctaveRows = 64;

using GainTable = std::array<uint32_t, kGainRows>;

constexpr uint32_t gain_octave(uint32_t r) { return r / kGainOctaveRows; }
constexpr uint32_t gain_step(uint32_t r) { return r % kGainOctaveRows; }

constexpr uint32_t gain_lin_of_row(uint32_t r) { return (1024u + 16u * gain_step(r)) << gain_octave(r); }
constexpr uint32_t again_code_of_row(uint32_t r)
{
    return (((4u << gain_octave(r)) - 1u) << 8) + 0x40u + gain_step(r);
}
constexpr uint32_t dgain_code_of_row(uint32_t r)
{
    return (((1u << gain_octave(r)) - 1u) << 8) + 0x80u + 2u * gain_step(r);
}

template <typename Rule> constexpr GainTable make_gain_table(Rule rule)
{
    GainTable t{};
    for (uint32_t r = 0; r < kGainRows; ++r) {
        t[r] = rule(r);
    }
    return t;
}

// The linear gain of each row (1024 = gain 1), not an index: the rows are
// the indices, shared with the two code tables.
constexpr GainTable g_au32GainIndexTable = make_gain_table(gain_lin_of_row);
constexpr GainTable g_au32AgainTable = make_gain_table(again_code_of_row);
constexpr GainTable g_au32DgainTable = make_gain_table(dgain_code_of_row);

constexpr bool gain_row_is(uint32_t r, uint32_t lin, uint32_t again, uint32_t dgain)
{
    return g_au32GainIndexTable[r] == lin && g_au32AgainTable[r] == again && g_au32DgainTable[r] == dgain;
}
static_assert(gain_row_is(0, 1024, kAnalogGainCode1x, kDigitalGainCode1x), "row 0: the codes of gain 1");
static_assert(gain_row_is(1, 1040, 0x0341, 0x0082), "row 1");
static_assert(gain_row_is(63, 2032, 0x037F, 0x00FE), "row 63");
static_assert(gain_row_is(64, 2048, 0x0740, 0x0180), "row 64");
static_assert(gain_row_is(127, 4064, 0x077F, 0x01FE), "row 127");
static_assert(gain_row_is(128, 4096, 0x0F40, 0x0380), "row 128");
static_assert(gain_row_is(191, 8128, 0x0F7F, 0x03FE), "row 191");
static_assert(gain_row_is(192, 8192, 0x1F40, 0x0780), "row 192");
static_assert(gain_row_is(254, 16128, 0x1F7E, 0x07FC), "row 254");
static_assert(gain_row_is(255, 16256, 0x1F7F, 0x07FE), "row 255");

// The lowest and the highest gain the sensor applies.
constexpr uint32_t kGainMin = g_au32GainIndexTable[0];
constexpr uint32_t kGainMax = g_au32GainIndexTable[kGainRows - 1];

// The last row whose gain is at most g, for g below kGainMax (row 0 for any g
// below its gain). The octave is the power of two that g lies in, counted
// from the octave starts; the step within it is the distance from the octave
// start in that octave's step size.
constexpr uint32_t gain_row_at_most(uint32_t g)
{
    if (g < kGainMin) {
        return 0;
    }
    uint32_t s = static_cast<uint32_t>(g >= g_au32GainIndexTable[1 * kGainOctaveRows]) +
                 static_cast<uint32_t>(g >= g_au32GainIndexTable[2 * kGainOctaveRows]) +
                 static_cast<uint32_t>(g >= g_au32GainIndexTable[3 * kGainOctaveRows]);
    return s * kGainOctaveRows + (((g >> s) - kGainMin) >> 4);
}

// The same row by the table's own order, for the checks below.
constexpr uint32_t gain_row_by_scan(uint32_t g)
{
    uint32_t r = 1;
    while (r < kGainRows - 1 && g_au32GainIndexTable[r] <= g) {
        ++r;
    }
    return r - 1;
}

static_assert(gain_row_at_most(0) == 0 && gain_row_at_most(1039) == 0 && gain_row_at_most(1040) == 1);
static_assert(gain_row_at_most(2047) == 63 && gain_row_at_most(2048) == 64);
static_assert(gain_row_at_most(8191) == 191 && gain_row_at_most(8192) == 192);
static_assert(gain_row_at_most(kGainMax - 1) == kGainRows - 2);
static_assert(gain_row_at_most(12000) == gain_row_by_scan(12000) &&
              g_au32GainIndexTable[gain_row_at_most(12000)] == 11904);

} // namespace sc2335

#endif // SC2335_EXPOSURE_GAIN_TABLES_H
