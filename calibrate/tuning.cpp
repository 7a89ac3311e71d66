// SPDX-License-Identifier: MIT
// Reading the input tuning file and writing the calibrated one.
#include "tuning.h"

#include <algorithm>

#include "bayer.h"

namespace cal {

namespace {

bool is_int_array(const nlohmann::ordered_json &j, size_t n)
{
    return j.is_array() && j.size() == n &&
           std::all_of(j.begin(), j.end(),
                       [](const nlohmann::ordered_json &v) { return v.is_number_integer(); });
}

void format(const nlohmann::ordered_json &j, int indent, bool compact, std::string &out)
{
    const std::string pad(static_cast<size_t>(indent), ' ');
    if (j.is_object()) {
        if (compact || j.empty()) {
            out += '{';
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                out += first ? "" : ", ";
                out += nlohmann::ordered_json(it.key()).dump() + ": ";
                format(it.value(), indent, true, out);
                first = false;
            }
            out += '}';
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (auto it = j.begin(); it != j.end(); ++it, ++i) {
            out += pad + "  " + nlohmann::ordered_json(it.key()).dump() + ": ";
            format(it.value(), indent + 2, false, out);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (j.is_array()) {
        bool scalars = std::all_of(j.begin(), j.end(), [](const nlohmann::ordered_json &v) {
            return !v.is_array() && !v.is_object();
        });
        if (compact || scalars || j.empty()) {
            out += '[';
            for (size_t i = 0; i < j.size(); ++i) {
                out += i ? ", " : "";
                format(j[i], indent, true, out);
            }
            out += ']';
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < j.size(); ++i) {
            out += pad + "  ";
            format(j[i], indent + 2, true, out);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else {
        out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

} // namespace

std::string format_json(const nlohmann::ordered_json &j)
{
    std::string s;
    format(j, 0, false, s);
    return s + "\n";
}

bool read_tuning(const std::string &path, Tuning &t, std::string &error)
{
    std::string text;
    if (!read_file(path, kMaxTuningBytes, text, error)) {
        return false;
    }
    t.doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (t.doc.is_discarded()) {
        error = path + ": not JSON";
        return false;
    }
    if (!t.doc.is_object() || !t.doc.contains("name") || !t.doc["name"].is_string()) {
        error = path + ": not a tuning file (an object with a name)";
        return false;
    }
    if (!t.doc.contains("awb") || !t.doc["awb"].is_object()) {
        error = path + ": has no awb section, whose calibration coefficients and step table the output keeps";
        return false;
    }
    const auto &awb = t.doc["awb"];
    if (!awb.contains("calibration_coefficients") || !is_int_array(awb["calibration_coefficients"], 6)) {
        error = path + ": awb.calibration_coefficients: expected 6 integers";
        return false;
    }
    if (!awb.contains("step_table") || !is_int_array(awb["step_table"], 16)) {
        error = path + ": awb.step_table: expected 16 integers";
        return false;
    }
    t.matrices.clear();
    if (awb.contains("colour_matrices") && awb["colour_matrices"].is_array()) {
        for (const auto &e : awb["colour_matrices"]) {
            TuningMatrix m;
            bool ok = e.is_object() && e.contains("colour_temperature") &&
                      e["colour_temperature"].is_number_integer() && e.contains("matrix") &&
                      e["matrix"].is_array() && e["matrix"].size() == 3;
            for (size_t r = 0; ok && r < 3; ++r) {
                ok = is_int_array(e["matrix"][r], 3);
                for (size_t k = 0; ok && k < 3; ++k) {
                    m.m[r][k] = e["matrix"][r][k].get<int>();
                }
            }
            if (!ok) {
                error = path + ": awb.colour_matrices: expected {colour_temperature, matrix 3 x 3} entries";
                return false;
            }
            m.temp = e["colour_temperature"].get<int>();
            t.matrices.push_back(m);
        }
    }
    return true;
}

std::string write_tuning(const Tuning &in, const std::string &name, const std::string &description,
                         const AwbOut &awb)
{
    nlohmann::ordered_json doc = in.doc;
    doc["name"] = name;
    doc["description"] = description;
    std::vector<TuningMatrix> ms = awb.matrices;
    std::stable_sort(ms.begin(), ms.end(),
                     [](const TuningMatrix &a, const TuningMatrix &b) { return a.temp > b.temp; });
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const TuningMatrix &m : ms) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const auto &r : m.m) {
            rows.push_back({r[0], r[1], r[2]});
        }
        entries.push_back({{"colour_temperature", m.temp}, {"matrix", rows}});
    }
    nlohmann::ordered_json out;
    out["reference_colour_temperature"] = awb.referenceTemp;
    out["reference_gains"] = awb.referenceGains;
    out["colour_matrices"] = entries;
    out["calibration_coefficients"] = in.doc["awb"]["calibration_coefficients"];
    out["step_table"] = in.doc["awb"]["step_table"];
    doc["awb"] = out;
    if (!awb.blackLevel.empty()) {
        doc["black_level"] = awb.blackLevel;
    }
    return format_json(doc);
}

} // namespace cal
