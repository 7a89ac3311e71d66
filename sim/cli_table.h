// SPDX-License-Identifier: MIT
// sc2335-sim's options as one table (cli_table.cpp), and the calls that
// hand its rows to CLI11: every option's name, value name, group and help
// come from its row, so that --help, the manual page (generated from the
// same rows by the build) and the tests see one list.
#ifndef SC2335_SIM_CLI_TABLE_H
#define SC2335_SIM_CLI_TABLE_H

#include <CLI/CLI.hpp>

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sim {

// Values CLI11 names itself in --help (UINT, FLOAT, UINT x 3), which the
// property test reads.
template <typename T> inline constexpr bool kNumeric = std::is_arithmetic_v<T>;
template <typename T> inline constexpr bool kNumeric<std::vector<T>> = std::is_arithmetic_v<T>;

struct OptionRow {
    const char *name;   // "--frames"
    const char *value;  // the value's name in the manual ("N"; "" for a flag); in --help for text values
    const char *group;  // "" for the run's options, "chart" for the chart scene's
    const char *help;   // one line for --help, and the manual's entry's first sentence
    const char *manual; // what the manual adds to it; may be ""
};

std::span<const OptionRow> option_rows();

// The row of an option; a name the table lacks stops the program (the
// code's own mistake, which every test of the command line shows).
const OptionRow &option_row(std::string_view name);

// The title --help gives a row's group.
const char *group_title(const OptionRow &row);

// The option of a row added to `app`: its name, help and group (and its
// value name, unless CLI11 names a numeric value itself).
CLI::Option *dress(CLI::Option *o, const OptionRow &row, bool typed);

template <typename T> CLI::Option *add_option(CLI::App &app, std::string_view name, T &var)
{
    const OptionRow &r = option_row(name);
    return dress(app.add_option(r.name, var, r.help), r, kNumeric<T>);
}

template <typename T, typename F>
CLI::Option *add_option_function(CLI::App &app, std::string_view name, F &&f)
{
    const OptionRow &r = option_row(name);
    return dress(app.add_option_function<T>(r.name, std::forward<F>(f), r.help), r, kNumeric<T>);
}

// The help flag (-h and its row's long name).
CLI::Option *set_help_flag(CLI::App &app);

template <typename T> CLI::Option *add_flag(CLI::App &app, std::string_view name, T &&var)
{
    const OptionRow &r = option_row(name);
    if constexpr (std::is_invocable_v<T>) {
        return dress(app.add_flag_callback(r.name, std::forward<T>(var), r.help), r, true);
    } else {
        return dress(app.add_flag(r.name, var, r.help), r, true);
    }
}

// After every option is added: each row has its option and each option its
// row; a mismatch stops the program as option_row() does.
void check_table(const CLI::App &app);

} // namespace sim

#endif // SC2335_SIM_CLI_TABLE_H
