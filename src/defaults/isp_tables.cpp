// SPDX-License-Identifier: MIT
// The constant tuning tables whose addresses the ISP default record carries.
//
// The constant tuning tables of the ISP defaults. They exist once for all
// pipes, are never written, and stay at their addresses while the library is
// loaded; the default record carries their addresses, not copies.
//
// Fixed values stand here as literal data. The long curves, the two 32-row
// tables of table 4 and the grids of table 7 are tuning data made by
// tools/gen_isp_tables.py from the tuning file and included from
// defaults/tuning/ where they sit. The comments here name the tuning file's
// keys; each generated fragment states the values it was made from.
#include "defaults/isp_tables.h"

namespace sc2335 {
namespace {

// clang-format off
const IspTable0 g_stIspTable0 = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 2, 0, 2, 1, 2, 8, 0, 8, 6, 6, 64, 50, 12, 8, 0, 0, 35, 64, 32, 96, 253, 64, 32, 200, 5},
    {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
     1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
     1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024},
    // The 200-point curve, from table0.knots: steps grow linearly between
    // the knots; a segment starting at a point of table0.halved_at starts at
    // half the step before.
    {
#include "defaults/tuning/table0_curve.inc"
    },
    {46082, 46134},
    {0, 0, 0, 0},
    {200, 400, 600, 1000, 0, 200, 400, 600, 1000, 1000, 1000, 1000, 1000, 1000},
};
static_assert(sizeof(g_stIspTable0) == 536, "table 0 size");

