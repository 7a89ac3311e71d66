// SPDX-License-Identifier: MIT
// The tuning checker's schema, as data, and the walk that holds a tuning file to it.
#include "tuning_rules.h"

#include <memory>
#include <regex>
#include <utility>
#include <vector>

#include "tuning_limits.h"

namespace cal {

namespace {

// Walks a parsed JSON document beside a tree of rules and turns the first mismatch into a message.
// Small builder functions make the tree in schema(); check() switches on a node's kind and
// recurses through check_object() and check_list(), which lengthen the key path as they descend.
// Each checker returns an empty string for a pass, and a fault travels up unchanged until
// keeps_tuning_rules() puts the file name before it. The tree is built once and only read
// afterwards, so its nodes can be shared between several parents.
enum class Kind { Object, List, Integer, Number, Name, Text };

// One node of the schema: an object's keys, a list's item and count, a
// number's range.
struct Rule {
    Kind kind = Kind::Text;
    // Both ends are inclusive and are read for Integer and Number alone.
    double lo = 0, hi = 0;
    const char *says = nullptr; // the rule's words where the range's are not enough
    std::shared_ptr<const Rule> item{};
    // For lists: count is an exact length, atLeast and atMost are inclusive bounds, and -1
    // switches a limit off.
    int count = -1, atLeast = -1, atMost = -1;
    // The walk follows this order, not the document's, so it decides which fault is reported
    // first. The keys are bare pointers and must outlive the schema, as string literals do.
    std::vector<std::pair<const char *, std::shared_ptr<const Rule>>> keys{};
};
using R = std::shared_ptr<const Rule>;

constexpr double kU16 = 65535;
constexpr double kU20 = (1 << 20) - 1;

R integer(double lo, double hi, const char *says = nullptr)
{
    return std::make_shared<Rule>(Rule{Kind::Integer, lo, hi, says});
}
R number(double lo, double hi) { return std::make_shared<Rule>(Rule{Kind::Number, lo, hi}); }
// To give only a minimum, pass -1 as count: list(point, -1, 4) takes four points or more. With the
// item alone, as for halved_at, an empty list passes too.
R list(R item, int count = -1, int atLeast = -1, int atMost = -1)
{
    Rule r{Kind::List};
    r.item = std::move(item);
    r.count = count;
    r.atLeast = atLeast;
    r.atMost = atMost;
    return std::make_shared<Rule>(r);
}
R object(std::vector<std::pair<const char *, R>> keys)
{
    Rule r{Kind::Object};
    r.keys = std::move(keys);
    return std::make_shared<Rule>(r);
}
R leaf(Kind k) { return std::make_shared<Rule>(Rule{k}); }

// A limit of the one home of the tuning file's limits, as the rules take it.
constexpr double lim(long long v) { return static_cast<double>(v); }
constexpr int count(long long v) { return static_cast<int>(v); }

R awb()
{
    using namespace tuning_limits;
    R temp = integer(lim(kColourTemperatureMin), lim(kColourTemperatureMax));
    R gain = integer(lim(kGainMin), lim(kGainMax));
    R coef = integer(lim(kCoefficientMin), lim(kCoefficientMax), "must fit a sign-magnitude coefficient");
    R matrix = object({{"colour_temperature", temp}, {"matrix", list(list(coef, 3), 3)}});
    // All five keys are required once the section is checked, because optional() is asked about
    // top-level keys only.
    return object({
        {"reference_colour_temperature", temp},
        {"reference_gains", list(gain, 4)},
        {"colour_matrices", list(matrix, -1, count(kColourMatricesMin), count(kColourMatricesMax))},
        {"calibration_coefficients",
         list(integer(lim(kCalibrationCoefficientMin), lim(kCalibrationCoefficientMax)), 6)},
        {"step_table", list(integer(lim(kStepMin), lim(kStepMax)), 16)},
    });
}

// The black level: below the white level, in 12-bit codes.
R black_level()
{
    using namespace tuning_limits;
    return list(integer(lim(kBlackLevelMin), lim(kBlackLevelMax),
                        "must lie in the sensor's 12-bit range and below its white level"),
                count(kBlackLevelCount));
}

R schema()
{
    // One node serves every place that names it, so a change to u16 or point here changes the rule
    // for all those tables.
    R u16 = integer(0, kU16), point = list(u16, 2);
    R shape = object({{"row0", u16}, {"peak_row", integer(1, 30)}, {"peak", u16}, {"row31", u16}});
    return object({
        {"license", leaf(Kind::Text)},
        {"name", leaf(Kind::Name)},
        {"description", leaf(Kind::Text)},
        {"table0", object({{"knots", list(point, -1, 4)}, {"halved_at", list(integer(3, 198))}})},
        {"table2", object({{"knots", list(list(integer(0, kU20), 3), -1, 2)},
                           {"segment_starts", list(integer(1, 256))}})},
        {"table3", object({{"knots", list(point, -1, 3)}, {"slope_at_point_32", number(0, 4095)}})},
        {"table4_first",
         object({{"columns_0_to_4", object({{"row0", list(u16, 5)}, {"row31", list(u16, 5)}})},
                 {"columns_5_to_12", shape},
                 {"columns_13_to_15", shape}})},
        {"table4_second", object({{"row0", list(u16, 12)}, {"row31", list(u16, 12)}})},
        {"table7", object({{"top", list(u16, 17)},
                           {"centre", list(u16, 17)},
                           {"largest", list(integer(1, kU16), 8)},
                           {"bottom_edge", list(number(0, 2), 8)}})},
        {"table11", object({{"knots", list(point, -1, 2)}})},
        {"awb", awb()},
        {"black_level", black_level()},
    });
}

// Non-ASCII characters are escaped, so the cut cannot split a multi-byte character, and invalid
// UTF-8 is replaced instead of throwing. A text of 61 characters becomes its first 57 and three
// dots, 60 in all.
std::string shown(const nlohmann::ordered_json &v)
{
    std::string s = v.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    return s.size() <= 60 ? s : s.substr(0, 57) + "...";
}

// A null v leaves out the "got" part, for a missing key that has no value to show.
std::string fault(const std::string &path, const std::string &rule, const nlohmann::ordered_json *v)
{
    return path + ": " + rule + (v != nullptr ? ", got " + shown(*v) : "");
}

// Whole bounds print without decimals, 4095.0 as "4095". check() cuts the 12 characters of "must
// lie in " off this text, so a change of that wording must change the cut as well.
std::string range(double lo, double hi)
{
    auto n = [](double x) {
        return x == static_cast<double>(static_cast<long long>(x)) ? std::to_string(static_cast<long long>(x))
                                                                   : std::to_string(x);
    };
    return "must lie in " + n(lo) + " to " + n(hi);
}

// Declared ahead because check_object() and check_list() call it and it calls them.
std::string check(const Rule &r, const nlohmann::ordered_json &v, const std::string &path);

// The top-level keys a tuning file may leave out.
bool optional(const std::string &key)
{
    // A key listed here may be absent, but when present it is still held to its rule.
    static const char *const kOptional[] = {
        "license",
        "description",
        "black_level",
    };
    for (const char *k : kOptional) {
        if (key == k) {
            return true;
        }
    }
    return false;
}

// The schema's keys are looked up first and unknown keys only after they all pass. A misspelt
// required key is therefore reported as the missing key, not as the unknown one.
std::string check_object(const Rule &r, const nlohmann::ordered_json &v, const std::string &path)
{
    if (!v.is_object()) {
        return fault(path, "must be an object", &v);
    }
    for (const auto &[key, sub] : r.keys) {
        std::string where = path.empty() ? key : path + "." + key;
        // v is const, and operator[] on a const object must not be given an absent key, so
        // contains() has to come first.
        if (v.contains(key)) {
            std::string f = check(*sub, v[key], where);
            if (!f.empty()) {
                return f;
            }
        } else if (!path.empty() || !optional(key)) {
            return fault(where, "missing key", nullptr);
        }
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool known = false;
        for (const auto &k : r.keys) {
            known = known || it.key() == k.first;
        }
        if (!known) {
            return fault(path.empty() ? it.key() : path + "." + it.key(), "unknown key", &it.value());
        }
    }
    return "";
}

std::string check_list(const Rule &r, const nlohmann::ordered_json &v, const std::string &path)
{
    if (!v.is_array()) {
        return fault(path, "must be a list", &v);
    }
    int n = static_cast<int>(v.size());
    if (r.count >= 0 && n != r.count) {
        return fault(path, "must hold " + std::to_string(r.count) + " values", &v);
    }
    // Tests both bounds, so that a list with a minimum and a maximum names the two in one message;
    // the test below then matters only for lists with a minimum alone.
    if (r.atMost >= 0 && (n < r.atLeast || n > r.atMost)) {
        return fault(
            path, "must hold " + std::to_string(r.atLeast) + " to " + std::to_string(r.atMost) + " entries",
            &v);
    }
    if (r.atLeast >= 0 && n < r.atLeast) {
        return fault(path, "must hold at least " + std::to_string(r.atLeast) + " entries", &v);
    }
    // The length is settled before the items are looked at. Indexes count from 0 and build paths
    // such as awb.colour_matrices[1].matrix[0][2].
    for (size_t i = 0; i < v.size(); ++i) {
        std::string f = check(*r.item, v[i], path + "[" + std::to_string(i) + "]");
        if (!f.empty()) {
            return f;
        }
    }
    return "";
}

std::string check(const Rule &r, const nlohmann::ordered_json &v, const std::string &path)
{
    // One leading character and up to 63 more make the limit of 64. regex_match must cover the
    // whole string, so no anchors are needed; being static, the pattern is compiled once.
    static const std::regex kName("[A-Za-z0-9][A-Za-z0-9._-]{0,63}");
    switch (r.kind) {
    case Kind::Object: return check_object(r, v, path);
    case Kind::List: return check_list(r, v, path);
    case Kind::Integer:
    case Kind::Number: {
        // An Integer must be written as one: 5 passes, while 5.0 is parsed as a floating-point
        // number and fails. Number takes both.
        bool ok = r.kind == Kind::Integer ? v.is_number_integer() : v.is_number();
        if (!ok) {
            return fault(path, r.kind == Kind::Integer ? "must be an integer" : "must be a number", &v);
        }
        double x = v.get<double>();
        // With its own words a rule keeps them and adds the bare range: "must lie in 0 to 10"
        // loses its first 12 characters and leaves "0 to 10" after the comma.
        std::string says =
            r.says != nullptr ? std::string(r.says) + ", " + range(r.lo, r.hi).substr(12) : range(r.lo, r.hi);
        return x >= r.lo && x <= r.hi ? "" : fault(path, says, &v);
    }
    case Kind::Name:
        return v.is_string() && std::regex_match(v.get<std::string>(), kName)
                   ? ""
                   : fault(
                         path,
                         "must be 1 to 64 letters, digits, '.', '_' or '-', starting with a letter or digit",
                         &v);
    case Kind::Text: return v.is_string() ? "" : fault(path, "must be a string", &v);
    }
    // No kind gets here, since each case above returns.
    return "";
}

} // namespace

// error is written only on failure; on success it keeps what the caller had in it.
bool keeps_tuning_rules(const nlohmann::ordered_json &doc, const std::string &file, std::string &error)
{
    static const R kSchema = schema();
    std::string f = check(*kSchema, doc, "");
    if (f.empty()) {
        return true;
    }
    error = file + ": " + f;
    return false;
}

} // namespace cal
