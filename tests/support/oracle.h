// SPDX-License-Identifier: MIT
// The tests' oracle: what a register update list the plug-in holds or hands
// over must contain, judged against the workbench's own facts
// (vsensor/facts.h), and the banner a start-up prints. Free of any test
// framework, so that the fuzzer shares it.
#ifndef SC2335_TESTS_ORACLE_H
#define SC2335_TESTS_ORACLE_H

#include <cstddef>
#include <string>

#include "sc2335/sc2335.h"

namespace sc2335test {

bool all_zero(const void *p, size_t n);

// Empty: count 0 and nothing but entry data, as after the context's
// defaults. Built: count 17 with the header and every entry's fixed parts.
enum class ListForm { EmptyOrBuilt, Built };

// The first way the list departs from its fixed content, or "" when it does
// not. The data are judged only as bytes (at most 0xFF); flags as 0 or 1.
std::string list_fault(const SnsRegsInfo &l, ListForm form);

// The current list right after the context's defaults are set: the entries'
// default data and nothing else.
SnsRegsInfo defaults_list();

// The banner a successful start-up prints on standard output: a rule, the
// text, the rule again, each with its newline.
extern const char kBannerRule[];
extern const char kBannerText[];
std::string banner();

} // namespace sc2335test

#endif // SC2335_TESTS_ORACLE_H
