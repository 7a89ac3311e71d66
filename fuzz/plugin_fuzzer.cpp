// SPDX-License-Identifier: MIT
// libFuzzer target for the plug-in: each input is a sequence of calls to the
// sensor object, the exported functions and every callback of the tables the
// platform receives at registration, with the virtual sensor's faults and
// read-back values and the platform's statuses changed between calls. After
// every call the invariants below are checked; a violation aborts with one
// line naming the call and what broke.
//
// One library for the whole run, with a fresh state per input. The plug-in
// keeps process-wide state that nothing resets (the descriptor table, the bus
// numbers, the initial attributes, the 0x3040 cache and the count of the
// first gain updates). Loading it anew per input does not work under
// libFuzzer: the fuzzer keeps the addresses of the coverage counters of every
// module it has seen, so an instrumented library must never be unmapped, and
// a dlclose would leave it reading freed mappings. So the library is loaded
// once, its writable data (everything past its read-only-after-relocation
// part) is copied right after the load, and that copy is put back at the
// start of every input: each input runs on the state of a freshly loaded
// library, and a finding reproduces from its input alone. What the library
// allocated or opened during an input (contexts, descriptors) is given back
// at its end, through the library's own close and with free().
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "loader/plugin.h"
#include "platform/platform_fake.h"
#include "sc2335/ae_default.h"
#include "sc2335/awb_default.h"
#include "sc2335/isp_default.h"
#include "sc2335/sc2335.h"
#include "sc2335/sns_image_mode.h"
#include "vsensor/vsensor.h"

namespace {

// ---- The run ---------------------------------------------------------------

constexpr size_t kMaxCallsPerInput = 512;

FILE *g_report = nullptr; // the real standard error, for findings and the summary
uint64_t g_calls = 0;
uint64_t g_inputs = 0;
std::string g_current; // the call being checked, for the message
bool g_trace = false;  // SC2335_FUZZ_TRACE set: every call is printed

[[noreturn]] void violation(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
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

#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            violation(__VA_ARGS__);                                                                          \
        }                                                                                                    \
    } while (0)

void print_summary()
{
    std::fprintf(g_report, "sc2335 fuzz: %" PRIu64 " calls in %" PRIu64 " inputs\n", g_calls, g_inputs);
}

// ---- The library and its fresh state ----------------------------------------

// Never unloaded (see above), so never destroyed.
support::Plugin &g_lib = *new support::Plugin;
IspSnsCallbacks g_isp{};
AeSnsCallbacks g_ae{};
AwbSnsCallbacks g_awb{};

struct Region {
    unsigned char *start;
    size_t size;
    std::vector<unsigned char> pristine;
};
std::vector<Region> g_regions;

// Copies without the address sanitizer's checks: the library's data segment
// holds the redzones between its globals.
__attribute__((no_sanitize("address"))) void raw_copy(volatile unsigned char *dst,
                                                      const volatile unsigned char *src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
    }
}

struct FindCtx {
    const char *name;
    std::vector<Region> *out;
};

int collect_segments(struct dl_phdr_info *info, size_t, void *data)
{
    auto *fc = static_cast<FindCtx *>(data);
    if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, fc->name) != 0) {
        return 0;
    }
    uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            relroEnd = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz) & ~(page - 1);
        }
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) {
            continue;
        }
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        uintptr_t end = start + ph.p_memsz;
        start = std::max(start, std::min(relroEnd, end));
        if (start < end) {
            fc->out->push_back({reinterpret_cast<unsigned char *>(start), end - start, {}});
        }
    }
    return 1;
}

void snapshot_library()
{
    Dl_info di{};
    if (dladdr(g_lib.obj, &di) == 0 || di.dli_fname == nullptr) {
        std::fprintf(g_report, "sc2335 fuzz: cannot find the loaded plug-in\n");
        std::exit(2);
    }
    FindCtx fc{di.dli_fname, &g_regions};
    dl_iterate_phdr(collect_segments, &fc);
    if (g_regions.empty()) {
        std::fprintf(g_report, "sc2335 fuzz: no writable segment in %s\n", di.dli_fname);
        std::exit(2);
    }
    for (Region &r : g_regions) {
        r.pristine.resize(r.size);
        raw_copy(r.pristine.data(), r.start, r.size);
    }
}

