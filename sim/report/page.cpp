// SPDX-License-Identifier: MIT
// Fills the page template with the records and the inlined charting library.
#include "page.h"

#include <cstddef>
#include <string_view>

#if SC2335_SIM_PAGE
extern const unsigned char g_au8PageTemplate[];
extern const size_t g_szPageTemplate;
extern const unsigned char g_au8ChartJs[];
extern const size_t g_szChartJs;
#endif

namespace sim {
namespace {

// JSON inside a <script> element: '<' only occurs in strings, where \u003c
// reads back the same and no "</script>" can end the element early.
std::string script_json(const nlohmann::json &v)
{
    std::string s = v.dump();
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    }
    return out;
}

} // namespace

#if SC2335_SIM_PAGE

bool page_available() { return true; }

std::string render_page(const nlohmann::json &shown, const std::string &shownLabel,
                        const nlohmann::json *other, const std::string &otherLabel)
{
    std::string_view tpl(reinterpret_cast<const char *>(g_au8PageTemplate), g_szPageTemplate);
    std::string_view js(reinterpret_cast<const char *>(g_au8ChartJs), g_szChartJs);
    const nlohmann::json labels = {{"main", shownLabel}, {"other", other ? otherLabel : ""}};
    // Markers in the order they stand in the template; each replaced once.
    const std::pair<std::string_view, std::string> kFill[] = {
        {"/*@CHARTJS@*/", std::string(js)},
        {"@DEFAULTS@", script_json(shown)},
        {"@COMPARE@", other ? script_json(*other) : "null"},
        {"@LABELS@", script_json(labels)},
    };
    std::string page;
    size_t at = 0;
    for (const auto &[marker, value] : kFill) {
        size_t pos = tpl.find(marker, at);
        if (pos == std::string_view::npos) {
            return "";
        }
        page.append(tpl.substr(at, pos - at)).append(value);
        at = pos + marker.size();
    }
    return page.append(tpl.substr(at));
}

#else

bool page_available() { return false; }

std::string render_page(const nlohmann::json &, const std::string &, const nlohmann::json *,
                        const std::string &)
{
    return "";
}

#endif

} // namespace sim