const IspTable1 g_stIspTable1 = {
    1,
    {
        {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
        {32, 32, 30, 28, 28, 28, 24, 22, 20, 18, 18, 18, 18, 18, 18, 18},
        {3, 3, 3, 5, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
        {1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 7, 7, 7, 7, 7, 7},
    },
};
static_assert(sizeof(g_stIspTable1) == 68, "table 1 size");

// The 258-point curve from 0 to 1048575 (the full 20-bit range), from
// table2.knots: segments whose steps fall linearly within the segment, by
// each knot's fall, and jump up at the next start, table2.segment_starts.
const IspTable2 g_stIspTable2 = {
    {
#include "defaults/tuning/table2_curve.inc"
    },
};
static_assert(sizeof(g_stIspTable2) == 1032, "table 2 size");

// The 1025-point curve from 0 to 4095, steep at the start and flat at the
// end, from table3.knots: straight lines between the knots up to point 32
// (steps 17 to 21), then a monotone cubic through the knots from 32 to 1024,
// leaving point 32 at table3.slope_at_point_32; the last 100 steps are 1 or 2.
const IspTable3 g_stIspTable3 = {
    {
#include "defaults/tuning/table3_curve.inc"
    },
    {0, 0},
};
static_assert(sizeof(g_stIspTable3) == 2052, "table 3 size");

const IspTable4 g_stIspTable4 = {
    {110, 128, 128, 149},
    {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31,
     31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31},
    {420, 420, 390, 390, 390, 390, 390, 370, 350, 330, 310, 290, 270, 270, 270, 270,
     270, 270, 266, 260, 244, 230, 230, 230, 230, 230, 230, 210, 190, 190, 170, 150},
    {120, 123, 125, 128, 130, 135, 140, 148, 160, 168, 180, 190, 200, 210, 210, 210,
     210, 210, 200, 190, 185, 175, 165, 160, 146, 136, 130, 128, 125, 123, 120, 120},
    {160, 100},
    {55, 70, 10, 9, 128, 180, 60, 18, 28, 32, 31, 23},
    {67, 6},
    {
        {31, 31, 20, 31, 31, 26, 31, 31, 31, 31, 31, 31, 31,  1,  1,  1},
        {31, 31, 20, 31, 31, 26, 31, 31, 31, 31, 31, 31, 31,  2,  2,  2},
        {31, 31, 20, 31, 31, 27, 31, 31, 31, 31, 31, 31, 31,  4,  4,  4},
        {31, 31, 20, 31, 31, 28, 31, 31, 31, 31, 31, 31, 31,  5,  5,  5},
        {31, 31, 20, 31, 31, 28, 31, 31, 31, 31, 31, 31, 31,  7,  7,  7},
        {31, 31, 20, 31, 31, 29, 31, 31, 31, 31, 31, 31, 31,  8,  8,  8},
        {31, 31, 20, 31, 31, 30, 31, 31, 31, 31, 31, 31, 31,  9,  9,  9},
        {31, 31, 23, 31, 31, 30, 31, 31, 31, 31, 31, 31, 31, 10, 10, 10},
        {31, 31, 25, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 12, 12, 12},
        {31, 31, 28, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 13, 13, 13},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 14, 14, 14},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 15, 15, 15},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 17, 17, 17},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 18, 18, 18},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 19, 19, 19},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 20, 20, 20},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 22, 22, 22},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 23, 23, 23},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 24, 24, 24},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 26, 26, 26},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 26, 26, 26},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 26, 26, 26},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 26, 26, 26},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 27, 27, 27},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 27, 27, 27},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 27, 27, 27},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 27, 27, 27},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 28, 28, 28},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 28, 28, 28},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 28, 28, 28},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 28, 28, 28},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 28, 28, 28},
    },
    // From table4_first: columns 0 to 4 run straight from row 0 to row 31
    // (columns_0_to_4); columns 5 to 12 share one value, 13 to 15 another,
    // each rising along a quarter sine to its peak and falling back in a
    // straight line (columns_5_to_12, columns_13_to_15).
    {
#include "defaults/tuning/table4_first.inc"
    },
    // From table4_second: every column runs straight from row 0 to row 31;
    // columns 11 to 15 share one value.
    {
#include "defaults/tuning/table4_second.inc"
    },
    {160, 170, 180, 180, 160, 160, 155, 170, 170, 170, 170, 170, 170, 170, 170, 170},
    {130, 115, 100, 100, 100, 100, 100, 100, 100, 100, 96, 96, 96, 96, 96, 96},
    {
        {58, 70, 75, 70, 65, 55, 40, 40, 30, 30, 40, 40, 10, 10, 10, 10},
        {70, 87, 90, 80, 80, 70, 60, 55, 45, 45, 50, 50, 15, 15, 15, 15},
        {8, 8, 7, 7, 7, 6, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0},
        {9, 9, 8, 8, 7, 7, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0},
        {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 120, 120, 120, 120, 120, 120},
        {160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160},
        {50, 50, 50, 55, 57, 60, 61, 62, 62, 62, 62, 62, 62, 62, 62, 62},
        {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18},
        {28, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31},
        {31, 31, 31, 31, 16, 16, 16, 16, 31, 31, 31, 31, 31, 31, 31, 31},
        {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31},
        {25, 27, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31},
    },
    {67, 70, 72, 74, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
static_assert(sizeof(g_stIspTable4) == 3048, "table 4 size");

const IspTable5 g_stIspTable5 = {
    1,
    36,
    {
        {50, 50, 50, 56, 64, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {80, 72, 64, 56, 48, 32, 24, 20, 12, 8, 6, 2, 1, 1, 1, 1},
        {0, 0, 40, 40, 40, 50, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60},
        {50, 45, 45, 45, 45, 40, 40, 30, 20, 10, 0, 0, 0, 0, 0, 0},
        {80, 80, 80, 80, 80, 72, 64, 54, 36, 8, 6, 2, 1, 1, 1, 1},
        {128, 128, 50, 60, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70},
    },
    0,
    {20, 20, 20, 20, 20, 20, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0, 0},
};
static_assert(sizeof(g_stIspTable5) == 136, "table 5 size");

const IspTable6 g_stIspTable6 = {
    {
        {130, 150, 150, 200, 230, 240, 240, 240, 240, 240, 152, 152, 152, 152, 152, 152},
        {24, 24, 32, 32, 32, 32, 36, 36, 36, 40, 50, 50, 50, 50, 50, 50},
    },
    {0, 0, 0, 0},
};
static_assert(sizeof(g_stIspTable6) == 68, "table 6 size");

// Eight grids, lowest (0 or 1) at the centre, rising towards the edges and
// corners, highest at row 0, column 16 (table7.largest). The rows of grid 0
// blend its top and centre rows (table7.top, table7.centre) with a weight
// falling as the square of the distance from the centre row, the bottom half
// towards its bottom edge; the other grids are grid 0 scaled to their own
// largest value, each with its own bottom edge (table7.bottom_edge).
const IspTable7 g_stIspTable7 = {
    {256, 4},
    {
#include "defaults/tuning/table7_grids.inc"
    },
};
static_assert(sizeof(g_stIspTable7) == 4628, "table 7 size");

const IspTable8 g_stIspTable8 = {
    1,
    {13, 13},
    4800,
    {
        {4800, 4800, 4800, 4800, 4960, 4960, 4960, 4960, 5120, 5120, 5120, 5120, 5280, 5280, 5280, 5280},
        {128, 128, 128, 128, 129, 129, 129, 129, 130, 130, 130, 130, 131, 131, 131, 131},
        {16384, 16384, 16384, 16384, 16384, 32768, 32768, 32768,
         32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768},
    },
};
static_assert(sizeof(g_stIspTable8) == 104, "table 8 size");

const IspTable9 g_stIspTable9 = {
    1,
    {
        {10, 10, 8, 8, 7, 7, 7, 6, 6, 6, 5, 4, 3, 2, 1, 0},
        {8, 8, 8, 8, 7, 7, 7, 6, 6, 6, 5, 4, 3, 2, 1, 0},
    },
};
static_assert(sizeof(g_stIspTable9) == 36, "table 9 size");

const IspTable10 g_stIspTable10 = {
    1,
    {0, 0, 0, 0, 0, 0, 0, 0},
    {96, 0, 0, 1},
    {
        {86, 80, 80, 70, 70, 65, 65, 60, 50, 50, 50, 50, 50, 50, 40, 40},
        {1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2},
        {1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    },
    {0, 0, 0, 0, 0, 0, 0, 0},
    {
        {80, 100, 110, 110, 110, 120, 130, 150, 160, 170, 170, 170, 170, 170, 170, 170},
        {80, 100, 110, 110, 110, 120, 130, 150, 160, 170, 170, 170, 170, 170, 170, 170},
        {80, 100, 110, 110, 110, 120, 130, 150, 160, 170, 170, 170, 170, 170, 170, 170},
        {80, 100, 110, 110, 110, 120, 130, 150, 160, 170, 170, 170, 170, 170, 170, 170},
    },
    {
        {50, 50, 60, 65, 70, 75, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60},
        {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90},
        {91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 100, 100, 100, 100, 100, 100},
    },
    {100, 0},
};
static_assert(sizeof(g_stIspTable10) == 332, "table 10 size");

const IspTable11 g_stIspTable11 = {
    1,
    // The 128-point curve, rising fast at first and slowly at the end, from
    // table11.knots: a monotone cubic through the knots, rounded.
    {
#include "defaults/tuning/table11_curve.inc"
    },
    {1300, 1300, 1250, 1200, 1150, 1100, 1050, 1000, 950, 900, 900, 800, 800, 800, 800, 800},
};
static_assert(sizeof(g_stIspTable11) == 292, "table 11 size");

const IspTable14 g_stIspTable14 = {
    0,
    1,
    {4032, 3008},
    1,
    {500, 700},
    0,
    8,
    {
        {64, 64, 64, 64, 128, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {128, 128, 128, 128, 128, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    },
    {15, 15},
    {3000, 0, 0, 20},
};
static_assert(sizeof(g_stIspTable14) == 68, "table 14 size");

const IspTable15 g_stIspTable15 = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {128, 128, 0, 0},
};
static_assert(sizeof(g_stIspTable15) == 16, "table 15 size");

const IspTable16 g_stIspTable16 = {
    1,
    30,
    {1500, 1500, 0, 1500, 1500, 0, 4095, 1500, 0, 3200, 1500, 0},
    {-50, -50, -50},
    {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {0, 0},
};
// clang-format on
static_assert(sizeof(g_stIspTable16) == 80, "table 16 size");

} // namespace

const void *const g_apIspTable[ISP_TABLE_SLOT_NUM] = {
    &g_stIspTable0, &g_stIspTable1, &g_stIspTable2,  &g_stIspTable3,  &g_stIspTable4,  &g_stIspTable5,
    &g_stIspTable6, &g_stIspTable7, &g_stIspTable8,  &g_stIspTable9,  &g_stIspTable10, &g_stIspTable11,
    nullptr,        nullptr,        &g_stIspTable14, &g_stIspTable15, &g_stIspTable16,
};
static_assert(sizeof(g_apIspTable) == ISP_TABLE_SLOT_NUM * sizeof(void *), "seventeen slots");

} // namespace sc2335
