// SPDX-License-Identifier: MIT
// The defaults page: one self-contained HTML file that draws every default a
// plug-in hands over, alone or beside another plug-in's.
#ifndef SC2335_SIM_PAGE_H
#define SC2335_SIM_PAGE_H

#include <nlohmann/json.hpp>
#include <string>

namespace sim {

// False when this program was built without the page (no Chart.js).
bool page_available();

// The page for the defaults JSON `shown` (as defaults_json gives it) and,
// when `other` is not null, the differences from `other`. The labels name
// the two sources (plug-in or file paths). The charting library and both
// records are inlined: the page needs nothing else, online or off.
std::string render_page(const nlohmann::json &shown, const std::string &shownLabel,
                        const nlohmann::json *other, const std::string &otherLabel);

} // namespace sim

#endif // SC2335_SIM_PAGE_H
