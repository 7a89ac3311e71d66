// SPDX-License-Identifier: MIT
// The sensor's facts as the workbench knows them, each written once: its bus
// identity, its register names, the register update list's entries and their
// power-on data, and its timing in AE lines.
//
// The virtual sensor, the fuzzer, the tests' oracle and the simulator take
// them from here. They are stated apart from the plug-in's own tables on
// purpose: a wrong address or default in the plug-in cannot then pass its
// tests by being read back from itself.
#ifndef SC2335_SUPPORT_VSENSOR_FACTS_H
#define SC2335_SUPPORT_VSENSOR_FACTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vsensor {

// ---- The bus ---------------------------------------------------------------

// The 7-bit address the sensor answers at, and its 8-bit form, which the
// register update list carries.
constexpr unsigned long kDeviceAddr = 0x30;
constexpr uint8_t kDeviceAddr8 = kDeviceAddr << 1;
// Register addresses are 2 bytes wide, values 1 byte.
constexpr uint32_t kAddrBytes = 2;
constexpr uint32_t kDataBytes = 1;

// ---- Registers -------------------------------------------------------------

namespace regs {
constexpr uint16_t kStream = 0x0100;
constexpr uint16_t kExpHigh = 0x3e00;
constexpr uint16_t kExpMid = 0x3e01;
constexpr uint16_t kExpLow = 0x3e02;
constexpr uint16_t kDgainHigh = 0x3e06;
constexpr uint16_t kDgainLow = 0x3e07;
constexpr uint16_t kAgainHigh = 0x3e08;
constexpr uint16_t kAgainLow = 0x3e09;
constexpr uint16_t kFrameHigh = 0x320e;
constexpr uint16_t kFrameLow = 0x320f;
constexpr uint16_t kComp3812 = 0x3812;
constexpr uint16_t kComp363c = 0x363c;
constexpr uint16_t kComp5787 = 0x5787;
constexpr uint16_t kComp5788 = 0x5788;
constexpr uint16_t kComp5790 = 0x5790;
constexpr uint16_t kComp5791 = 0x5791;
constexpr uint16_t kComp5799 = 0x5799;
} // namespace regs

// ---- Timing ----------------------------------------------------------------

// AE lines in one second, and in the standard frame at 30 frames per second.
constexpr uint32_t kLinesPerSecond = 67500;
constexpr uint32_t kStdFps = 30;
constexpr uint32_t kFrameLinesStd = kLinesPerSecond / kStdFps;
// The longest frame a frame rate gives, and the longest a slow-frame request
// gives.
constexpr uint32_t kFrameLinesMax = 65534;
constexpr uint32_t kSlowFrameLinesMax = 27000;
// The integration time stays this many lines below the frame length.
constexpr uint32_t kIntTimeMargin = 10;
constexpr uint32_t kIntTimeMax = kFrameLinesMax - kIntTimeMargin;
// Register writes of the start-up table, before the list's replay.
constexpr size_t kStartupWrites = 118;

// ---- Gains -----------------------------------------------------------------

// Linear gains, 1024 = 1x: the range of both gains' steps, and the codes of
// the lowest step (gain 1), high byte first.
constexpr uint32_t kGainMin = 1024;
constexpr uint32_t kGainMax = 16256;
constexpr uint16_t kAgainCodeMin = 0x0340;
constexpr uint16_t kDgainCodeMin = 0x0080;

// ---- The raw frame (the workbench's sensor model) -----------------------------

