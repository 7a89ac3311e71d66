// SPDX-License-Identifier: MIT
// Reading the input tuning file and writing the calibrated one.
#include "tuning.h"

#include <algorithm>
#include <climits>

#include "bayer.h"
#include "parsers.h"
#include "tuning_limits.h"
#include "tuning_rules.h"

namespace cal {

namespace {

// Carries a tuning file from text to a checked tree and back to text. read_tuning goes from coarse
// to fine: size and nesting before parsing, then the shape of the sections, then the limits on
// their values, and the first fault ends it with a message. The limit helpers index members
// without looking for them, so they depend on the shape checks having run. write_tuning copies the
// tree that was read, replaces what calibration yields and prints it through format, which decides
// where lines break.
bool is_int_array(const nlohmann::ordered_json &j, size_t n)
{
    return j.is_array() && j.size() == n &&
           std::all_of(j.begin(), j.end(),
                       [](const nlohmann::ordered_json &v) { return v.is_number_integer(); });
}

// Objects spread over lines, one member each, until an array is entered; from there compact is
// passed down and everything stays on one line. A list of colour matrices thus takes one line per
// entry, with its rows inside. indent is the column of the line that opened the value, which is
// where its closing bracket goes.
void format(const nlohmann::ordered_json &j, int indent, bool compact, std::string &out)
{
    const std::string pad(static_cast<size_t>(indent), ' ');
    if (j.is_object()) {
        if (compact || j.empty()) {
            out += '{';
            bool first = true;
            for (auto it = j.begin(); it != j.end(); ++it) {
                out += first ? "" : ", ";
                // Dumping the key as a JSON string adds the quotes and escapes.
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
        // An array of plain values, such as the step table, fits on one line even at the top
        // level; an empty one becomes [].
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
        // Bytes that are not valid UTF-8 in a string value are replaced, where the default handler
        // would throw.
        out += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

// "KEY: must lie in LO to HI, got V" for an integer outside its limits.
bool within(const nlohmann::ordered_json &v, long long lo, long long hi, const std::string &key,
            std::string &error)
{
    // An unsigned number past the signed range is past every limit.
    bool fits =
        v.is_number_integer() && (!v.is_number_unsigned() ||
                                  v.get<unsigned long long>() <= static_cast<unsigned long long>(LLONG_MAX));
    if (fits && v.get<long long>() >= lo && v.get<long long>() <= hi) {
        return true;
    }
    error = key + ": must lie in " + std::to_string(lo) + " to " + std::to_string(hi) + ", got " + v.dump();
    return false;
}

bool all_within(const nlohmann::ordered_json &a, long long lo, long long hi, const std::string &key,
                std::string &error)
{
    // Stops at the first bad element and names it by index, as in awb.step_table[3]. An empty
    // array passes, so counts have to be checked elsewhere.
    for (size_t i = 0; i < a.size(); ++i) {
        if (!within(a[i], lo, hi, key + "[" + std::to_string(i) + "]", error)) {
            return false;
        }
    }
    return true;
}

// One colour matrix entry (its structure checked before): its temperature,
// its coefficients and its rows' sums.
bool matrix_within(const nlohmann::ordered_json &e, const std::string &key, std::string &error)
{
    namespace L = tuning_limits;
    if (!within(e["colour_temperature"], L::kColourTemperatureMin, L::kColourTemperatureMax,
                key + ".colour_temperature", error)) {
        return false;
    }
    for (size_t r = 0; r < 3; ++r) {
        const auto &row = e["matrix"][r];
        const std::string where = key + ".matrix[" + std::to_string(r) + "]";
        if (!all_within(row, L::kCoefficientMin, L::kCoefficientMax, where, error)) {
            return false;
        }
        // The range check above has shown the three to be integers within limits, so they can be
        // fetched and added here. Rows with equal sums turn equal red, green and blue into equal
        // outputs, which keeps grey neutral.
        if (row[0].get<long long>() + row[1].get<long long>() + row[2].get<long long>() != L::kMatrixRowSum) {
            error = where + ": must sum to " + std::to_string(L::kMatrixRowSum) + ", got " + row.dump();
            return false;
        }
    }
    return true;
}

// The awb section's values within the tuning file's limits (the structure checked before).
bool awb_within_limits(const nlohmann::ordered_json &awb, std::string &error)
{
    namespace L = tuning_limits;
    // The reference values and the matrices may be missing from an input and are checked only when
    // present; the two arrays at the end are required, and read_tuning has made sure of them.
    if (awb.contains("reference_colour_temperature") &&
        !within(awb["reference_colour_temperature"], L::kColourTemperatureMin, L::kColourTemperatureMax,
                "awb.reference_colour_temperature", error)) {
        return false;
    }
    if (awb.contains("reference_gains") &&
        !all_within(awb["reference_gains"], L::kGainMin, L::kGainMax, "awb.reference_gains", error)) {
        return false;
    }
    if (awb.contains("colour_matrices") && awb["colour_matrices"].is_array()) {
        const auto &ms = awb["colour_matrices"];
        const auto n = static_cast<long long>(ms.size());
        if (n < L::kColourMatricesMin || n > L::kColourMatricesMax) {
            error = "awb.colour_matrices: must hold " + std::to_string(L::kColourMatricesMin) + " to " +
                    std::to_string(L::kColourMatricesMax) + " entries, got " + std::to_string(n);
            return false;
        }
        for (size_t i = 0; i < ms.size(); ++i) {
            if (!matrix_within(ms[i], "awb.colour_matrices[" + std::to_string(i) + "]", error)) {
                return false;
            }
        }
    }
    // The second check runs only if the first passes, so error keeps the first fault found.
    return all_within(awb["calibration_coefficients"], L::kCalibrationCoefficientMin,
                      L::kCalibrationCoefficientMax, "awb.calibration_coefficients", error) &&
           all_within(awb["step_table"], L::kStepMin, L::kStepMax, "awb.step_table", error);
}

// The black level, when the file gives one: its count and range.
bool black_within_limits(const nlohmann::ordered_json &doc, std::string &error)
{
    namespace L = tuning_limits;
    if (!doc.contains("black_level")) {
        return true;
    }
    const auto &b = doc["black_level"];
    // Only the count is settled here; an element that is not an integer is turned down by within.
    if (!b.is_array() || static_cast<long long>(b.size()) != L::kBlackLevelCount) {
        error = "black_level: expected " + std::to_string(L::kBlackLevelCount) + " integers";
        return false;
    }
    return all_within(b, L::kBlackLevelMin, L::kBlackLevelMax, "black_level", error);
}

} // namespace

std::string format_json(const nlohmann::ordered_json &j)
{
    std::string s;
    format(j, 0, false, s);
    return s + "\n";
}

// On failure t may already hold the new document and some of its matrices, so it is fit for use
// only after a true return.
bool read_tuning(const std::string &path, Tuning &t, std::string &error)
{
    std::string text;
    if (!read_file(path, kMaxTuningBytes, text, error)) {
        return false;
    }
    // Checked as the tuning checker reads it before a tree is built: a
    // recursive parser would not survive any depth.
    std::string_view body;
    sim::ParseError err;
    if (!sim::check_json(text, path, kMaxTuningDepth, body, err)) {
        error = sim::to_string(err);
        return false;
    }
    // With exceptions off, a failed parse comes back as a discarded value, hence the test below.
    t.doc = nlohmann::ordered_json::parse(body, nullptr, false);
    if (t.doc.is_discarded()) {
        error = path + ": not JSON";
        return false;
    }
    if (!keeps_tuning_rules(t.doc, path, error)) {
        return false;
    }
    // The order of these tests matters: indexing a non-const object by a missing key would insert
    // a null, so contains has to come first.
    if (!t.doc.is_object() || !t.doc.contains("name") || !t.doc["name"].is_string()) {
        error = path + ": not a tuning file (an object with a name)";
        return false;
    }
    if (!t.doc.contains("awb") || !t.doc["awb"].is_object()) {
        error = path + ": has no awb section, whose calibration coefficients and step table the output keeps";
        return false;
    }
    // A const view into t.doc, where indexing a missing key is undefined; each lookup below
    // therefore follows a contains.
    const auto &awb = t.doc["awb"];
    if (!awb.contains("calibration_coefficients") || !is_int_array(awb["calibration_coefficients"], 6)) {
        error = path + ": awb.calibration_coefficients: expected 6 integers";
        return false;
    }
    if (!awb.contains("step_table") || !is_int_array(awb["step_table"], 16)) {
        error = path + ": awb.step_table: expected 16 integers";
        return false;
    }
    // Emptied first, so a Tuning used for a second file does not keep the matrices of the first.
    t.matrices.clear();
    if (awb.contains("colour_matrices") && awb["colour_matrices"].is_array()) {
        for (const auto &e : awb["colour_matrices"]) {
            TuningMatrix m;
            bool ok = e.is_object() && e.contains("colour_temperature") &&
                      e["colour_temperature"].is_number_integer() && e.contains("matrix") &&
                      e["matrix"].is_array() && e["matrix"].size() == 3;
            // ok guards both loops, so no row is indexed until the entry's shape is known and no
            // coefficient is fetched from a row that failed.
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
    // The limits are tested on the document's own numbers and not on the int copies in t.matrices,
    // so a value too large for int is still caught. The helpers name only the key, and the path is
    // put in front here.
    if (!awb_within_limits(awb, error) || !black_within_limits(t.doc, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string write_tuning(const Tuning &in, const std::string &name, const std::string &description,
                         const AwbOut &awb)
{
    // The copy leaves in unchanged and keeps members not touched below. A key that exists holds
    // its place in the order; a new one goes to the end.
    nlohmann::ordered_json doc = in.doc;
    doc["name"] = name;
    doc["description"] = description;
    std::vector<TuningMatrix> ms = awb.matrices;
    // Highest temperature first: 2570, 7783, 5232 are written as 7783, 5232, 2570. Entries of
    // equal temperature stay in the order given.
    std::stable_sort(ms.begin(), ms.end(),
                     [](const TuningMatrix &a, const TuningMatrix &b) { return a.temp > b.temp; });
    // Made an array explicitly, so that no matrices gives [] and not null.
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const TuningMatrix &m : ms) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (const auto &r : m.m) {
            rows.push_back({r[0], r[1], r[2]});
        }
        // Each inner pair starts with a string, so the library builds an object from the braces;
        // the three numbers of a row above become an array.
        entries.push_back({{"colour_temperature", m.temp}, {"matrix", rows}});
    }
    nlohmann::ordered_json out;
    out["reference_colour_temperature"] = awb.referenceTemp;
    out["reference_gains"] = awb.referenceGains;
    out["colour_matrices"] = entries;
    // These two are taken over from the input and must exist there, as in is const; a Tuning that
    // read_tuning accepted has both.
    out["calibration_coefficients"] = in.doc["awb"]["calibration_coefficients"];
    out["step_table"] = in.doc["awb"]["step_table"];
    // Replaces the whole section, so other members of the input's awb do not reach the output.
    doc["awb"] = out;
    // An empty black level means none was given, and the input's own entry, if it has one, stays.
    if (!awb.blackLevel.empty()) {
        doc["black_level"] = awb.blackLevel;
    }
    return format_json(doc);
}

} // namespace cal
