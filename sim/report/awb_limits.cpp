// SPDX-License-Identifier: MIT
// The AWB record against the tuning file's limits, which the build takes from tools/tuning_limits.json.
#include "awb_limits.h"

#include "fixed_point.h"
#include "tuning_limits.h"

namespace sim {

namespace {

namespace L = tuning_limits;
using support::Coef256;

// Both bounds are included. The values arrive as long long, so 16-bit words and signed codes
// compare without a change of sign.
void check(std::vector<std::string> &out, const std::string &field, long long v, long long lo, long long hi)
{
    if (v < lo || v > hi) {
        out.push_back(field + ": must lie in " + std::to_string(lo) + " to " + std::to_string(hi) + ", got " +
                      std::to_string(v));
    }
}

void check_matrix(std::vector<std::string> &out, const std::string &field, const AwbColorMatrix &m)
{
    check(out, field + ".u16ColorTemp", m.u16ColorTemp, L::kColourTemperatureMin, L::kColourTemperatureMax);
    for (size_t r = 0; r < 3; ++r) {
        long long sum = 0;
        for (size_t k = 0; k < 3; ++k) {
            // The stored word is decoded to its signed code first: 0x8040 has the sign bit set and
            // counts as -64, not 32832, in the range test and in the sum.
            int32_t v = Coef256::from_word(m.au16Coef[3 * r + k]).code();
            check(out, field + ".au16Coef[" + std::to_string(3 * r + k) + "]", v, L::kCoefficientMin,
                  L::kCoefficientMax);
            sum += v;
        }
        // The same bound twice asks for an exact sum. Integer codes are added, so no rounding
        // tolerance is needed.
        check(out, field + " row " + std::to_string(r) + " sum", sum, L::kMatrixRowSum, L::kMatrixRowSum);
    }
}

} // namespace

std::vector<std::string> awb_limit_problems(const AwbSnsDefault &awb)
{
    std::vector<std::string> out;
    check(out, "u16RefColorTemp", awb.u16RefColorTemp, L::kColourTemperatureMin, L::kColourTemperatureMax);
    for (size_t i = 0; i < 4; ++i) {
        check(out, "au16RefWbGain[" + std::to_string(i) + "]", awb.au16RefWbGain[i], L::kGainMin,
              L::kGainMax);
    }
    const AwbColorMatrixTable &t = awb.stColorMatrixTable;
    check(out, "stColorMatrixTable.u16Count", t.u16Count, L::kColourMatricesMin, L::kColourMatricesMax);
    // A count above the array's size has been reported just above; the second condition keeps the
    // loop inside the array all the same.
    for (size_t e = 0; e < t.u16Count && e < AWB_COLOR_MATRIX_NUM; ++e) {
        check_matrix(out, "stColorMatrixTable.astMatrix[" + std::to_string(e) + "]", t.astMatrix[e]);
    }
    return out;
}

} // namespace sim
