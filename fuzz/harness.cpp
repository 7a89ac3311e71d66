// SPDX-License-Identifier: MIT
// The plug-in fuzzer's services, which its entry points, its operations and
// its model of the world call: the loaded library and the tables it handed
// over, findings and the call they name, the plug-in's captured output, and
// the guarded records.
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.h"

namespace fuzz {

// Never unloaded (see plugin_fuzzer.cpp), so never destroyed.
support::Plugin &g_lib = *new support::Plugin;
IspSnsCallbacks g_isp{};
AeSnsCallbacks g_ae{};
AwbSnsCallbacks g_awb{};
LibDesc g_aeLib{1, "ae"};
LibDesc g_awbLib{2, "awb"};
int32_t g_status[kPlatformFns] = {};

namespace {

FILE *g_report = stderr; // the real standard error, for findings and the summary
uint64_t g_calls = 0;
uint64_t g_inputs = 0;
std::string g_current; // the call or step being checked, for the message
bool g_trace = false;  // SC2335_FUZZ_TRACE set: every call is printed

void print_summary()
{
    std::fprintf(g_report, "sc2335 fuzz: %" PRIu64 " calls in %" PRIu64 " inputs\n", g_calls, g_inputs);
}

// ---- Output of the plug-in --------------------------------------------------

// The plug-in's standard output and standard error go to memory during each
// call, so that every line can be checked.
struct Stream {
    FILE *f = nullptr;
    char *buf = nullptr;
    size_t size = 0;
    void open()
    {
        f = open_memstream(&buf, &size);
        if (f == nullptr) {
            setup_failed("open_memstream failed");
        }
    }
    void rewind() { std::fseek(f, 0, SEEK_SET); }
    std::string_view text()
    {
        std::fflush(f);
        long n = std::ftell(f);
        return std::string_view(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
};
Stream g_out, g_err;

FILE *g_savedOut = nullptr;
FILE *g_savedErr = nullptr;

} // namespace

void open_harness()
{
    int fd = dup(STDERR_FILENO);
    g_report = fd >= 0 ? fdopen(fd, "w") : stderr;
    setvbuf(g_report, nullptr, _IOLBF, 0);
    g_trace = std::getenv("SC2335_FUZZ_TRACE") != nullptr;
    g_out.open();
    g_err.open();
}

void summary_at_exit() { std::atexit(print_summary); }

void setup_failed(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fputs("sc2335 fuzz: ", g_report);
    std::vfprintf(g_report, fmt, ap);
    std::fputc('\n', g_report);
    va_end(ap);
    std::exit(2);
}

void begin_input() { ++g_inputs; }

void begin_step(const char *what) { g_current = what; }

void begin_call(const char *op, int32_t pipe)
{
    char desc[96];
    std::snprintf(desc, sizeof(desc), "call %" PRIu64 " %s(pipe %d)", g_calls, op, pipe);
    g_current = desc;
    ++g_calls;
    if (g_trace) {
        std::fprintf(g_report, "%s\n", desc);
    }
}

void violation(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(g_report, "sc2335 invariant violated after %s: ", g_current.c_str());
    std::vfprintf(g_report, fmt, ap);
    std::fputc('\n', g_report);
    va_end(ap);
    std::fflush(g_report);
    std::abort();
}

void begin_capture()
{
    g_out.rewind();
    g_err.rewind();
    g_savedOut = stdout;
    g_savedErr = stderr;
    stdout = g_out.f;
    stderr = g_err.f;
}

Output end_capture()
{
    stdout = g_savedOut;
    stderr = g_savedErr;
    return {g_out.text(), g_err.text()};
}

// ---- Records -------------------------------------------------------------------

Record::Record(size_t size, bool null, uint8_t seed)
    : size_(size), null_(null), buf_(size + 2 * kGuard, kGuardByte)
{
    uint32_t x = 0x9E3779B9u ^ (seed * 0x01000193u);
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        buf_[kGuard + i] = static_cast<uint8_t>(x);
    }
}

void Record::check_bounds(const char *what) const
{
    for (size_t i = 0; i < kGuard; ++i) {
        CHECK(buf_[i] == kGuardByte, "%s written %zu bytes before its start", what, kGuard - i);
        CHECK(buf_[kGuard + size_ + i] == kGuardByte, "%s written %zu bytes past its end", what, i);
    }
}

void Record::check_unchanged(const char *what, std::span<const Span> writable) const
{
    for (size_t i = 0; i < size_; ++i) {
        bool mayChange = false;
        for (const Span &w : writable) {
            mayChange = mayChange || (i >= w.first && i < w.second);
        }
        CHECK(mayChange || buf_[kGuard + i] == before_[kGuard + i], "%s: byte %zu changed (0x%02x -> 0x%02x)",
              what, i, before_[kGuard + i], buf_[kGuard + i]);
    }
}

Record record(Input &in, size_t size)
{
    uint8_t sel = in.u8();
    return Record(size, sel % 4 == 0, sel);
}

} // namespace fuzz
