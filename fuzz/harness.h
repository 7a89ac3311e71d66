// SPDX-License-Identifier: MIT
// The plug-in fuzzer's services (harness.cpp), which its parts share: the
// run's report, the one-line finding, the loaded library and the tables it
// handed over, the plug-in's captured output, and the decoding of an input
// into arguments and records.
#ifndef SC2335_FUZZ_HARNESS_H
#define SC2335_FUZZ_HARNESS_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/plugin.h"
#include "sc2335/sc2335.h"

namespace fuzz {

// ---- The run -------------------------------------------------------------------

// Opens the report (the real standard error) and the capture of the
// plug-in's output; SC2335_FUZZ_TRACE set prints every call.
void open_harness();
// The count of calls and inputs printed at exit.
void summary_at_exit();
// A set-up that cannot go on: one line, exit status 2.
[[noreturn]] void setup_failed(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void begin_input();
// Names the call about to be made in findings (and in the trace), or a step
// of the harness's own.
void begin_call(const char *op, int32_t pipe);
void begin_step(const char *what);

// ---- Findings ------------------------------------------------------------------

// Reports a broken invariant of the call or step being checked and aborts.
[[noreturn]] void violation(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            ::fuzz::violation(__VA_ARGS__);                                                                  \
        }                                                                                                    \
    } while (0)

// ---- The library -----------------------------------------------------------------

extern support::Plugin &g_lib;
// The tables of the first registration: every later one must hand over the same.
extern IspSnsCallbacks g_isp;
extern AeSnsCallbacks g_ae;
extern AwbSnsCallbacks g_awb;
extern LibDesc g_aeLib;
extern LibDesc g_awbLib;
// The platform's statuses as this input set them, by platform::Fn.
constexpr int kPlatformFns = 7;
extern int32_t g_status[kPlatformFns];

// ---- The plug-in's output ------------------------------------------------------------

// Standard output and standard error of one call, valid until the next.
struct Output {
    std::string_view out;
    std::string_view err;
};
void begin_capture();
Output end_capture();
template <class F> Output captured(F &&fn)
{
    begin_capture();
    fn();
    return end_capture();
}

// ---- The input ---------------------------------------------------------------------

class Input {
  public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16()
    {
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32()
    {
        uint32_t v = u16();
        return v | static_cast<uint32_t>(u16()) << 16;
    }
    float f32()
    {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof(f));
        return f;
    }
    // Mostly a small value (16 bits), else any 32-bit one.
    uint32_t small_or_any() { return u8() < 0x80 ? u16() : u32(); }
    // Mostly a pipe of 0 to 3; with the top bit set one outside the range.
    int32_t pipe()
    {
        static const int32_t kOdd[8] = {-1, 4, 5, -4, INT32_MIN, INT32_MAX, 255, -256};
        uint8_t b = u8();
        return (b & 0x80) != 0 ? kOdd[b & 7] : (b & 3);
    }

  private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// The bytes [first, last) of a record.
using Span = std::pair<size_t, size_t>;
constexpr Span field(size_t off, size_t n) { return {off, off + n}; }

// A record handed to the plug-in: a heap block with guard bytes on both
// sides, its own bytes pre-filled from a seed of the input. Null when the
// input says so.
class Record {
  public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA5;

    Record(size_t size, bool null, uint8_t seed);
    template <class T> T *get() { return null_ ? nullptr : reinterpret_cast<T *>(buf_.data() + kGuard); }
    uint8_t *bytes() { return buf_.data() + kGuard; }
    template <class T> void put(size_t off, T v)
    {
        if (!null_) {
            std::memcpy(bytes() + off, &v, sizeof(v));
        }
    }
    bool null() const { return null_; }
    void keep() { before_ = buf_; }
    // The guards are intact.
    void check_bounds(const char *what) const;
    // Nothing changed since keep(), except in the spans given.
    void check_unchanged(const char *what, std::span<const Span> writable = {}) const;

  private:
    size_t size_;
    bool null_;
    std::vector<uint8_t> buf_;
    std::vector<uint8_t> before_;
};

// Null for selector values divisible by 4, so that most records are valid.
Record record(Input &in, size_t size);

} // namespace fuzz

#endif // SC2335_FUZZ_HARNESS_H
