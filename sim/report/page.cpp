// SPDX-License-Identifier: MIT
// Fills the page template with the records, the recorded tuning files and
// the inlined charting library.
#include "page.h"

#include "tuning_id.h"

#include <cstddef>
#include <string_view>
#include <utility>

#if SC2335_SIM_PAGE
extern const unsigned char g_au8PageTemplate[];
extern const size_t g_szPageTemplate;
extern const unsigned char g_au8ChartJs[];
extern const size_t g_szChartJs;
extern const unsigned char g_au8TuningDefault[];
extern const size_t g_szTuningDefault;
extern const unsigned char g_au8TuningBuilt[];
extern const size_t g_szTuningBuilt;
#endif

namespace sim {
namespace {

using nlohmann::json;

// JSON inside a <script> element: '<' only occurs in strings, where \u003c
// reads back the same and no "</script>" or "<!--" can end or bend the
// element. Bytes that are not UTF-8 become U+FFFD rather than an error.
std::string script_json(const json &v)
{
    std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    }
    return out;
}

} // namespace

#if SC2335_SIM_PAGE

namespace {

std::string_view bytes(const unsigned char *p, size_t n) { return {reinterpret_cast<const char *>(p), n}; }

// The tuning file a defaults JSON was built from, when it is one of the two
// this program recorded (told by the hash the JSON carries); else null.
json tuning_file(const json &defaults)
{
    const json *sha = nullptr;
    if (auto t = defaults.find("tuning"); t != defaults.end() && t->is_object()) {
        if (auto s = t->find("sha256"); s != t->end() && s->is_string()) {
            sha = &*s;
        }
    }
    if (!sha) {
        return nullptr;
    }
    const std::pair<const TuningRef *, std::string_view> kRecorded[] = {
        {&kBuiltTuning, bytes(g_au8TuningBuilt, g_szTuningBuilt)},
        {&kDefaultTuning, bytes(g_au8TuningDefault, g_szTuningDefault)},
    };
    for (const auto &[ref, text] : kRecorded) {
        if (sha->get_ref<const std::string &>() == ref->sha256) {
            json t = json::parse(text, nullptr, false);
            return t.is_discarded() ? json(nullptr) : t;
        }
    }
    return nullptr;
}

} // namespace

bool page_available() { return true; }

std::string render_page(const json &shown, const std::string &shownLabel, const json *other,
                        const std::string &otherLabel, bool otherIsAfter)
{
    std::string_view tpl = bytes(g_au8PageTemplate, g_szPageTemplate);
    std::string_view js = bytes(g_au8ChartJs, g_szChartJs);
    const json sides = {
        {"main", {{"label", shownLabel}, {"tuning", tuning_file(shown)}}},
        {"other", other ? json{{"label", otherLabel}, {"tuning", tuning_file(*other)}} : json(nullptr)},
        {"otherIsAfter", otherIsAfter},
    };
    // Markers in the order they stand in the template; each replaced once.
    const std::pair<std::string_view, std::string> kFill[] = {
        {"/*@CHARTJS@*/", std::string(js)},
        {"@DEFAULTS@", script_json(shown)},
        {"@COMPARE@", other ? script_json(*other) : "null"},
        {"@SIDES@", script_json(sides)},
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

std::string render_page(const json &, const std::string &, const json *, const std::string &, bool)
{
    return "";
}

#endif

} // namespace sim