void restore_library()
{
    for (Region &r : g_regions) {
        raw_copy(r.start, r.pristine.data(), r.size);
    }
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
            std::fprintf(g_report, "sc2335 fuzz: open_memstream failed\n");
            std::exit(2);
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

template <class F> void captured(F &&fn)
{
    g_out.rewind();
    g_err.rewind();
    FILE *so = stdout;
    FILE *se = stderr;
    stdout = g_out.f;
    stderr = g_err.f;
    fn();
    stdout = so;
    stderr = se;
}

// The report texts: function, then the message without its arguments' values.
struct ReportForm {
    const char *func;
    const char *info; // "%" matches the rest of the line
};

const ReportForm kReportForms[] = {
    {"sensor_register_callback", "Null Pointer!"},
    {"sensor_register_callback", "sensor register callback function failed!"},
    {"sensor_register_callback", "sensor register callback function to ae lib failed!"},
    {"sensor_register_callback", "sensor register callback function to awb lib failed!"},
    {"sensor_unregister_callback", "Null Pointer!"},
    {"sensor_unregister_callback", "sensor unregister callback function failed!"},
    {"sensor_unregister_callback", "sensor unregister callback function to ae lib failed!"},
    {"sensor_unregister_callback", "sensor unregister callback function to awb lib failed!"},
    {"sensor_ctx_init", "Isp[%"},
    {"sensor_set_init", "Null Pointer!"},
    {"sensor_global_init", "Null Pointer!"},
    {"sc2335_i2c_init", "Open /dev/i2c_drv-%"},
    {"sc2335_i2c_init", "I2C_SLAVE_FORCE error!"},
    {"sc2335_write_register", "I2C_WRITE error!"},
    {"sc2335_read_register", "sc2335_read_register fd not opened!"},
    {"cmos_set_image_mode", "Null Pointer!"},
    {"cmos_set_image_mode", "Not support! Width:%"},
    {"cmos_set_wdr_mode", "Null Pointer!"},
    {"cmos_set_wdr_mode", "NOT support this mode!"},
    {"cmos_get_isp_default", "Null Pointer!"},
    {"cmos_get_isp_black_level", "Null Pointer!"},
    {"cmos_get_sns_regs_info", "Null Pointer!"},
    {"cmos_set_pixel_detect", "Null Pointer!"},
    {"cmos_get_ae_default", "Null Pointer!"},
    {"cmos_fps_set", "Null Pointer!"},
    {"cmos_fps_set", "Not support Fps: %"},
    {"cmos_slow_framerate_set", "Null Pointer!"},
    {"cmos_inttime_update", "Null Pointer!"},
    {"cmos_gains_update", "Null Pointer!"},
    {"cmos_again_calc_table", "Null Pointer!"},
    {"cmos_dgain_calc_table", "Null Pointer!"},
    {"cmos_ae_fswdr_attr_set", "Null Pointer!"},
    {"cmos_get_awb_default", "Null Pointer!"},
};

bool info_matches(std::string_view info, const char *form)
{
    std::string_view f(form);
    if (!f.empty() && f.back() == '%') {
        return info.substr(0, f.size() - 1) == f.substr(0, f.size() - 1);
    }
    return info == f;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Every line on standard error is a report of a known form from one of the
// functions `allowed`; returns the number of reports.
size_t check_reports(std::string_view err, std::initializer_list<const char *> allowed)
{
    size_t n = 0;
    while (!err.empty()) {
        size_t nl = err.find('\n');
        CHECK(nl != std::string_view::npos, "standard error ends without a newline: \"%.*s\"",
              static_cast<int>(err.size()), err.data());
        std::string_view line = err.substr(0, nl);
        err.remove_prefix(nl + 1);
        ++n;
        std::string_view l = line;
        bool ok = starts_with(l, "[Func]:");
        std::string_view func, info;
        if (ok) {
            l.remove_prefix(7);
            size_t sp = l.find(" [Line]:");
            ok = sp != std::string_view::npos;
            if (ok) {
                func = l.substr(0, sp);
                l.remove_prefix(sp + 8);
                size_t digits = 0;
                while (digits < l.size() && l[digits] >= '0' && l[digits] <= '9') {
                    ++digits;
                }
                ok = digits > 0 && l[0] != '0' && starts_with(l.substr(digits), " [Info]:");
                info = ok ? l.substr(digits + 8) : std::string_view();
            }
        }
        CHECK(ok, "not a report line: \"%.*s\"", static_cast<int>(line.size()), line.data());
        bool known = false;
        for (const ReportForm &r : kReportForms) {
            known = known || (func == r.func && info_matches(info, r.info));
        }
        CHECK(known, "unknown report: \"%.*s\"", static_cast<int>(line.size()), line.data());
        bool mine = false;
        for (const char *a : allowed) {
            mine = mine || func == a;
        }
        CHECK(mine, "report from a function this call does not reach: \"%.*s\"",
              static_cast<int>(line.size()), line.data());
    }
    return n;
}

const char kBannerRule[] = "============================================================================";
const char kBannerText[] = "===Smart Sc2335 27MInput 2lane 371.25Mbps 1080P30fps(MIPI) init success!=====";

// Every line on standard output is one the plug-in prints.
void check_stdout(std::string_view out)
{
    while (!out.empty()) {
        size_t nl = out.find('\n');
        CHECK(nl != std::string_view::npos, "standard output ends without a newline");
        std::string_view line = out.substr(0, nl);
        out.remove_prefix(nl + 1);
        unsigned a = 0, b = 0;
        char tail = 0;
        std::string l(line);
        bool ok = line == "linear mode" || line == kBannerRule || line == kBannerText ||
                  (std::sscanf(l.c_str(), "R5787 = 0x%x, R5799 = 0x%x%c", &a, &b, &tail) == 2 && a <= 0xFF &&
                   b <= 0xFF);
        CHECK(ok, "unknown line on standard output: \"%s\"", l.c_str());
    }
}

// ---- The input ----------------------------------------------------------------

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

// A record handed to the plug-in: a heap block with guard bytes on both
// sides, its own bytes pre-filled from a seed of the input. Null when the
// input says so.
class Record {
  public:
    static constexpr size_t kGuard = 32;
    static constexpr uint8_t kGuardByte = 0xA5;

    Record(size_t size, bool null, uint8_t seed)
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
    template <class T> T *get() { return null_ ? nullptr : reinterpret_cast<T *>(buf_.data() + kGuard); }
    uint8_t *bytes() { return buf_.data() + kGuard; }
    bool null() const { return null_; }
    size_t size() const { return size_; }
    void keep() { before_.assign(buf_.begin(), buf_.end()); }
    // The guards are intact.
    void check_bounds(const char *what) const
    {
        for (size_t i = 0; i < kGuard; ++i) {
            CHECK(buf_[i] == kGuardByte, "%s written %zu bytes before its start", what, kGuard - i);
            CHECK(buf_[kGuard + size_ + i] == kGuardByte, "%s written %zu bytes past its end", what, i);
        }
    }
    // Nothing changed since keep(), except in the ranges [first, last) given.
    void check_unchanged(const char *what,
                         std::initializer_list<std::pair<size_t, size_t>> writable = {}) const
    {
        for (size_t i = 0; i < size_; ++i) {
            bool mayChange = false;
            for (const auto &w : writable) {
                mayChange = mayChange || (i >= w.first && i < w.second);
            }
            CHECK(mayChange || buf_[kGuard + i] == before_[kGuard + i],
                  "%s: byte %zu changed (0x%02x -> 0x%02x)", what, i, before_[kGuard + i], buf_[kGuard + i]);
        }
    }

  private:
    size_t size_;
    bool null_;
    std::vector<uint8_t> buf_;
    std::vector<uint8_t> before_;
};

// Null for selector values divisible by 4, so that most records are valid.
Record record(Input &in, size_t size)
{
    uint8_t sel = in.u8();
    return Record(size, sel % 4 == 0, sel);
}

// ---- The expected content of the register update list ------------------------

struct EntryDef {
    uint32_t addr;
    uint8_t delay;
    uint8_t dflt;
};
const EntryDef kEntries[17] = {
    {0x3e00, 0, 0x00}, {0x3e01, 0, 0x8C}, {0x3e02, 0, 0x00}, {0x3e06, 0, 0x00}, {0x3e07, 0, 0x80},
    {0x3e08, 0, 0x03}, {0x3e09, 0, 0x40}, {0x320e, 0, 0x04}, {0x320f, 0, 0x65}, {0x3812, 1, 0x00},
    {0x363c, 1, 0x0E}, {0x5787, 1, 0x10}, {0x5788, 1, 0x06}, {0x5790, 1, 0x10}, {0x5791, 1, 0x10},
    {0x5799, 1, 0x00}, {0x3812, 1, 0x30},
};

bool all_zero(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return std::all_of(b, b + n, [](uint8_t c) { return c == 0; });
}

// A list the plug-in holds or hands over: empty (count 0, nothing but data)
// or built (count 17 with the fixed parts of the entry table).
void check_list(const SnsRegsInfo &l, const char *what, bool handedOver)
{
    CHECK(l.u32RegNum == 0 || l.u32RegNum == 17, "%s: u32RegNum %u", what, l.u32RegNum);
    CHECK(!handedOver || l.u32RegNum == 17, "%s: handed over with u32RegNum %u", what, l.u32RegNum);
    CHECK(l.bIncremental == 0, "%s: bIncremental %u", what, l.bIncremental);
    CHECK(l.enBusType == 0, "%s: enBusType %u", what, l.enBusType);
    CHECK(all_zero(l.au8Reserved0, sizeof(l.au8Reserved0)) &&
              all_zero(l.au8Reserved1, sizeof(l.au8Reserved1)),
          "%s: reserved bytes written", what);
    bool built = l.u32RegNum == 17;
    CHECK(l.u8DelayDepth == (built ? 2 : 0), "%s: u8DelayDepth %u", what, l.u8DelayDepth);
    for (int i = 0; i < 17; ++i) {
        const SnsI2cEntry &e = l.astI2cEntry[i];
        CHECK(e.u32Data <= 0xFF, "%s: entry %d data 0x%x", what, i, e.u32Data);
        CHECK(e.u8Reserved0 == 0 && e.u8Reserved1 == 0, "%s: entry %d reserved bytes", what, i);
        if (built) {
            CHECK(e.u32RegAddr == kEntries[i].addr && e.u8DelayFrames == kEntries[i].delay &&
                      e.u8DevAddr == 0x60 && e.u32AddrBytes == 2 && e.u32DataBytes == 1 && e.bUpdate <= 1,
                  "%s: entry %d fixed parts {addr 0x%x delay %u dev 0x%x widths %u/%u update %u}", what, i,
                  e.u32RegAddr, e.u8DelayFrames, e.u8DevAddr, e.u32AddrBytes, e.u32DataBytes, e.bUpdate);
        } else {
            CHECK(e.u32RegAddr == 0 && e.u8DelayFrames == 0 && e.u8DevAddr == 0 && e.u32AddrBytes == 0 &&
                      e.u32DataBytes == 0 && e.bUpdate == 0,
                  "%s: entry %d has fixed parts before the list is built", what, i);
        }
    }
}

// ---- The model the harness keeps alongside ------------------------------------

struct PipeModel {
    int fd = -1; // the virtual descriptor the pipe's device is open on
};

struct World {
    PipeModel pipes[SNS_PIPE_NUM];
    SnsCtx *ctxPtr[SNS_PIPE_NUM] = {};
    std::vector<uint8_t> ctxBytes[SNS_PIPE_NUM];
    SnsBusInfo bus[SNS_PIPE_NUM] = {};
    size_t platformCalls = 0;
    bool trafficDone = false;     // the device calls of this call are checked
    bool reachesPlatform = false; // the call is one that goes on to the platform
};

void remember(World &w)
{
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        w.ctxPtr[p] = g_lib.ctxs[p];
        const auto *b = reinterpret_cast<const uint8_t *>(g_lib.ctxs[p]);
        if (b != nullptr) {
            w.ctxBytes[p].assign(b, b + sizeof(SnsCtx));
        } else {
            w.ctxBytes[p].clear();
        }
        w.bus[p] = g_lib.busInfo[p];
    }
    w.platformCalls = platform::calls().size();
    w.trafficDone = false;
    w.reachesPlatform = false;
}

bool valid_pipe(int32_t pipe) { return pipe >= 0 && pipe < SNS_PIPE_NUM; }
bool has_ctx(int32_t pipe) { return valid_pipe(pipe) && g_lib.ctxs[pipe] != nullptr; }

bool ctx_unchanged(const World &w, int p)
{
    if (g_lib.ctxs[p] != w.ctxPtr[p]) {
        return false;
    }
    return g_lib.ctxs[p] == nullptr || std::memcmp(g_lib.ctxs[p], w.ctxBytes[p].data(), sizeof(SnsCtx)) == 0;
}

// Nothing of the library's state, the device or the platform changed.
void check_nothing_changed(const World &w, const char *why)
{
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        CHECK(ctx_unchanged(w, p), "%s, yet the context of pipe %d changed", why, p);
        CHECK(g_lib.busInfo[p].u8I2cBus == w.bus[p].u8I2cBus, "%s, yet the bus of pipe %d changed", why, p);
    }
    for (const vsensor::Event &e : vsensor::events()) {
        CHECK(e.call == vsensor::Call::Usleep, "%s, yet the device saw a call (kind %d)", why,
              static_cast<int>(e.call));
    }
    CHECK(platform::calls().size() == w.platformCalls, "%s, yet the platform was called", why);
}

