// SPDX-License-Identifier: MIT
// The simulator's limits check on a tuning file's awb section, for the limits test: the section put
// into an AWB record as the generated tables put it, then checked as a loaded plug-in's record is.
//   awb_limits_probe TUNING.json  ->  exit 0 within the limits, 1 outside them (one line each),
//                                     3 a value the record cannot hold (one line), 2 bad usage or file
#include <cstdio>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "awb_limits.h"
#include "fixed_point.h"

namespace {

using nlohmann::json;

// A record field of type T from an integer, or false when it cannot hold it.
template <typename T> bool put(const json &v, T &out)
{
    if (!v.is_number_integer() || v.get<long long>() < std::numeric_limits<T>::min() ||
        v.get<long long>() > std::numeric_limits<T>::max()) {
        return false;
    }
    out = static_cast<T>(v.get<long long>());
    return true;
}

bool put_coef(const json &v, uint16_t &out)
{
    support::Coef256 c =
        support::Coef256::from_code(v.is_number_integer() ? static_cast<int32_t>(v.get<long long>()) : 0);
    if (!v.is_number_integer() || !c.in_range() || c.code() != v.get<long long>()) {
        return false;
    }
    out = c.word();
    return true;
}

bool to_record(const json &awb, AwbSnsDefault &r)
{
    bool ok = put(awb["reference_colour_temperature"], r.u16RefColorTemp);
    for (size_t i = 0; i < 4; ++i) {
        ok = ok && put(awb["reference_gains"][i], r.au16RefWbGain[i]);
    }
    for (size_t i = 0; i < 6; ++i) {
        ok = ok && put(awb["calibration_coefficients"][i], r.as32WbCalibCoef[i]);
    }
    for (size_t i = 0; i < 16; ++i) {
        ok = ok && put(awb["step_table"][i], r.stWbStepTable.au8Value[i]);
    }
    const json &ms = awb["colour_matrices"];
    ok = ok && ms.size() <= AWB_COLOR_MATRIX_NUM;
    r.stColorMatrixTable.u16Count = static_cast<uint16_t>(ms.size());
    for (size_t e = 0; ok && e < ms.size(); ++e) {
        ok = put(ms[e]["colour_temperature"], r.stColorMatrixTable.astMatrix[e].u16ColorTemp);
        for (size_t k = 0; ok && k < 9; ++k) {
            ok = put_coef(ms[e]["matrix"][k / 3][k % 3], r.stColorMatrixTable.astMatrix[e].au16Coef[k]);
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: awb_limits_probe TUNING.json\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    json t = json::parse(in, nullptr, false);
    if (t.is_discarded() || !t.contains("awb")) {
        std::fprintf(stderr, "awb_limits_probe: %s: not a tuning file\n", argv[1]);
        return 2;
    }
    AwbSnsDefault r{};
    if (!to_record(t["awb"], r)) {
        std::printf("the AWB record cannot hold the awb section\n");
        return 3;
    }
    std::vector<std::string> off = sim::awb_limit_problems(r);
    for (const std::string &s : off) {
        std::printf("%s\n", s.c_str());
    }
    return off.empty() ? 0 : 1;
}
