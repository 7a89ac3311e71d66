// SPDX-License-Identifier: MIT
// Pinned layouts of the constant tuning tables of the ISP defaults.
//
// Layouts of the constant tuning tables whose addresses the ISP default
// record publishes. The ISP library reads them in place, so each layout is
// pinned byte for byte; the plug-in itself never reads them.
//
// Members are named by their shape only: what each setting means is the ISP
// library's business.
#ifndef SC2335_DEFAULTS_ISP_TABLES_H
#define SC2335_DEFAULTS_ISP_TABLES_H

#include "sc2335/isp_default.h"

namespace sc2335 {

// Slot 0: settings, a run of unity gains, a 200-point rising curve, a tail.
struct IspTable0 {
    uint8_t au8Reserved0[8];
    uint8_t au8Setting[26];
    uint16_t au16Unity[33];
    uint16_t au16Curve[200];
    uint16_t au16Tail[2];
    uint8_t au8Reserved1[4];
    uint16_t au16Threshold[14];
};
SNS_ASSERT_SIZE(IspTable0, 536);
SNS_ASSERT_OFFSET(IspTable0, au8Reserved0, 0);
SNS_ASSERT_OFFSET(IspTable0, au8Setting, 8);
SNS_ASSERT_OFFSET(IspTable0, au16Unity, 34);
SNS_ASSERT_OFFSET(IspTable0, au16Curve, 100);
SNS_ASSERT_OFFSET(IspTable0, au16Tail, 500);
SNS_ASSERT_OFFSET(IspTable0, au8Reserved1, 504);
SNS_ASSERT_OFFSET(IspTable0, au16Threshold, 508);

// Slot 1: four rows of 16 bytes.
struct IspTable1 {
    uint32_t u32Flag;
    uint8_t aau8Row[4][16];
};
SNS_ASSERT_SIZE(IspTable1, 68);
SNS_ASSERT_OFFSET(IspTable1, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable1, aau8Row, 4);

// Slot 2: a 258-point curve over 20 bits.
struct IspTable2 {
    uint32_t au32Curve[258];
};
SNS_ASSERT_SIZE(IspTable2, 1032);
SNS_ASSERT_OFFSET(IspTable2, au32Curve, 0);

// Slot 3: a 1025-point curve over 12 bits.
struct IspTable3 {
    uint16_t au16Curve[1025];
    uint8_t au8Reserved[2];
};
SNS_ASSERT_SIZE(IspTable3, 2052);
SNS_ASSERT_OFFSET(IspTable3, au16Curve, 0);
SNS_ASSERT_OFFSET(IspTable3, au8Reserved, 2050);

// Slot 4: mixed settings with three 32-row tables of 16 columns.
struct IspTable4 {
    uint8_t au8Setting0[4];
    uint8_t au8Setting1[32];
    uint16_t au16Row0[32];
    uint16_t au16Row1[32];
    uint16_t au16Setting2[2];
    uint8_t au8Setting3[12];
    uint16_t au16Setting4[2];
    uint8_t aau8Table0[32][16];
    uint16_t aau16Table1[32][16];
    uint16_t aau16Table2[32][16];
    uint16_t au16Row2[16];
    uint16_t au16Row3[16];
    uint8_t aau8Rows[12][16];
    uint16_t au16Row4[16];
    uint8_t au8Reserved[16];
};
SNS_ASSERT_SIZE(IspTable4, 3048);
SNS_ASSERT_OFFSET(IspTable4, au8Setting0, 0);
SNS_ASSERT_OFFSET(IspTable4, au8Setting1, 4);
SNS_ASSERT_OFFSET(IspTable4, au16Row0, 36);
SNS_ASSERT_OFFSET(IspTable4, au16Row1, 100);
SNS_ASSERT_OFFSET(IspTable4, au16Setting2, 164);
SNS_ASSERT_OFFSET(IspTable4, au8Setting3, 168);
SNS_ASSERT_OFFSET(IspTable4, au16Setting4, 180);
SNS_ASSERT_OFFSET(IspTable4, aau8Table0, 184);
SNS_ASSERT_OFFSET(IspTable4, aau16Table1, 696);
SNS_ASSERT_OFFSET(IspTable4, aau16Table2, 1720);
SNS_ASSERT_OFFSET(IspTable4, au16Row2, 2744);
SNS_ASSERT_OFFSET(IspTable4, au16Row3, 2776);
SNS_ASSERT_OFFSET(IspTable4, aau8Rows, 2808);
SNS_ASSERT_OFFSET(IspTable4, au16Row4, 3000);
SNS_ASSERT_OFFSET(IspTable4, au8Reserved, 3032);

// Slot 5: one setting, six rows of 16 bytes, one row of 16 words.
struct IspTable5 {
    uint32_t u32Flag;
    uint8_t u8Setting;
    uint8_t aau8Row[6][16];
    uint8_t u8Reserved0;
    uint16_t au16Row[16];
    uint8_t au8Reserved1[2];
};
SNS_ASSERT_SIZE(IspTable5, 136);
SNS_ASSERT_OFFSET(IspTable5, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable5, u8Setting, 4);
SNS_ASSERT_OFFSET(IspTable5, aau8Row, 5);
SNS_ASSERT_OFFSET(IspTable5, u8Reserved0, 101);
SNS_ASSERT_OFFSET(IspTable5, au16Row, 102);
SNS_ASSERT_OFFSET(IspTable5, au8Reserved1, 134);

// Slot 6: two rows of 16 words.
struct IspTable6 {
    uint16_t aau16Row[2][16];
    uint8_t au8Reserved[4];
};
SNS_ASSERT_SIZE(IspTable6, 68);
SNS_ASSERT_OFFSET(IspTable6, aau16Row, 0);
SNS_ASSERT_OFFSET(IspTable6, au8Reserved, 64);

// Slot 7: two settings and eight 17 x 17 grids, row by row.
struct IspTable7 {
    uint16_t au16Setting[2];
    uint16_t aaau16Grid[8][17][17];
};
SNS_ASSERT_SIZE(IspTable7, 4628);
SNS_ASSERT_OFFSET(IspTable7, au16Setting, 0);
SNS_ASSERT_OFFSET(IspTable7, aaau16Grid, 4);

// Slot 8: two byte settings, one word, three rows of 16 words.
struct IspTable8 {
    uint32_t u32Flag;
    uint8_t au8Setting[2];
    uint16_t u16Setting;
    uint16_t aau16Row[3][16];
};
SNS_ASSERT_SIZE(IspTable8, 104);
SNS_ASSERT_OFFSET(IspTable8, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable8, au8Setting, 4);
SNS_ASSERT_OFFSET(IspTable8, u16Setting, 6);
SNS_ASSERT_OFFSET(IspTable8, aau16Row, 8);

// Slot 9: two rows of 16 bytes.
struct IspTable9 {
    uint32_t u32Flag;
    uint8_t aau8Row[2][16];
};
SNS_ASSERT_SIZE(IspTable9, 36);
SNS_ASSERT_OFFSET(IspTable9, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable9, aau8Row, 4);

// Slot 10: settings, five rows of 16 bytes, seven rows of 16 words.
struct IspTable10 {
    uint32_t u32Flag;
    uint8_t au8Reserved0[8];
    uint8_t au8Setting[4];
    uint8_t aau8Row[5][16];
    uint8_t au8Reserved1[8];
    uint16_t aau16RowA[4][16];
    uint16_t aau16RowB[3][16];
    uint16_t au16Tail[2];
};
SNS_ASSERT_SIZE(IspTable10, 332);
SNS_ASSERT_OFFSET(IspTable10, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable10, au8Reserved0, 4);
SNS_ASSERT_OFFSET(IspTable10, au8Setting, 12);
SNS_ASSERT_OFFSET(IspTable10, aau8Row, 16);
SNS_ASSERT_OFFSET(IspTable10, au8Reserved1, 96);
SNS_ASSERT_OFFSET(IspTable10, aau16RowA, 104);
SNS_ASSERT_OFFSET(IspTable10, aau16RowB, 232);
SNS_ASSERT_OFFSET(IspTable10, au16Tail, 328);

// Slot 11: a 128-point curve and one row of 16 words.
struct IspTable11 {
    uint32_t u32Flag;
    uint16_t au16Curve[128];
    uint16_t au16Row[16];
};
SNS_ASSERT_SIZE(IspTable11, 292);
SNS_ASSERT_OFFSET(IspTable11, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable11, au16Curve, 4);
SNS_ASSERT_OFFSET(IspTable11, au16Row, 260);

// Slot 14: scalar words and two rows of 16 bytes.
struct IspTable14 {
    uint32_t u32Param0;
    uint32_t u32Param1;
    uint16_t au16Param2[2];
    uint32_t u32Param3;
    uint16_t au16Param4[2];
    uint32_t u32Param5;
    uint16_t u16Param6;
    uint8_t aau8Row[2][16];
    uint8_t au8Param7[2];
    uint16_t au16Param8[4];
};
SNS_ASSERT_SIZE(IspTable14, 68);
SNS_ASSERT_OFFSET(IspTable14, u32Param0, 0);
SNS_ASSERT_OFFSET(IspTable14, u32Param1, 4);
SNS_ASSERT_OFFSET(IspTable14, au16Param2, 8);
SNS_ASSERT_OFFSET(IspTable14, u32Param3, 12);
SNS_ASSERT_OFFSET(IspTable14, au16Param4, 16);
SNS_ASSERT_OFFSET(IspTable14, u32Param5, 20);
SNS_ASSERT_OFFSET(IspTable14, u16Param6, 24);
SNS_ASSERT_OFFSET(IspTable14, aau8Row, 26);
SNS_ASSERT_OFFSET(IspTable14, au8Param7, 58);
SNS_ASSERT_OFFSET(IspTable14, au16Param8, 60);

// Slot 15: bytes.
struct IspTable15 {
    uint8_t au8Reserved[12];
    uint8_t au8Setting[4];
};
SNS_ASSERT_SIZE(IspTable15, 16);
SNS_ASSERT_OFFSET(IspTable15, au8Reserved, 0);
SNS_ASSERT_OFFSET(IspTable15, au8Setting, 12);

// Slot 16: scalar words and one row of 16 bytes.
struct IspTable16 {
    uint32_t u32Flag;
    uint32_t u32Param0;
    uint16_t au16Param1[12];
    int16_t as16Param2[3];
    uint8_t au8Param3[24];
    uint8_t au8Row[16];
    uint8_t au8Reserved[2];
};
SNS_ASSERT_SIZE(IspTable16, 80);
SNS_ASSERT_OFFSET(IspTable16, u32Flag, 0);
SNS_ASSERT_OFFSET(IspTable16, u32Param0, 4);
SNS_ASSERT_OFFSET(IspTable16, au16Param1, 8);
SNS_ASSERT_OFFSET(IspTable16, as16Param2, 32);
SNS_ASSERT_OFFSET(IspTable16, au8Param3, 38);
SNS_ASSERT_OFFSET(IspTable16, au8Row, 62);
SNS_ASSERT_OFFSET(IspTable16, au8Reserved, 78);

// The seventeen table addresses in slot order (slots 12 and 13 null), the
// same for every pipe and every call.
extern const void *const g_apIspTable[ISP_TABLE_SLOT_NUM];

} // namespace sc2335

#endif // SC2335_DEFAULTS_ISP_TABLES_H