// A register read: a plain read, or one combined I2C_RDWR transfer in the
// build that reads that way.
bool is_read(const vsensor::Event &e)
{
    return e.call == vsensor::Call::Read ||
           (e.call == vsensor::Call::Ioctl && e.request == vsensor::kI2cRdwr);
}

uint32_t read_addr(const vsensor::Event &e)
{
    if (e.bytes.size() < 2) {
        return 0x10000; // none
    }
    // The plain read carries the address low byte first, the combined
    // transfer's write message high byte first.
    return e.call == vsensor::Call::Read ? uint32_t{e.bytes[0]} | uint32_t{e.bytes[1]} << 8
                                         : uint32_t{e.bytes[0]} << 8 | e.bytes[1];
}

// The device traffic of one call on `pipe`: the open of /dev/i2c-<bus>
// bound to 0x30, then 3-byte writes and reads on the pipe's own descriptor,
// and its close. Updates the model.
void check_traffic(World &w, int32_t pipe)
{
    if (w.trafficDone) {
        return;
    }
    w.trafficDone = true;
    int pending = -1; // opened, not yet bound
    for (const vsensor::Event &e : vsensor::events()) {
        if (e.call == vsensor::Call::Usleep) {
            continue;
        }
        CHECK(valid_pipe(pipe), "the device saw a call for pipe %d", pipe);
        PipeModel &m = w.pipes[pipe];
        switch (e.call) {
        case vsensor::Call::Open: {
            char path[32];
            std::snprintf(path, sizeof(path), "/dev/i2c-%u", w.bus[pipe].u8I2cBus);
            CHECK(m.fd < 0 && pending < 0, "open of %s while the pipe's device is open", e.path.c_str());
            CHECK(e.path == path && e.flags == O_RDWR, "opened %s flags 0x%x, wanted %s O_RDWR",
                  e.path.c_str(), e.flags, path);
            pending = e.result >= 0 ? static_cast<int>(e.result) : -1;
            break;
        }
        case vsensor::Call::Ioctl:
            if (is_read(e)) {
                CHECK(m.fd >= 0 && e.fd == m.fd, "read on descriptor %d; the pipe's is %d", e.fd, m.fd);
                CHECK(e.bytes.size() == 2 && e.after.size() == 1, "combined read of %zu bytes for %zu",
                      e.bytes.size(), e.after.size());
                break;
            }
            CHECK(pending >= 0 && e.fd == pending, "ioctl on descriptor %d, not one just opened", e.fd);
            CHECK(e.request == vsensor::kI2cSlaveForce && e.arg == vsensor::kDeviceAddr,
                  "ioctl request 0x%lx arg 0x%lx", e.request, e.arg);
            if (e.result >= 0) {
                m.fd = pending;
                pending = -1;
            }
            break;
        case vsensor::Call::Write:
            CHECK(m.fd >= 0 && e.fd == m.fd, "write on descriptor %d; the pipe's is %d", e.fd, m.fd);
            CHECK(e.count == 3, "write of %zu bytes", e.count);
            break;
        case vsensor::Call::Read:
            CHECK(m.fd >= 0 && e.fd == m.fd, "read on descriptor %d; the pipe's is %d", e.fd, m.fd);
            CHECK(e.count == 3 && e.bytes[2] == 0, "read of %zu bytes, byte 2 0x%02x", e.count, e.bytes[2]);
            break;
        case vsensor::Call::Close:
            if (pending >= 0 && e.fd == pending) {
                pending = -1;
            } else {
                CHECK(m.fd >= 0 && e.fd == m.fd, "close of descriptor %d; the pipe's is %d", e.fd, m.fd);
                m.fd = -1;
            }
            break;
        case vsensor::Call::Usleep: break;
        }
    }
    CHECK(pending < 0, "descriptor %d opened and left unbound and open", pending);
    int open = 0;
    for (const PipeModel &m : w.pipes) {
        open += m.fd >= 0;
    }
    CHECK(vsensor::open_descriptors() == open, "%d descriptors open on the device, %d held by pipes",
          vsensor::open_descriptors(), open);
}