// What the virtual camera's chart captures are rendered with: a model of the
// sensor's raw output, stated here as the workbench's assumption, not
// measured. Its colour response is support/colour/sensor_model.h.
namespace raw {
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Bayer order from the top-left pixel: R G on even rows, G B on odd rows.
enum class Bayer : uint8_t { RGGB, GRBG, GBRG, BGGR };
constexpr Bayer kBayer = Bayer::RGGB;
// 12-bit samples; the plug-in's black level; the brightest code.
constexpr uint32_t kBits = 12;
constexpr uint32_t kBlackLevel = 260;
constexpr uint32_t kWhiteLevel = (1u << kBits) - 1;
// Light to charge: the electrons a channel collects per second and lux for
// a camera value of 1 (the colour response's RGB of the light a surface
// sends, a perfect white reflector having Y = 1; at 5232 K its green is 1).
constexpr double kElectronsPerLuxSecond = 600.0;
// Charge to code at gain 1: codes per electron. The analogue and digital
// gains multiply it.
constexpr double kCodesPerElectron = 0.5;
// Read noise, in electrons rms before the gains (so that in codes it grows
// with analogue x digital gain); shot noise is the charge's own (variance =
// electrons).
constexpr double kReadNoiseElectrons = 2.0;
} // namespace raw

// ---- The register update list ----------------------------------------------

// Its entries in list order, named by register; 0x3812 has one before and
// one after the compensation entries.
enum Entry : uint8_t {
    kE3e00,
    kE3e01,
    kE3e02,
    kE3e06,
    kE3e07,
    kE3e08,
    kE3e09,
    kE320e,
    kE320f,
    kE3812First,
    kE363c,
    kE5787,
    kE5788,
    kE5790,
    kE5791,
    kE5799,
    kE3812Second,
    kEntryCount
};

// What a built list holds in each entry: the register, its delay in frames
// and the data it has after the context's defaults are set. The defaults are
// the standard frame, the longest integration time it allows (in sixteenths
// of a line) and both gains at their lowest step.
struct EntryFact {
    uint16_t reg;
    uint8_t delayFrames;
    uint8_t dflt;
};
constexpr uint32_t kIntTimeRegDefault = (kFrameLinesStd - kIntTimeMargin) << 4;
constexpr uint32_t kFrameRegDefault = kFrameLinesStd / 2;
constexpr uint8_t byte_of(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift & 0xFF); }
constexpr EntryFact kListEntries[kEntryCount] = {
    {regs::kExpHigh, 0, byte_of(kIntTimeRegDefault, 16)},
    {regs::kExpMid, 0, byte_of(kIntTimeRegDefault, 8)},
    {regs::kExpLow, 0, byte_of(kIntTimeRegDefault, 0)},
    {regs::kDgainHigh, 0, byte_of(kDgainCodeMin, 8)},
    {regs::kDgainLow, 0, byte_of(kDgainCodeMin, 0)},
    {regs::kAgainHigh, 0, byte_of(kAgainCodeMin, 8)},
    {regs::kAgainLow, 0, byte_of(kAgainCodeMin, 0)},
    {regs::kFrameHigh, 0, byte_of(kFrameRegDefault, 8)},
    {regs::kFrameLow, 0, byte_of(kFrameRegDefault, 0)},
    {regs::kComp3812, 1, 0x00},
    {regs::kComp363c, 1, 0x0E},
    {regs::kComp5787, 1, 0x10},
    {regs::kComp5788, 1, 0x06},
    {regs::kComp5790, 1, 0x10},
    {regs::kComp5791, 1, 0x10},
    {regs::kComp5799, 1, 0x00},
    {regs::kComp3812, 1, 0x30},
};
// A built list's header: the delay depth (entries go out at once or one
// frame later).
constexpr uint8_t kListDelayDepth = 2;

// ---- Power-on ----------------------------------------------------------------

// What the sensor is taken to hold out of reset in the registers the model
// decodes: streaming off, and the exposure and frame registers at the list's
// defaults (the entries before the first 0x3812).
constexpr size_t kPowerOnExposureEntries = kE3812First;
namespace detail {
template <size_t... I>
constexpr std::array<std::pair<uint16_t, uint8_t>, 1 + sizeof...(I)> power_on(std::index_sequence<I...>)
{
    return {{{regs::kStream, 0x00}, {kListEntries[I].reg, kListEntries[I].dflt}...}};
}
} // namespace detail
constexpr auto kPowerOn = detail::power_on(std::make_index_sequence<kPowerOnExposureEntries>{});

} // namespace vsensor

#endif // SC2335_SUPPORT_VSENSOR_FACTS_H
