// SPDX-License-Identifier: MIT
// Text formatted in place into an output's own buffer, handed to its stream
// a block at a time.
#ifndef SC2335_SIM_TEXT_OUT_H
#define SC2335_SIM_TEXT_OUT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <vector>

namespace sim {

// v's decimal digits, least significant first, into tmp: at least `digits`
// of them (zeros in front); returns how many.
inline int decimal_digits_reversed(uint64_t v, int digits, char (&tmp)[20])
{
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 || n < digits);
    return n;
}

// x / 1024 rounded to `decimals` places as printf's %.Nf rounds it (to the
// nearest, a tie to even; x / 1024 is exact in binary and in decimal): the
// whole part, and the fraction as an integer of `decimals` digits.
struct Fixed {
    uint64_t whole;
    uint32_t frac;
};
constexpr Fixed fixed_1024(uint32_t x, int decimals)
{
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    uint64_t scaled = uint64_t{x} * scale;
    uint64_t q = scaled >> 10;
    uint64_t r = scaled & 1023;
    if (r > 512 || (r == 512 && (q & 1) != 0)) {
        ++q;
    }
    return {q / scale, static_cast<uint32_t>(q % scale)};
}

// The buffer in front of one output stream. A null stream is an output not
// asked for: nothing is ever formatted for it (callers test on() first).
class TextOut {
  public:
    explicit TextOut(std::ostream *out) : out_(out)
    {
        if (out_ != nullptr) {
            buf_.resize(kBlock);
        }
    }
    ~TextOut() { flush(); }
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    bool on() const { return out_ != nullptr; }

    TextOut &text(std::string_view s)
    {
        char *p = room(s.size());
        s.copy(p, s.size());
        used_ += s.size();
        return *this;
    }
    TextOut &ch(char c)
    {
        *room(1) = c;
        ++used_;
        return *this;
    }
    // Decimal, at least `digits` digits (zeros in front).
    TextOut &dec(uint64_t v, int digits = 1)
    {
        char tmp[20];
        int n = decimal_digits_reversed(v, digits, tmp);
        char *p = room(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            p[i] = tmp[n - 1 - i];
        }
        used_ += static_cast<size_t>(n);
        return *this;
    }
    // A byte as two lower-case hexadecimal digits; hex2 puts "0x" in front.
    TextOut &hex(uint8_t v)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        char *p = room(2);
        p[0] = kDigits[v >> 4];
        p[1] = kDigits[v & 15];
        used_ += 2;
        return *this;
    }
    TextOut &hex2(uint8_t v) { return ch('0').ch('x').hex(v); }
    // x / 1024 as printf's "%.<decimals>f" prints it.
    TextOut &fixed(uint32_t x, int decimals)
    {
        Fixed f = fixed_1024(x, decimals);
        return dec(f.whole).ch('.').dec(f.frac, decimals);
    }
    // As printf would print it, formatted where it goes.
    TextOut &format(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        va_list again;
        va_copy(again, ap);
        size_t free = buf_.size() - used_;
        int n = std::vsnprintf(buf_.data() + used_, free, fmt, ap);
        if (n > 0 && static_cast<size_t>(n) >= free) {
            std::vsnprintf(room(static_cast<size_t>(n) + 1), static_cast<size_t>(n) + 1, fmt, again);
        }
        used_ += n > 0 ? static_cast<size_t>(n) : 0;
        va_end(again);
        va_end(ap);
        return *this;
    }

    // What is buffered, handed to the stream.
    void flush()
    {
        if (out_ != nullptr && used_ != 0) {
            out_->write(buf_.data(), static_cast<std::streamsize>(used_));
            used_ = 0;
        }
    }

  private:
    static constexpr size_t kBlock = 65536;

    // Room for n more characters: the block goes to the stream first when
    // they would not fit, and a text longer than a block gets a larger one.
    char *room(size_t n)
    {
        if (buf_.size() - used_ < n) {
            flush();
            if (buf_.size() < n) {
                buf_.resize(n);
            }
        }
        return buf_.data() + used_;
    }

    std::ostream *out_;
    std::vector<char> buf_;
    size_t used_ = 0;
};

} // namespace sim

#endif // SC2335_SIM_TEXT_OUT_H