// Invariants that hold between any two calls.
void check_state()
{
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        const SnsCtx *c = g_lib.ctxs[p];
        if (c == nullptr) {
            continue;
        }
        char what[48];
        std::snprintf(what, sizeof(what), "pipe %d current list", p);
        check_list(c->astRegsList[0], what, false);
        std::snprintf(what, sizeof(what), "pipe %d last list", p);
        check_list(c->astRegsList[1], what, false);
        CHECK(c->bStarted <= 1 && c->bRegsReady <= 1, "pipe %d: bStarted %u bRegsReady %u", p, c->bStarted,
              c->bRegsReady);
        CHECK(c->u8ImgMode == 0 && c->enWdrMode == 0, "pipe %d: image mode %u WDR mode %u", p, c->u8ImgMode,
              c->enWdrMode);
        CHECK(!c->bRegsReady || c->astRegsList[0].u32RegNum == 17,
              "pipe %d: ready, but the list is not built", p);
        for (uint32_t lines : {c->au32FrameLines[0], c->au32FrameLines[1], c->u32FrameLinesStd}) {
            CHECK(lines % 2 == 0 && lines <= 65534, "pipe %d: frame length %u", p, lines);
        }
    }
}

// ---- The calls ------------------------------------------------------------------

enum Op : uint8_t {
    OpRegister,
    OpUnregister,
    OpSetBusInfo,
    OpStandby,
    OpRestart,
    OpWriteReg,
    OpReadReg,
    OpSetInit,
    OpI2cInit,
    OpI2cExit,
    OpLinearInit,
    OpSnsInit,
    OpSnsExit,
    OpGlobalInit,
    OpSetImageMode,
    OpSetWdrMode,
    OpGetIspDefault,
    OpGetBlackLevel,
    OpGetRegsInfo,
    OpSetPixelDetect,
    OpGetAeDefault,
    OpFpsSet,
    OpSlowFramerateSet,
    OpInttimeUpdate,
    OpGainsUpdate,
    OpAgainCalc,
    OpDgainCalc,
    OpAeNop,
    OpFswdrAttrSet,
    OpGetAwbDefault,
    OpFault,
    OpRegValue,
    OpRegScript,
    OpPlatformStatus,
    OpExpLevel,
    OpCount
};

const char *const kOpNames[OpCount] = {
    "sensor_register_callback",
    "sensor_unregister_callback",
    "sensor_set_bus_info",
    "sc2335_standby",
    "sc2335_restart",
    "sc2335_write_register",
    "sc2335_read_register",
    "sensor_set_init",
    "sc2335_i2c_init",
    "sc2335_i2c_exit",
    "sc2335_linear_1080P30_init",
    "sc2335_init",
    "sc2335_exit",
    "sensor_global_init",
    "cmos_set_image_mode",
    "cmos_set_wdr_mode",
    "cmos_get_isp_default",
    "cmos_get_isp_black_level",
    "cmos_get_sns_regs_info",
    "cmos_set_pixel_detect",
    "cmos_get_ae_default",
    "cmos_fps_set",
    "cmos_slow_framerate_set",
    "cmos_inttime_update",
    "cmos_gains_update",
    "cmos_again_calc_table",
    "cmos_dgain_calc_table",
    "cmos_ae_nop",
    "cmos_ae_fswdr_attr_set",
    "cmos_get_awb_default",
    "device fault",
    "register value",
    "register script",
    "platform status",
    "exposure level",
};

LibDesc g_aeLib{1, "ae"};
LibDesc g_awbLib{2, "awb"};

// The callbacks a registration hands over are the same for every pipe and
// every registration, and the AWB table's second slot is null.
void check_tables(int32_t pipe)
{
    CHECK(std::memcmp(&platform::isp(pipe), &g_isp, sizeof(g_isp)) == 0, "pipe %d got another ISP table",
          pipe);
    CHECK(std::memcmp(&platform::ae(pipe), &g_ae, sizeof(g_ae)) == 0, "pipe %d got another AE table", pipe);
    CHECK(std::memcmp(&platform::awb(pipe), &g_awb, sizeof(g_awb)) == 0, "pipe %d got another AWB table",
          pipe);
}

// Offsets of AeSnsDefault fields the frame-rate callbacks may write.
constexpr std::pair<size_t, size_t> field(size_t off, size_t n) { return {off, off + n}; }
const std::pair<size_t, size_t> kFpsFields[] = {
    field(offsetof(AeSnsDefault, f32Fps), 4), field(offsetof(AeSnsDefault, u32FrameLenStd), 4),
    field(offsetof(AeSnsDefault, u32FrameLen), 4), field(offsetof(AeSnsDefault, stIntTimeRange), 4)};

// The platform's statuses as this input set them.
int32_t g_status[7] = {};

// The platform sees registrations and withdrawals in the order ISP, AE,
// AWB, each for the pipe and the sensor's ID, up to the first that fails;
// the gain update queries the exposure once; nothing else calls it.
void check_platform_calls(const World &w, Op op, int32_t pipe)
{
    using platform::Fn;
    std::vector<Fn> want;
    if (w.reachesPlatform && (op == OpRegister || op == OpUnregister)) {
        const Fn order[2][3] = {{Fn::IspReg, Fn::AeReg, Fn::AwbReg},
                                {Fn::IspUnReg, Fn::AeUnReg, Fn::AwbUnReg}};
        for (Fn f : order[op == OpUnregister]) {
            want.push_back(f);
            if (g_status[static_cast<int>(f)] != 0) {
                break;
            }
        }
    } else if (w.reachesPlatform && op == OpGainsUpdate) {
        want.push_back(Fn::QueryExpInfo);
    }
    const std::vector<platform::Call> &calls = platform::calls();
    CHECK(calls.size() == w.platformCalls + want.size(), "%zu platform calls, wanted %zu",
          calls.size() - w.platformCalls, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const platform::Call &c = calls[w.platformCalls + i];
        bool lib = c.fn == Fn::AeReg || c.fn == Fn::AeUnReg     ? c.lib == &g_aeLib
                   : c.fn == Fn::AwbReg || c.fn == Fn::AwbUnReg ? c.lib == &g_awbLib
                                                                : true;
        bool id = c.fn == Fn::QueryExpInfo || c.sensorId == SC2335_ID;
        CHECK(c.fn == want[i] && c.pipe == pipe && lib && id, "platform call %zu: function %d pipe %d id %u",
              i, static_cast<int>(c.fn), c.pipe, c.sensorId);
    }
}

// What the null-pointer paths must hold: one report from the callee, and
// nothing else anywhere.
void check_refused(const World &w, std::string_view err, const char *callee, Record *rec = nullptr)
{
    check_nothing_changed(w, "a null-pointer path");
    size_t n = check_reports(err, {callee});
    CHECK(n == 1, "%zu reports for one null pointer", n);
    if (rec != nullptr) {
        rec->check_unchanged("record on a null-pointer path");
    }
}

