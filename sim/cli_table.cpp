// SPDX-License-Identifier: MIT
// sc2335-sim's options: one table.
#include "cli_table.h"

namespace sim {

namespace {

// The options, one a line, in the order of --help and the manual: name,
// value name, group (kGroups), help, the manual's addition. A new option is
// a row here and its options().add_option, add_option_function or add_flag
// call (main.cpp, capture/chart_cli.cpp), which takes the rest from the
// row. The build reads these rows for the manual page: keep each on one
// line.
// clang-format off
const support::OptionRow kOptions[] = {
    {"--help", "", "", "print this help: every option, the AE loop and the scenes, and exit", ""},
    {"--plugin", "FILE", "", "the plug-in to load (default: the one built or installed beside this program)", ""},
    {"--i2c", "MODE", "", "virtual: the sensor inside this program; real: the kernel's /dev/i2c-N", "The default is virtual."},
    {"--bus", "N", "", "I2C bus N of /dev/i2c-N", "0 to 255."},
    {"--pipe", "P", "", "pipe, 0 to 3", ""},
    {"--frames", "N", "", "frames of the AE loop", "0 to 100000000."},
    {"--scene", "NAME", "", "the scene in front of the camera, brightness per frame (see Scenes)", ""},
    {"--every", "K", "", "print every K-th frame; 0: no table", ""},
    {"--target", "B", "", "brightness the AE loop aims at, 1 to 254", ""},
    {"--min-fps", "F", "", "slowest frame rate the AE loop may drop to (2.5 to 30)", ""},
    {"--width", "W", "", "image mode width", ""},
    {"--height", "H", "", "image mode height", ""},
    {"--fps", "F", "", "image mode and AE frame rate, 1.5 to 30", ""},
    {"--pixel-detect", "FRAME[:LEN]", "", "defect-pixel detection from frame FRAME for LEN frames (default 4)", ""},
    {"--set-reg", "ADDR=VALUE", "", "seed a register before the run (repeatable), e.g. 0x3040=0x40: the virtual sensor's register file, or written over the bus with --i2c real", "The only option that takes hexadecimal, with its 0x."},
    {"--init-exposure", "E", "", "initial attribute: exposure for the AE defaults", "The initial attributes are handed to the plug-in before registration."},
    {"--lines-per-500ms", "L", "", "initial attribute: AE lines in 500 ms", ""},
    {"--wb-gains", "R,G,B", "", "initial attribute: white-balance gains R,G,B", ""},
    {"--wb-calib", "G1,G2", "", "initial attribute: calibration gains G1,G2", ""},
    {"--csv", "FILE", "", "write the per-frame table as CSV", ""},
    {"--plot", "FILE", "", "write an SVG plot of the run", ""},
    {"--trace", "FILE", "", "write every I2C transfer as an i2ctransfer shell script", "File names in it stay in comments, with anything but printable UTF-8 written as \\xHH."},
    {"--trace-paced", "", "", "in the trace, a sleep per frame for the frame's length", ""},
    {"--dump", "FILE", "", "write the registers written, one \"0xADDR 0xVALUE\" line each", ""},
    {"--decode", "FILE", "", "decode a dump or a board's read-back and exit", ""},
    {"--defaults", "", "", "print the ISP, AE and AWB defaults and the black level", ""},
    {"--json", "", "", "with --defaults: as JSON", ""},
    {"--page", "FILE.html", "", "write every default as one self-contained HTML page", ""},
    {"--compare", "OTHER", "", "with --page: beside OTHER.so or a --defaults --json file, as the before side", "The differences from OTHER are listed, the tuning file's keys first."},
    {"--compare-after", "", "", "with --compare: OTHER is the after side", ""},
    {"--version", "", "", "print the versions of this program and of the plug-in", ""},
    {"--illuminant", "K|NAME|FILE.sp", "chart", "with --scene chart: the light: a colour temperature in kelvin (blackbody below 4000, CIE daylight from 4000), the name of a spectrum of argyll-ref (F1, F5, F8, Office, ... in /usr/share/color/argyll/ref/) or FILE.sp", "A colour temperature is 1667 to 25000 K, 5232 by default; a spectrum's captures are named by its correlated colour temperature."},
    {"--sensor-model", "MODEL", "chart", "with --scene chart: the camera's colour response: matrix (one 3x3 response from XYZ, exact for the shipped matrices) or spectral (the chart's reflectances, the light's spectrum and the sensor's R, G, B sensitivities)", "The default is matrix; no 3x3 matrix fits the spectral model exactly."},
    {"--lux", "L", "chart", "with --scene chart: the light level on the chart, lux", ""},
    {"--chart", "X,Y,WIDTH,ANGLE", "chart", "with --scene chart: the chart's centre in pixels, its width in pixels and its clockwise turn in degrees", "The turn is up to 45 degrees either way."},
    {"--lens-shading", "S", "chart", "with --scene chart: the light lost in the frame's corners, 0 to 0.9", ""},
    {"--colour-shading", "R,B", "chart", "with --lens-shading: the red and blue channels' fall-off as shares of the green's (colour shading); their product with S must stay below 1", "Each share is 0 to 2, 1,1 by default."},
    {"--lens-axis", "X,Y", "chart", "with --lens-shading: the optical axis, where the shading is centred, in pixels", "960,540 by default."},
    {"--flat", "", "chart", "with --scene chart: a flat field: a uniformly lit white diffuser fills the frame instead of the chart; its captures are named flat_...", ""},
    {"--write-chart", "FILE", "chart", "with --scene chart: write the chart's reference, CIELAB (D50) per patch as the sensor model renders it, as a CGATS file to give sc2335-calibrate --reference", ""},
    {"--noise-free", "", "chart", "with --scene chart: no shot or read noise", ""},
    {"--seed", "N", "chart", "with --scene chart: the noise's seed", ""},
    {"--reference", "FILE", "chart", "with --scene chart: the chart's CGATS reference (default: argyll-ref's ColorChecker.cie)", ""},
    {"--capture", "FILE.dng|DIR", "chart", "with --scene chart: write the last frame's raw DNG to FILE.dng, or into the folder DIR as CTk_LUXl.dng", ""},
    {"--capture-every", "K", "chart", "with --capture DIR: every K-th frame, as CTk_LUXl_fNNNNNN.dng (frame K-1, 2K-1, ...)", ""},
    {"--dark", "", "chart", "with --capture: the captures taken with the lens capped (at the exposure the AE loop chose on the chart), named dark_...", ""},
};
// clang-format on

const support::OptionGroup kGroups[] = {
    {"", "Options"},
    {"chart", "Chart scene and raw captures"},
};

} // namespace

// Gives every caller the same table, made from the rows and groups above. The third field of a row
// is a key that stands first in a kGroups entry: --lux carries "chart", titled "Chart scene and
// raw captures", while --bus carries the empty key, titled "Options". Those two keys are all that
// kGroups holds, so a row with a new key needs an entry there as well. A row for an option without
// a value, such as --json or --flat, leaves its second field empty. The reference is to a const
// object that this function keeps, so callers neither change nor free it.
const support::OptionTable &options()
{
    // The table is built on the first call, not at program start, and later calls skip this line;
    // if two threads make the first call together, one builds and the other waits. A constructor
    // that throws leaves the table unbuilt, and the next call tries again. kOptions and kGroups
    // last as long as the program, so they outlive any use the table makes of them. No row count
    // is passed, so adding a row needs no change here. The path in the first argument is plain
    // text and does not follow the file if it is moved or renamed.
    static const support::OptionTable table("sim/cli_table.cpp", kOptions, kGroups, true);
    // The reference stays good after the return because the table is static; with an ordinary
    // local it would dangle. The table is destroyed at program exit, in the reverse order of
    // construction, so a static object whose constructor has called options() is destroyed before
    // the table and may still use it in its destructor. Bind the result to a const reference: a
    // plain auto variable would ask for a copy of the whole table.
    return table;
}

} // namespace sim
