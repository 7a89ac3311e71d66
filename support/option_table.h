// SPDX-License-Identifier: MIT
// A tool's options as one const table, handed to CLI11 row by row: every
// option's name, value name, group and help come from its row, so that
// --help, the manual page (which the build makes from the same rows,
// cmake/Sc2335Tables.cmake) and the tests see one list. For the tools with
// CLI11 only.
#ifndef SC2335_SUPPORT_OPTION_TABLE_H
#define SC2335_SUPPORT_OPTION_TABLE_H

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace support {

// One option. A table is an array of them, one row a line.
struct OptionRow {
    const char *name;   // "--frames"
    const char *value;  // the value's name in --help and the manual ("N"; "" for a flag)
    const char *group;  // a key of the table's groups; "" for the first
    const char *help;   // one line for --help without a final stop; the manual's entry's first sentence
    const char *manual; // what the manual adds to it, in sentences; may be ""
};

// A group's title in --help.
struct OptionGroup {
    const char *key;
    const char *title;
};

// Values CLI11 names itself in --help (UINT, FLOAT, UINT x 3), which the
// property tests read.
template <typename T> inline constexpr bool kNumeric = std::is_arithmetic_v<T>;
template <typename T> inline constexpr bool kNumeric<std::vector<T>> = std::is_arithmetic_v<T>;

class OptionTable {
  public:
    // `where` names the table's file in the one line a fault of the code
    // prints (an option without a row, a row without an option).
    // With `cli11Numbers`, --help names numeric values as CLI11 does (UINT,
    // FLOAT, UINT x 3), for tests that draw values by those names; the
    // value column then names them in the manual only.
    constexpr OptionTable(const char *where, std::span<const OptionRow> rows,
                          std::span<const OptionGroup> groups, bool cli11Numbers)
        : where_(where), rows_(rows), groups_(groups), cli11Numbers_(cli11Numbers)
    {
    }

    std::span<const OptionRow> rows() const { return rows_; }

    // The row of an option; a name the table lacks stops the program (the
    // code's own mistake, which every test of its command line shows).
    const OptionRow &row(std::string_view name) const
    {
        for (const OptionRow &r : rows_) {
            if (name == r.name) {
                return r;
            }
        }
        fault("has no row in the option table", name);
    }

    const char *title(const OptionRow &r) const
    {
        for (const OptionGroup &g : groups_) {
            if (std::string_view(r.group) == g.key) {
                return g.title;
            }
        }
        fault("has a group that the table lacks", r.name);
    }

    template <typename T> CLI::Option *add_option(CLI::App &app, std::string_view name, T &var) const
    {
        const OptionRow &r = row(name);
        return dress(app.add_option(r.name, var, r.help), r, kNumeric<T>);
    }

    template <typename T, typename F>
    CLI::Option *add_option_function(CLI::App &app, std::string_view name, F &&f) const
    {
        const OptionRow &r = row(name);
        return dress(app.add_option_function<T>(r.name, std::forward<F>(f), r.help), r, kNumeric<T>);
    }

    // A flag into a bool, or one that calls `var`.
    template <typename T> CLI::Option *add_flag(CLI::App &app, std::string_view name, T &&var) const
    {
        const OptionRow &r = row(name);
        if constexpr (std::is_invocable_v<T>) {
            return dress(app.add_flag_callback(r.name, std::forward<T>(var), r.help), r, true);
        } else {
            return dress(app.add_flag(r.name, var, r.help), r, true);
        }
    }

    // -h and the row of --help.
    CLI::Option *set_help_flag(CLI::App &app) const
    {
        const OptionRow &r = row("--help");
        return dress(app.set_help_flag(std::string("-h,") + r.name, r.help), r, true);
    }

    // After every option is added: each row has its option and each option
    // (positional arguments aside) its row; a mismatch stops the program as
    // row() does.
    void check(const CLI::App &app) const
    {
        std::set<std::string> added;
        for (const CLI::Option *o : app.get_options()) {
            if (o->get_name().starts_with("-")) {
                row(o->get_name());
                added.insert(o->get_name());
            }
        }
        for (const OptionRow &r : rows_) {
            if (added.count(r.name) == 0) {
                fault("has a row in the option table but no option", r.name);
            }
        }
    }

  private:
    CLI::Option *dress(CLI::Option *o, const OptionRow &r, bool typed) const
    {
        if (*r.value != '\0' && !(typed && cli11Numbers_)) {
            o->type_name(r.value);
        }
        return o->group(title(r));
    }

    [[noreturn]] void fault(const char *what, std::string_view name) const
    {
        std::fprintf(stderr, "the option %.*s %s (%s)\n", static_cast<int>(name.size()), name.data(), what,
                     where_);
        std::abort();
    }

    const char *where_;
    std::span<const OptionRow> rows_;
    std::span<const OptionGroup> groups_;
    bool cli11Numbers_;
};

} // namespace support

#endif // SC2335_SUPPORT_OPTION_TABLE_H
