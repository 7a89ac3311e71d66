// SPDX-License-Identifier: MIT
// Gathers the records for the defaults page and writes it aside, then in place.
#include "page_cmd.h"

#include "defaults_report.h"
#include "files.h"
#include "outputs.h"
#include "page.h"
#include "parsers.h"

namespace sim {
namespace {

// Works on a copy of the options, so the caller keeps its own plug-in path. The records turn into
// JSON inside the callback, and `out` then owns its values.
bool plugin_json(const Options &opt, const std::string &plugin, nlohmann::json &out, std::string &error)
{
    Options o = opt;
    o.plugin = plugin;
    return with_defaults(
        o, [&out](const DefaultRecords &d) { out = defaults_json(d); }, error);
}

bool file_json(const std::string &path, nlohmann::json &out, std::string &error)
{
    std::string text;
    if (!read_input(path, kMaxDefaultsJsonBytes, text, error)) {
        return false;
    }
    std::string_view body;
    ParseError err;
    // `body` is a view into `text`, so `text` has to live until the parse below is done.
    if (!check_json(text, path, kMaxDefaultsJsonDepth, body, err)) {
        error = to_string(err);
        return false;
    }
    // Exceptions are off here: bad grammar gives a discarded value, which is tested first because
    // the lookups after it need an object.
    out = nlohmann::json::parse(body, nullptr, false);
    if (out.is_discarded() || !out.is_object() || !out.contains("isp") || !out["isp"].contains("apTable")) {
        error = path + ": not the output of sc2335-sim --defaults --json";
        return false;
    }
    return true;
}

} // namespace

bool write_page(const Options &opt, const PageRequest &req, OutputFile &file, std::string &error)
{
    const std::string &path = req.path, &compare = req.compare;
    if (!page_available()) {
        error = "--page: this sc2335-sim was built without the page (-DSC2335_SIM_PAGE=OFF)";
        return false;
    }
    nlohmann::json shown, other;
    // The file is opened before any plug-in is loaded, so a path that cannot be opened ends the
    // command early.
    if (!file.open(path, error) || !plugin_json(opt, opt.plugin, shown, error)) {
        return false;
    }
    if (!compare.empty()) {
        bool ok = compare.ends_with(".json") ? file_json(compare, other, error)
                                             : plugin_json(opt, compare, other, error);
        if (!ok) {
            return false;
        }
    }
    // A null pointer, not an empty object, stands for "nothing to compare with".
    file.stream() << render_page(shown, opt.plugin, compare.empty() ? nullptr : &other, compare,
                                 req.compareIsAfter);
    return file.finish(error);
}

} // namespace sim
