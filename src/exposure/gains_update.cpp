// SPDX-License-Identifier: MIT
// Gain update: the gain codes and the sensor's gain-dependent compensation for the next frame.
//
// The analogue and digital gain codes go into the gain registers of the
// pipe's register update list, and the sensor's gain-dependent compensation
// registers (0x363c and 0x5787..0x5799, enclosed by the two 0x3812 writes)
// are chosen from the analogue gain, the sensor's 0x3040 value, its 16-bit
// 0x3974/0x3975 value and the platform's exposure level. Nothing is written
// to the sensor here; the hand-over of the list takes the entries there, the
// compensation one frame after the gains.
#include "control/sensor_io.h"
#include "exposure/exposure.h"

namespace sc2335 {
namespace {

// Sensor registers read back.
constexpr SnsReg kReg3040 = reg8(0x3040);
constexpr SnsReg kReg3974 = reg8(0x3974);
constexpr SnsReg kReg3975 = reg8(0x3975);

// g_u8Reg3040Cache before the first successful read of 0x3040.
constexpr uint8_t kReg3040Unread = 0xFF;
// Gain updates that leave the compensation alone, once per process.
constexpr int32_t kGainsUpdatesUncompensated = 3;

// 0x363c by the sensor's 0x3040 value, for analogue codes whose 0x3e08 byte
// is at most kAgainHighLow (gains below 2), and for the rest.
constexpr uint32_t kAgainHighLow = 6;
constexpr uint32_t kReg363cDefault = 0x07;
struct Reg363cRow {
    uint8_t u8Reg3040;
    uint8_t u8LowGain;
};
constexpr Reg363cRow kReg363cRows[] = {{0x40, 0x0E}, {0x41, 0x0F}};

// The compensation rows by the 0x3974/0x3975 value v and the exposure level;
// the first row that applies is taken, and none keeps the entries as they are.
constexpr uint32_t kVHigh = 0x1040;   // above: first row, whatever the level
constexpr uint32_t kVLow = 0x102F;    // at most, with a low level: third row
constexpr uint32_t kLevelHigh = 3200; // at least: second row
constexpr uint32_t kLevelLow = 2400;  // at most, with a low v: third row
struct Compensation {
    uint8_t u8Reg5787, u8Reg5788, u8Reg5790, u8Reg5791, u8Reg5799;
};
constexpr Compensation kCompHighV = {0x00, 0x00, 0x00, 0x00, 0x07};
constexpr Compensation kCompHighLevel = {0x10, 0x06, 0x10, 0x10, 0x07};
constexpr Compensation kCompLowLevel = {0x10, 0x06, 0x10, 0x10, 0x00};

// Shared by every pipe for the life of the process.
uint8_t g_u8Reg3040Cache = kReg3040Unread;
int32_t g_s32GainsUpdateCnt = 0;

uint32_t reg363c_data(uint32_t u32Again)
{
    if (reg_byte_value(kRegAnalogGain, u32Again, 0) <= kAgainHighLow) {
        for (const Reg363cRow &row : kReg363cRows) {
            if (row.u8Reg3040 == g_u8Reg3040Cache) {
                return row.u8LowGain;
            }
        }
    }
    return kReg363cDefault;
}

void set_compensation(SnsCtx *ctx, const Compensation &c)
{
    reg_data(ctx, REG_5787) = c.u8Reg5787;
    reg_data(ctx, REG_5788) = c.u8Reg5788;
    reg_data(ctx, REG_5790) = c.u8Reg5790;
    reg_data(ctx, REG_5791) = c.u8Reg5791;
    reg_data(ctx, REG_5799) = c.u8Reg5799;
}

// The compensation row for v and the level, or null for keeping the entries.
const Compensation *compensation_for(uint32_t v, uint32_t u32ExpLevel)
{
    if (v > kVHigh) {
        return &kCompHighV;
    }
    if (u32ExpLevel >= kLevelHigh) {
        return &kCompHighLevel;
    }
    if (u32ExpLevel <= kLevelLow && v <= kVLow) {
        return &kCompLowLevel;
    }
    return nullptr;
}

// Reads 0x3974, 0x3975 and 0x3974 again; the value counts only when both
// reads of the high byte agree.
bool read_v(int32_t pipe, uint32_t &v)
{
    int32_t h = read_reg(pipe, kReg3974);
    int32_t l = read_reg(pipe, kReg3975);
    int32_t h2 = read_reg(pipe, kReg3974);
    uint32_t u32High = static_cast<uint32_t>(h) & 0xFF;
    if (h2 != static_cast<int32_t>(u32High)) {
        return false;
    }
    v = (u32High << 8) | (static_cast<uint32_t>(l) & 0xFF);
    return true;
}

} // namespace

void cmos_gains_update(int32_t pipe, uint32_t u32Again, uint32_t u32Dgain)
{
    SnsCtx *ctx = ctx_of(pipe);
    if (ctx == nullptr) {
        SNS_TRACE_NULL();
        return;
    }

    // Of the record only the level is read: it alone is cleared first, so
    // that a query that fills nothing leaves level 0. The other 5472 bytes
    // are the platform's to fill.
    IspExpInfo stExpInfo;
    stExpInfo.u32ExpLevel = 0;
    (void)QZ_API_ISP_QueryExposureInfo(pipe, &stExpInfo);

    set_reg_data<kRegAnalogGain>(ctx, u32Again);
    set_reg_data<kRegDigitalGain>(ctx, u32Dgain);
    reg_data(ctx, REG_3812_FIRST) = kReg3812Open;

    // A failed read (-1) leaves 0xFF, so the next update reads again.
    if (g_u8Reg3040Cache == kReg3040Unread) {
        g_u8Reg3040Cache = static_cast<uint8_t>(read_reg(pipe, kReg3040) & 0xFF);
    }
    reg_data(ctx, REG_363C) = reg363c_data(u32Again);

    if (g_s32GainsUpdateCnt < kGainsUpdatesUncompensated) {
        ++g_s32GainsUpdateCnt;
    } else {
        uint32_t v = 0;
        if (read_v(pipe, v)) {
            if (const Compensation *c = compensation_for(v, stExpInfo.u32ExpLevel)) {
                set_compensation(ctx, *c);
            }
        }
    }

    reg_data(ctx, REG_3812_SECOND) = kReg3812Close;
}

} // namespace sc2335
