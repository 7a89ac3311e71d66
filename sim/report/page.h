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
// when `other` is not null, the differences from `other`, which is the
// "before" side unless `otherIsAfter`. The labels name the two sources
// (plug-in or file paths). A side whose tuning is one of the two recorded in
// this program carries that tuning file too, so that the page names its keys.
// The charting library and every record are inlined: the page needs nothing
// else, online or off. Strings need not be valid UTF-8 (bad bytes show as
// U+FFFD).
std::string render_page(const nlohmann::json &shown, const std::string &shownLabel,
                        const nlohmann::json *other, const std::string &otherLabel,
                        bool otherIsAfter = false);

} // namespace sim

#endif // SC2335_SIM_PAGE_H
