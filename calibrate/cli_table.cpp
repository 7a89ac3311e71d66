// SPDX-License-Identifier: MIT
// sc2335-calibrate's options: one table.
#include "cli_table.h"

namespace cal {

namespace {

// The options, one a line, in the order of --help and the manual: name,
// value name, group (kGroups), help, the manual's addition.
//
// A new option is one row here and one call in main.cpp (add_inputs,
// add_outputs or add_raw): options().add_option(app, "--name", variable),
// add_option_function<T>(app, "--name", f) or add_flag(app, "--name", b),
// which take the option's name, value name, group and help from the row;
// the call adds only the checks. A row without its call, or a call without
// its row, stops the program at its first start, so every test of the
// command line shows it; the test calibrate.lists holds --help, the manual
// page and the README's section to the rows. The help is one line without
// a final stop, the manual's words are sentences. The build reads these
// rows for the manual page: keep each on one line.
// clang-format off
const support::OptionRow kOptions[] = {
    {"--help", "", "", "print this help and exit", ""},
    {"--tuning", "FILE", "", "the tuning file to start from", "It must have an awb section."},
    {"--out", "FILE", "", "the calibrated tuning file to write", ""},
    {"--name", "NAME", "", "the calibrated tuning's name (1 to 64 of A-Z a-z 0-9 . _ -)", ""},
    {"--description", "TEXT", "", "its description (default: what it was made from)", ""},
    {"--report", "PREFIX", "", "the prefix of the report's files (default: --out without .json, then -report)", "The files are listed under FILES."},
    {"--temps", "K,K,...", "", "colour temperatures of the captures, in order, in kelvin", "By default each capture's comes from its name, CTk_LUXl.dng."},
    {"--reference-temp", "K", "", "the capture whose gains are the reference (default: the one nearest 5000 K)", ""},
    {"--dark", "FILE", "", "a dark (lens-cap) frame, of the captures' size; repeatable", ""},
    {"--flat", "FILE", "", "a flat field (a uniformly lit diffuser over the lens), of the captures' size, named flat_<CT>k_<lux>l.dng for its colour temperature (one flat alone may serve every capture); repeatable", "Expose it at 20 to 90 % of the range, and leave the chart captures headroom: a patch that the correction lifts past the white level counts as clipped."},
    {"--check", "FILE", "", "a validation capture, <CT>k_<lux>l.dng: left out of the fit, scored with the fitted matrices interpolated to its colour temperature; repeatable", "It passes the gates up to its white balance; the matrices are interpolated linearly in 1/T between the two nearest colour temperatures, and it is reported apart."},
    {"--reference", "FILE.cie", "", "the chart's reference values, CGATS", "The values are CIELAB or XYZ under D50."},
    {"--corners", "X,Y,X,Y,X,Y,X,Y", "", "the centres of patches A01, A06, D06 and D01 in pixels, for every capture (default: find the chart)", ""},
    {"--gate", "NAME=LIMIT", "", "move a gate's limit, which the report records (repeatable; the gates are listed above)", "Any gate but channels may be moved; the gates are named under DESCRIPTION."},
    {"--before", "WHAT", "", "the matrix the report compares with: the input tuning's nearest in temperature, or the identity after white balance (auto: tuning when it has matrices)", "WHAT is auto, tuning or identity."},
    {"--raw", "WxH", "raw", "the captures and dark frames are headerless Bayer dumps of this size", ""},
    {"--raw-bits", "N", "raw", "significant bits of a code, 8 to 16 (default 12)", ""},
    {"--raw-packing", "PACKING", "raw", "none: a 16-bit word per code (low bits); mipi: CSI-2 RAW10 or RAW12 packing", ""},
    {"--raw-order", "ORDER", "raw", "byte order of 16-bit words: little (default) or big", ""},
    {"--bayer", "ORDER", "raw", "the dump's Bayer order from its top-left pixel: RGGB (default), GRBG, GBRG or BGGR", ""},
};
// clang-format on

const support::OptionGroup kGroups[] = {
    {"", "Options"},
    {"raw", "Headerless dumps of a board (with --raw)"},
};

} // namespace

const support::OptionTable &options()
{
    static const support::OptionTable table("calibrate/cli_table.cpp", kOptions, kGroups, false);
    return table;
}

} // namespace cal
