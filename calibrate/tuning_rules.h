// SPDX-License-Identifier: MIT
// The tuning file's shape as the tuning checker holds it: every key, its kind, its range and its count.
#ifndef SC2335_CALIBRATE_TUNING_RULES_H
#define SC2335_CALIBRATE_TUNING_RULES_H

#include <nlohmann/json.hpp>

#include <string>

namespace cal {

// Whether `doc` keeps the checker's rules of shape: no unknown key, none
// missing (license and description may be), each value of its kind, in its
// range and each list of its count. On the first fault returns false with
// "FILE: KEY.PATH: RULE, got VALUE" in `error`, as the checker says it. The
// checker's rules on the curves themselves (knots that rise) stay the
// generator's.
bool keeps_tuning_rules(const nlohmann::ordered_json &doc, const std::string &file, std::string &error);

} // namespace cal

#endif // SC2335_CALIBRATE_TUNING_RULES_H
