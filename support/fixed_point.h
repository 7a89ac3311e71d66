// SPDX-License-Identifier: MIT
// Fixed-point values as the AWB record and the tuning file store them: a code of I integer and F
// fraction bits, so that 1.0 is 2^F (256 for the colour matrices' coefficients and the gains).
#ifndef SC2335_SUPPORT_FIXED_POINT_H
#define SC2335_SUPPORT_FIXED_POINT_H

#include <cmath>
#include <cstdint>

namespace support {

// A value held as its code, value = code / 2^F. Signed values keep their
// sign apart from I - 1 integer and F fraction bits of magnitude, as a
// sign-magnitude word does, so that their range is symmetric; unsigned
// values have I integer bits.
template <unsigned I, unsigned F, bool Signed> class Fixed {
    static_assert(I + F <= 16 && F > 0, "a code of at most 16 bits, with a fraction");

  public:
    static constexpr int32_t kOne = int32_t{1} << F;
    static constexpr int32_t kMaxCode = (int32_t{1} << (I + F - (Signed ? 1 : 0))) - 1;
    static constexpr int32_t kMinCode = Signed ? -kMaxCode : 0;

    constexpr Fixed() = default;
    // The code as given; in_range() says whether it fits.
    static constexpr Fixed from_code(int32_t code) { return Fixed(code); }
    // The nearest code to a real value, and the one below it.
    static Fixed nearest(double v) { return Fixed(static_cast<int32_t>(std::lround(v * kOne))); }
    static Fixed below(double v) { return Fixed(static_cast<int32_t>(std::floor(v * kOne))); }

    constexpr int32_t code() const { return code_; }
    constexpr double value() const { return static_cast<double>(code_) / kOne; }
    constexpr bool in_range() const { return code_ >= kMinCode && code_ <= kMaxCode; }

    // The record's word: the sign in the top bit, the magnitude below it.
    constexpr uint16_t word() const requires Signed
    {
        return static_cast<uint16_t>(code_ < 0 ? 0x8000 | -code_ : code_);
    }
    static constexpr Fixed from_word(uint16_t w) requires Signed
    {
        return Fixed((w & 0x8000) != 0 ? -(w & 0x7FFF) : w);
    }
    // An unsigned value's word is its code.
    constexpr uint16_t word() const requires(!Signed) { return static_cast<uint16_t>(code_); }
    static constexpr Fixed from_word(uint16_t w) requires(!Signed) { return Fixed(w); }

  private:
    constexpr explicit Fixed(int32_t code) : code_(code) {}
    int32_t code_ = 0;
};

template <unsigned I, unsigned F> using Q = Fixed<I, F, true>;
template <unsigned I, unsigned F> using UQ = Fixed<I, F, false>;

// A colour matrix coefficient: sign-magnitude, 15 bits of magnitude, 256 = 1.0.
using Coef256 = Q<8, 8>;
// A white-balance gain: 16 bits, 256 = 1x.
using Gain256 = UQ<8, 8>;

static_assert(Coef256::kOne == 256 && Coef256::kMaxCode == 32767 && Coef256::kMinCode == -32767);
static_assert(Coef256::from_code(-225).word() == 0x80E1 && Coef256::from_word(0x80E1).code() == -225);
static_assert(Gain256::kOne == 256 && Gain256::kMaxCode == 65535);

} // namespace support

#endif // SC2335_SUPPORT_FIXED_POINT_H