void run_call(Input &in, World &w)
{
    Op op = static_cast<Op>(in.u8() % OpCount);
    int32_t pipe = op < OpFault ? in.pipe() : 0;
    char desc[96];
    std::snprintf(desc, sizeof(desc), "call %" PRIu64 " %s(pipe %d)", g_calls, kOpNames[op], pipe);
    g_current = desc;
    ++g_calls;
    if (g_trace) {
        std::fprintf(g_report, "%s\n", desc);
    }

    remember(w);
    vsensor::clear_log();
    bool ctx = has_ctx(pipe);
    bool inRange = valid_pipe(pipe);
    const char *name = kOpNames[op];
    std::string_view out, err;
    auto done = [&] {
        out = g_out.text();
        err = g_err.text();
    };

    switch (op) {
    case OpRegister:
    case OpUnregister: {
        uint8_t sel = in.u8();
        LibDesc *aeLib = (sel & 1) != 0 ? &g_aeLib : nullptr;
        LibDesc *awbLib = (sel & 2) != 0 ? &g_awbLib : nullptr;
        int32_t ret = 0;
        auto fn = op == OpRegister ? g_lib.obj->pfnRegisterCallback : g_lib.obj->pfnUnRegisterCallback;
        w.reachesPlatform = inRange && aeLib != nullptr && awbLib != nullptr;
        captured([&] { ret = fn(pipe, aeLib, awbLib); });
        done();
        if (aeLib == nullptr || awbLib == nullptr) {
            CHECK(ret == SNS_ERR_NULL_PTR, "result %d for a null descriptor", ret);
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {name, "sensor_ctx_init"});
        if (!inRange) {
            check_nothing_changed(w, "pipe out of range");
            break;
        }
        if (op == OpRegister) {
            CHECK(g_lib.ctxs[pipe] != nullptr && all_zero(g_lib.ctxs[pipe], sizeof(SnsCtx)),
                  "registration left no zeroed context");
            CHECK(w.ctxPtr[pipe] == nullptr || w.ctxPtr[pipe] == g_lib.ctxs[pipe],
                  "registration of a registered pipe moved its context");
            if (ret == 0) {
                check_tables(pipe);
            }
        } else if (ret == 0) {
            CHECK(g_lib.ctxs[pipe] == nullptr, "successful unregistration kept the context");
        } else {
            CHECK(ctx_unchanged(w, pipe), "failed unregistration changed the context");
        }
        break;
    }
    case OpSetBusInfo: {
        SnsBusInfo bus{in.u8()};
        int32_t ret = 0;
        captured([&] { ret = g_lib.obj->pfnSetBusInfo(pipe, bus); });
        done();
        check_reports(err, {});
        if (!inRange) {
            check_nothing_changed(w, "pipe out of range");
        } else {
            CHECK(ret == 0 && g_lib.busInfo[pipe].u8I2cBus == bus.u8I2cBus, "bus not stored (result %d)",
                  ret);
        }
        break;
    }
    case OpStandby:
    case OpRestart:
        captured([&] { (op == OpStandby ? g_lib.obj->pfnStandby : g_lib.obj->pfnRestart)(pipe); });
        done();
        check_reports(err, {});
        check_nothing_changed(w, "an empty operation");
        break;
    case OpWriteReg: {
        uint32_t addr = in.u32();
        uint32_t data = in.u32();
        int32_t ret = 0;
        captured([&] { ret = g_lib.obj->pfnWriteReg(pipe, addr, data); });
        done();
        check_reports(err, {name});
        CHECK(ret == 0 || ret == -1, "result %d", ret);
        if (inRange && w.pipes[pipe].fd >= 0) {
            const auto &ev = vsensor::events();
            CHECK(ev.size() == 1 && ev[0].call == vsensor::Call::Write && ev[0].bytes.size() == 3 &&
                      ev[0].bytes[0] == ((addr >> 8) & 0xFF) && ev[0].bytes[1] == (addr & 0xFF) &&
                      ev[0].bytes[2] == (data & 0xFF),
                  "not one write of address 0x%x data 0x%x", addr, data);
            CHECK((ret == -1) == (ev[0].result < 0), "result %d for a write that gave %ld", ret,
                  ev[0].result);
        } else {
            CHECK(ret == (inRange ? 0 : -1), "result %d with no device open", ret);
        }
        break;
    }
    case OpReadReg: {
        uint32_t addr = in.u32();
        int32_t ret = 0;
        captured([&] { ret = g_lib.obj->pfnReadReg(pipe, addr); });
        done();
        check_reports(err, {name});
        CHECK(ret >= -1 && ret <= 255, "result %d", ret);
        if (inRange && w.pipes[pipe].fd >= 0) {
            const auto &ev = vsensor::events();
            CHECK(ev.size() == 1 && is_read(ev[0]) && read_addr(ev[0]) == (addr & 0xFFFF),
                  "not one read of address 0x%x", addr);
            CHECK(ret == (ev[0].result < 0 ? -1 : ev[0].after[0]), "result %d, the device gave %ld/0x%02x",
                  ret, ev[0].result, ev[0].after[0]);
        } else {
            CHECK(ret == -1, "result %d with no device open", ret);
        }
        break;
    }
    case OpSetInit: {
        Record rec = record(in, sizeof(SnsInitAttr));
        if (!rec.null()) {
            for (size_t off : {20u, 28u}) {
                uint32_t v = in.u32();
                std::memcpy(rec.bytes() + off, &v, 4);
            }
            for (size_t off = 36; off < 46; off += 2) {
                uint16_t v = in.u16();
                std::memcpy(rec.bytes() + off, &v, 2);
            }
        }
        rec.keep();
        int32_t ret = 0;
        captured([&] { ret = g_lib.obj->pfnSetInit(pipe, rec.get<SnsInitAttr>()); });
        done();
        rec.check_bounds("SnsInitAttr");
        if (rec.null()) {
            CHECK(ret == SNS_ERR_NULL_PTR, "result %d for a null record", ret);
            check_refused(w, err, name);
            break;
        }
        rec.check_unchanged("SnsInitAttr");
        check_reports(err, {});
        CHECK(ret == (inRange ? 0 : -1), "result %d", ret);
        break;
    }
    case OpI2cInit:
    case OpI2cExit: {
        int32_t ret = 0;
        captured([&] { ret = (op == OpI2cInit ? g_lib.i2c_init : g_lib.i2c_exit)(pipe); });
        done();
        check_reports(err, {name});
        bool wasOpen = inRange && w.pipes[pipe].fd >= 0;
        check_traffic(w, pipe);
        bool isOpen = inRange && w.pipes[pipe].fd >= 0;
        if (op == OpI2cInit) {
            CHECK((ret == 0) == isOpen, "result %d, device %s", ret, isOpen ? "open" : "not open");
        } else {
            CHECK(ret == (wasOpen ? 0 : -1) && !isOpen, "close gave %d, device %s", ret,
                  isOpen ? "open" : "closed");
        }
        break;
    }
    case OpLinearInit:
    case OpSnsInit: {
        captured([&] { (op == OpSnsInit ? g_isp.pfnSnsInit : g_lib.linear_1080p30_init)(pipe); });
        done();
        check_reports(err, {"sc2335_i2c_init", "sc2335_write_register"});
        check_stdout(out);
        check_traffic(w, pipe);
        if (!inRange) {
            check_nothing_changed(w, "pipe out of range");
            break;
        }
        size_t writes = 0;
        for (const vsensor::Event &e : vsensor::events()) {
            writes += e.call == vsensor::Call::Write;
        }
        size_t listed = op == OpSnsInit && ctx ? g_lib.ctxs[pipe]->astRegsList[0].u32RegNum : 0;
        CHECK(w.pipes[pipe].fd < 0 ? writes == 0 : writes == 118 + listed, "%zu writes, device %s", writes,
              w.pipes[pipe].fd < 0 ? "not open" : "open");
        std::string banner = std::string(kBannerRule) + "\n" + kBannerText + "\n" + kBannerRule + "\n";
        CHECK(out == banner, "banner not printed once");
        if (op == OpSnsInit && ctx) {
            CHECK(g_lib.ctxs[pipe]->bStarted == 1, "start-up left bStarted %u", g_lib.ctxs[pipe]->bStarted);
        }
        break;
    }
    case OpSnsExit: {
        int32_t ret = 0;
        captured([&] { ret = g_isp.pfnSnsExit(pipe); });
        done();
        check_reports(err, {});
        bool wasOpen = inRange && w.pipes[pipe].fd >= 0;
        check_traffic(w, pipe);
        CHECK(ret == (wasOpen ? 0 : -1), "exit gave %d", ret);
        for (int p = 0; p < SNS_PIPE_NUM; ++p) {
            CHECK(ctx_unchanged(w, p), "exit changed the context of pipe %d", p);
        }
        break;
    }
    case OpGlobalInit: {
        captured([&] { g_isp.pfnSnsGlobalInit(pipe); });
        done();
        if (!ctx) {
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {});
        const SnsCtx *c = g_lib.ctxs[pipe];
        CHECK(c->bStarted == 0 && c->bRegsReady == 0 && c->u32FrameLinesStd == 2250 &&
                  c->au32FrameLines[0] == 2250 && c->au32FrameLines[1] == 2250 &&
                  c->astRegsList[0].u32RegNum == 0 && all_zero(&c->astRegsList[1], sizeof(SnsRegsInfo)),
              "context not at its defaults");
        for (int i = 0; i < 17; ++i) {
            CHECK(c->astRegsList[0].astI2cEntry[i].u32Data == kEntries[i].dflt, "entry %d data 0x%x", i,
                  c->astRegsList[0].astI2cEntry[i].u32Data);
        }
        break;
    }
    case OpSetImageMode: {
        Record rec = record(in, sizeof(SnsImageMode));
        if (!rec.null()) {
            uint16_t wd = in.u16(), ht = in.u16();
            float fps = in.f32();
            std::memcpy(rec.bytes(), &wd, 2);
            std::memcpy(rec.bytes() + 2, &ht, 2);
            std::memcpy(rec.bytes() + 4, &fps, 4);
        }
        rec.keep();
        int32_t ret = 0;
        captured([&] { ret = g_isp.pfnSetImageMode(pipe, rec.get<SnsImageMode>()); });
        done();
        rec.check_bounds("SnsImageMode");
        rec.check_unchanged("SnsImageMode");
        if (!ctx || rec.null()) {
            CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {name});
        CHECK(ret == 0 || ret == -1 || ret == -2, "result %d", ret);
        CHECK(g_lib.ctxs[pipe]->bRegsReady == 0, "image mode left the list ready");
        break;
    }
    case OpSetWdrMode: {
        uint32_t mode = in.u8() < 0xC0 ? 0 : in.u32();
        int32_t ret = 0;
        captured([&] { ret = g_isp.pfnSetWdrMode(pipe, mode); });
        done();
        if (!ctx) {
            CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {name});
        check_stdout(out);
        CHECK(ret == (mode == 0 ? 0 : -1), "result %d for mode %u", ret, mode);
        CHECK(g_lib.ctxs[pipe]->bRegsReady == 0, "WDR mode left the list ready");
        break;
    }
    case OpGetIspDefault:
    case OpGetBlackLevel:
    case OpGetAwbDefault:
    case OpGetAeDefault: {
        size_t size = op == OpGetIspDefault   ? sizeof(IspCmosDefault)
                      : op == OpGetBlackLevel ? sizeof(IspBlackLevel)
                      : op == OpGetAwbDefault ? sizeof(AwbSnsDefault)
                                              : sizeof(AeSnsDefault);
        Record rec = record(in, size);
        rec.keep();
        int32_t ret = 0;
        captured([&] {
            switch (op) {
            case OpGetIspDefault: ret = g_isp.pfnGetIspDefault(pipe, rec.get<IspCmosDefault>()); break;
            case OpGetBlackLevel: ret = g_isp.pfnGetIspBlackLevel(pipe, rec.get<IspBlackLevel>()); break;
            case OpGetAwbDefault: ret = g_awb.pfnGetAwbDefault(pipe, rec.get<AwbSnsDefault>()); break;
            default: ret = g_ae.pfnGetAeDefault(pipe, rec.get<AeSnsDefault>()); break;
            }
        });
        done();
        rec.check_bounds(name);
        if (!ctx || rec.null()) {
            CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
            check_refused(w, err, name, &rec);
            break;
        }
        check_reports(err, {});
        CHECK(ret == 0, "result %d", ret);
        for (int p = 0; p < SNS_PIPE_NUM; ++p) {
            CHECK(ctx_unchanged(w, p), "fetching defaults changed the context of pipe %d", p);
        }
        if (op == OpGetAeDefault) {
            rec.check_unchanged("AeSnsDefault reserved bytes",
                                {field(0, 5), field(8, 8), field(24, 4), field(36, 12), field(48, 28),
                                 field(76, 24), field(104, 24), field(132, 12), field(156, 268),
                                 field(3556, 12)});
        }
        break;
    }
    case OpGetRegsInfo: {
        Record rec = record(in, sizeof(SnsRegsInfo));
        uint8_t inc = in.u8();
        if (!rec.null()) {
            SnsBool b = inc & 1;
            std::memcpy(rec.bytes() + offsetof(SnsRegsInfo, bIncremental), &b, 4);
        }
        rec.keep();
        int32_t ret = 0;
        captured([&] { ret = g_isp.pfnGetSnsRegsInfo(pipe, rec.get<SnsRegsInfo>()); });
        done();
        rec.check_bounds("SnsRegsInfo");
        if (!ctx || rec.null()) {
            CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
            check_refused(w, err, name, &rec);
            break;
        }
        check_reports(err, {});
        check_stdout(out);
        CHECK(ret == 0, "result %d", ret);
        const SnsRegsInfo &got = *rec.get<SnsRegsInfo>();
        const SnsCtx *c = g_lib.ctxs[pipe];
        check_list(got, "handed-over list", true);
        CHECK(std::memcmp(&got, &c->astRegsList[1], sizeof(got)) == 0,
              "kept copy differs from the hand-over");
        CHECK(c->bRegsReady == 1 && c->au32FrameLines[1] == c->au32FrameLines[0], "hand-over bookkeeping");
        const SnsCtx &before = *reinterpret_cast<const SnsCtx *>(w.ctxBytes[pipe].data());
        bool incremental = before.bRegsReady && (inc & 1);
        // The header is built with the full list; changes only keep it.
        uint8_t bus = incremental ? before.astRegsList[0].unBusInfo.u8I2cBus : g_lib.busInfo[pipe].u8I2cBus;
        CHECK(got.unBusInfo.u8I2cBus == bus, "list carries bus %u, wanted %u", got.unBusInfo.u8I2cBus, bus);
        const SnsI2cEntry *e = got.astI2cEntry;
        for (int i = 0; i < 17; ++i) {
            CHECK(e[i].u32Data == before.astRegsList[0].astI2cEntry[i].u32Data,
                  "hand-over changed entry %d data", i);
            bool changed = e[i].u32Data != before.astRegsList[1].astI2cEntry[i].u32Data;
            bool want = !incremental ||
                        (i == 9 || i == 16 ? e[10].bUpdate || e[11].bUpdate || e[15].bUpdate : changed);
            CHECK(e[i].bUpdate == (want ? 1u : 0u), "entry %d flagged %u (%s)", i, e[i].bUpdate,
                  incremental ? "changes only" : "full");
        }
        bool printed = incremental && e[9].bUpdate;
        CHECK(out.empty() != printed, "compensation line %s", printed ? "missing" : "printed on a full list");
        break;
    }
    case OpSetPixelDetect: {
        SnsBool enable = in.u8() & 1;
        captured([&] { g_isp.pfnSetPixelDetect(pipe, enable); });
        done();
        if (!ctx) {
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {"sc2335_write_register"});
        check_traffic(w, pipe);
        if (!enable) {
            CHECK(g_lib.ctxs[pipe]->bRegsReady == 0, "end of detection left the list ready");
        }
        break;
    }
    case OpFpsSet:
    case OpSlowFramerateSet: {
        Record rec = record(in, sizeof(AeSnsDefault));
        float fps = 0;
        uint32_t lines = 0;
        if (op == OpFpsSet) {
            // Mostly a rate near the range, else any bit pattern.
            uint8_t kind = in.u8();
            fps = kind < 0x80 ? static_cast<float>(in.u16()) / 1024.0f : in.f32();
        } else {
            lines = in.u32();
        }
        rec.keep();
        captured([&] {
            if (op == OpFpsSet) {
                g_ae.pfnFpsSet(pipe, fps, rec.get<AeSnsDefault>());
            } else {
                g_ae.pfnSlowFramerateSet(pipe, lines, rec.get<AeSnsDefault>());
            }
        });
        done();
        rec.check_bounds(name);
        if (!ctx || rec.null()) {
            check_refused(w, err, name, &rec);
            break;
        }
        check_reports(err, {name});
        rec.check_unchanged("AeSnsDefault beyond the frame-rate fields",
                            {kFpsFields[0], kFpsFields[1], kFpsFields[2], kFpsFields[3]});
        const SnsCtx *c = g_lib.ctxs[pipe];
        const AeSnsDefault &d = *rec.get<AeSnsDefault>();
        bool refused = op == OpFpsSet && !(fps >= 1.5f && fps <= 30.0f);
        if (refused) {
            CHECK(ctx_unchanged(w, pipe), "a refused rate changed the context");
            rec.check_unchanged("AeSnsDefault for a refused rate");
        } else {
            CHECK(d.u32FrameLen == c->au32FrameLines[0] && d.stIntTimeRange.u32Max + 10 == d.u32FrameLen,
                  "record frame %u int max %u, context frame %u", d.u32FrameLen, d.stIntTimeRange.u32Max,
                  c->au32FrameLines[0]);
            uint32_t reg =
                c->astRegsList[0].astI2cEntry[7].u32Data << 8 | c->astRegsList[0].astI2cEntry[8].u32Data;
            CHECK(2 * reg == c->au32FrameLines[0], "frame registers 0x%x for %u lines", reg,
                  c->au32FrameLines[0]);
            CHECK(op == OpFpsSet || d.u32FrameLen <= 27000, "slow frame of %u lines", d.u32FrameLen);
        }
        break;
    }
    case OpInttimeUpdate: {
        uint32_t t = in.u8() < 0x80 ? in.u16() : in.u32();
        captured([&] { g_ae.pfnInttimeUpdate(pipe, t); });
        done();
        if (!ctx) {
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {});
        const SnsI2cEntry *e = g_lib.ctxs[pipe]->astRegsList[0].astI2cEntry;
        uint32_t got = e[0].u32Data << 16 | e[1].u32Data << 8 | e[2].u32Data;
        uint32_t want = std::min<uint32_t>(t, 65524) << 4;
        CHECK(got == want, "integration time %u gave 0x%05x", t, got);
        break;
    }
    case OpGainsUpdate: {
        uint32_t again = in.u8() < 0x80 ? in.u16() : in.u32();
        uint32_t dgain = in.u8() < 0x80 ? in.u16() : in.u32();
        w.reachesPlatform = ctx;
        captured([&] { g_ae.pfnGainsUpdate(pipe, again, dgain); });
        done();
        if (!ctx) {
            check_refused(w, err, name);
            break;
        }
        check_reports(err, {"sc2335_read_register"});
        check_traffic(w, pipe);
        const SnsI2cEntry *e = g_lib.ctxs[pipe]->astRegsList[0].astI2cEntry;
        CHECK(e[5].u32Data == ((again >> 8) & 0xFF) && e[6].u32Data == (again & 0xFF) &&
                  e[3].u32Data == ((dgain >> 8) & 0xFF) && e[4].u32Data == (dgain & 0xFF),
              "gain entries for 0x%x/0x%x", again, dgain);
        CHECK(e[9].u32Data == 0 && e[16].u32Data == 0x30, "0x3812 entries 0x%x 0x%x", e[9].u32Data,
              e[16].u32Data);
        CHECK(e[10].u32Data == 0x07 || e[10].u32Data == 0x0E || e[10].u32Data == 0x0F, "0x363c 0x%x",
              e[10].u32Data);
        for (int p = 0; p < SNS_PIPE_NUM; ++p) {
            CHECK(p == pipe || ctx_unchanged(w, p), "gain update changed the context of pipe %d", p);
        }
        break;
    }
    case OpAgainCalc:
    case OpDgainCalc: {
        Record lin = record(in, 4);
        Record code = record(in, 4);
        uint32_t wanted = in.u8() < 0x80 ? in.u16() : in.u32();
        if (!lin.null()) {
            std::memcpy(lin.bytes(), &wanted, 4);
        }
        lin.keep();
        code.keep();
        auto fn = op == OpAgainCalc ? g_ae.pfnAgainCalcTable : g_ae.pfnDgainCalcTable;
        captured([&] { fn(pipe, lin.get<uint32_t>(), code.get<uint32_t>()); });
        done();
        lin.check_bounds("gain");
        code.check_bounds("gain code");
        if (lin.null() || code.null()) {
            check_refused(w, err, name, &lin);
            code.check_unchanged("gain code on a null-pointer path");
            break;
        }
        check_reports(err, {});
        check_nothing_changed(w, "a gain snap");
        uint32_t snapped = *lin.get<uint32_t>();
        CHECK(snapped >= 1024 && snapped <= 16256 && snapped <= std::max<uint32_t>(wanted, 1024),
              "gain %u snapped to %u", wanted, snapped);
        // Snapping a step keeps it and its code.
        uint32_t again = snapped, code2 = 0;
        fn(pipe, &again, &code2);
        CHECK(again == snapped && code2 == *code.get<uint32_t>(), "step %u snaps to %u code 0x%x, was 0x%x",
              snapped, again, code2, *code.get<uint32_t>());
        CHECK(code2 <= 0xFFFF, "gain code 0x%x", code2);
        break;
    }
    case OpAeNop:
    case OpFswdrAttrSet: {
        Record rec = record(in, 64);
        rec.keep();
        captured([&] {
            if (op == OpAeNop) {
                g_ae.pfnAeNop(pipe, rec.get<void>());
            } else {
                g_ae.pfnFswdrAttrSet(pipe, rec.get<void>());
            }
        });
        done();
        rec.check_bounds(name);
        rec.check_unchanged(name);
        check_nothing_changed(w, "an operation with no effect");
        size_t n = check_reports(err, {name});
        CHECK(n == (op == OpFswdrAttrSet && rec.null() ? 1u : 0u), "%zu reports", n);
        break;
    }
    case OpFault: {
        // Bits 0-1: open, bind, write or read; bit 3 instead: close. Bit 2:
        // only the n-th call fails, else the next n (or all).
        static const vsensor::Fault kFaults[4] = {vsensor::Fault::Open, vsensor::Fault::Ioctl,
                                                  vsensor::Fault::Write, vsensor::Fault::Read};
        uint8_t b = in.u8();
        int8_t times = static_cast<int8_t>(in.u8());
        vsensor::Fault f = (b & 8) != 0 ? vsensor::Fault::Close : kFaults[b & 3];
        if ((b & 4) != 0) {
            vsensor::fail_nth(f, times & 0x1F);
        } else {
            vsensor::fail(f, times < 0 ? -1 : times & 0x0F);
        }
        break;
    }
    case OpRegValue: {
        static const uint16_t kRegs[4] = {0x3040, 0x3974, 0x3975, 0x3040};
        uint8_t b = in.u8();
        uint16_t addr = (b & 4) != 0 ? in.u16() : kRegs[b & 3];
        vsensor::set_reg(addr, in.u8());
        break;
    }
    case OpRegScript: {
        static const uint16_t kRegs[4] = {0x3040, 0x3974, 0x3975, 0x3974};
        uint8_t b = in.u8();
        std::vector<int> values;
        for (int i = 0; i < (b >> 2 & 7); ++i) {
            uint8_t v = in.u8();
            values.push_back(v == 0xEE ? -1 : v);
        }
        vsensor::script(kRegs[b & 3], values);
        break;
    }
    case OpPlatformStatus: {
        uint8_t b = in.u8();
        uint8_t s = in.u8();
        int32_t status = s < 0xC0 ? 0 : s < 0xE0 ? -1 : static_cast<int32_t>(0xA01C8000u | s);
        platform::set_status(static_cast<platform::Fn>(b % 7), status);
        g_status[b % 7] = status;
        break;
    }
    case OpExpLevel: {
        uint8_t b = in.u8();
        platform::set_exp_fill((b & 1) != 0);
        platform::set_exp_level((b & 2) != 0 ? in.u32() : in.u16());
        break;
    }
    case OpCount: break;
    }

    // Whatever the call, output is well-formed and the state consistent.
    if (op < OpFault) {
        check_stdout(out);
        check_reports(err, {"sensor_register_callback", "sensor_unregister_callback", "sensor_ctx_init",
                            "sensor_set_init", "sensor_global_init", "sc2335_i2c_init",
                            "sc2335_write_register", "sc2335_read_register", name});
        check_traffic(w, pipe);
        check_platform_calls(w, op, pipe);
        for (int p = 0; p < SNS_PIPE_NUM; ++p) {
            CHECK(p == pipe || (ctx_unchanged(w, p) && g_lib.busInfo[p].u8I2cBus == w.bus[p].u8I2cBus),
                  "a call for pipe %d changed pipe %d", pipe, p);
        }
    }
    check_state();
}

