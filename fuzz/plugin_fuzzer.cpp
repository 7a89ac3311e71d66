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

#include "harness.h"
#include "platform/platform_fake.h"
#include "plugin_ops.h"
#include "vsensor/vsensor.h"
#include "world.h"

namespace fuzz {

// Never unloaded (see above), so never destroyed.
support::Plugin &g_lib = *new support::Plugin;
IspSnsCallbacks g_isp{};
AeSnsCallbacks g_ae{};
AwbSnsCallbacks g_awb{};
LibDesc g_aeLib{1, "ae"};
LibDesc g_awbLib{2, "awb"};
int32_t g_status[kPlatformFns] = {};

namespace {

// ---- The run ---------------------------------------------------------------

constexpr size_t kMaxCallsPerInput = 512;

FILE *g_report = nullptr; // the real standard error, for findings and the summary
uint64_t g_calls = 0;
uint64_t g_inputs = 0;
std::string g_current; // the call being checked, for the message
bool g_trace = false;  // SC2335_FUZZ_TRACE set: every call is printed

void print_summary()
{
    std::fprintf(g_report, "sc2335 fuzz: %" PRIu64 " calls in %" PRIu64 " inputs\n", g_calls, g_inputs);
}

// ---- The library and its fresh state ----------------------------------------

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

FILE *g_savedOut = nullptr;
FILE *g_savedErr = nullptr;

} // namespace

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

namespace {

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
                g_ae.pfnGainsUpdate(0, vsensor::kAgainCodeMin, vsensor::kDgainCodeMin);
            }
        });
        CHECK(reads_of_3974() == 2, "round %d: %d reads of 0x3974 in four gain updates", round,
              reads_of_3974());
        end_input();
    }
}

} // namespace
} // namespace fuzz

using namespace fuzz;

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
