// SPDX-License-Identifier: MIT
// The command line's numbers, decimal as written: validators for CLI11 options.
#ifndef SC2335_SIM_CLI_VALUES_H
#define SC2335_SIM_CLI_VALUES_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace sim {

// Digits with their leading zeros dropped, so that the option's own
// conversion, which would read "010" as octal, sees the decimal number.
std::string without_leading_zeros(const std::string &s);

// A whole decimal number from lo to hi, digits only (a transform: the value
// goes on without its leading zeros).
CLI::Validator whole(uint64_t lo, uint64_t hi);

// A decimal number from lo to hi: digits, then optionally a point and
// digits (no sign, exponent, hexadecimal, "inf" or "nan").
CLI::Validator number(double lo, double hi);

} // namespace sim

#endif // SC2335_SIM_CLI_VALUES_H