// Gives back what the library holds at the end of an input: each pipe's
// device through the library's own close, then the contexts.
void end_input()
{
    g_current = "end of input";
    World w;
    remember(w);
    captured([] {
        for (int p = 0; p < SNS_PIPE_NUM; ++p) {
            (void)g_lib.i2c_exit(p);
        }
    });
    CHECK(vsensor::open_descriptors() == 0, "%d descriptors still open after closing every pipe",
          vsensor::open_descriptors());
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        std::free(g_lib.ctxs[p]);
        g_lib.ctxs[p] = nullptr;
    }
    vsensor::reset();
    platform::reset();
    std::fill(std::begin(g_status), std::end(g_status), 0);
}

// The tables the platform receives, from one registration, and a check that
// putting the saved state back really gives a fresh library: the first gain
// updates of a fresh library leave the compensation registers unread.
void capture_tables_and_check_restore()
{
    g_current = "start-up";
    auto reads_of_3974 = [] {
        int n = 0;
        for (uint16_t a : vsensor::reads()) {
            n += a == 0x3974;
        }
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        restore_library();
        vsensor::reset();
        platform::reset();
        CHECK(g_lib.obj->pfnRegisterCallback(0, &g_aeLib, &g_awbLib) == 0, "registration failed");
        g_isp = platform::isp(0);
        g_ae = platform::ae(0);
        g_awb = platform::awb(0);
        CHECK(g_isp.pfnSnsInit == g_lib.init && g_isp.pfnSnsExit == g_lib.exit &&
                  g_awb.pfnReserved == nullptr && g_ae.pfnGainsUpdate != nullptr,
              "the registered tables");
        captured([] {
            g_isp.pfnSnsGlobalInit(0);
            g_lib.i2c_init(0);
            for (int i = 0; i < 4; ++i) {
                g_ae.pfnGainsUpdate(0, 0x0340, 0x0080);
            }
        });
        CHECK(reads_of_3974() == 2, "round %d: %d reads of 0x3974 in four gain updates", round,
              reads_of_3974());
        end_input();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    int fd = dup(STDERR_FILENO);
    g_report = fd >= 0 ? fdopen(fd, "w") : stderr;
    setvbuf(g_report, nullptr, _IOLBF, 0);
    g_trace = std::getenv("SC2335_FUZZ_TRACE") != nullptr;
    g_out.open();
    g_err.open();
    std::string error;
    if (!g_lib.load(SC2335_FUZZ_LIB_PATH, error)) {
        std::fprintf(g_report, "sc2335 fuzz: %s\n", error.c_str());
        std::exit(2);
    }
    snapshot_library();
    capture_tables_and_check_restore();
    std::atexit(print_summary);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ++g_inputs;
    restore_library();
    Input in(data, size);
    World w;
    for (size_t n = 0; n < kMaxCallsPerInput && !in.empty(); ++n) {
        run_call(in, w);
    }
    end_input();
    return 0;
}
