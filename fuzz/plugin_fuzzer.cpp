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
// at its end, through the library's own close and with free(). This file
// holds the entry points and the fresh state; the services the operations
// call back into are harness.cpp's.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/platform_fake.h"
#include "plugin_ops.h"
#include "vsensor/vsensor.h"
#include "world.h"

namespace fuzz {

namespace {

// ---- The run ---------------------------------------------------------------

constexpr size_t kMaxCallsPerInput = 512;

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
        setup_failed("cannot find the loaded plug-in");
    }
    FindCtx fc{di.dli_fname, &g_regions};
    dl_iterate_phdr(collect_segments, &fc);
    if (g_regions.empty()) {
        setup_failed("no writable segment in %s", di.dli_fname);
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

} // namespace

namespace {

// Gives back what the library holds at the end of an input: each pipe's
// device through the library's own close, then the contexts.
void end_input()
{
    begin_step("end of input");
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
    begin_step("start-up");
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
    open_harness();
    std::string error;
    if (!g_lib.load(SC2335_FUZZ_LIB_PATH, error)) {
        setup_failed("%s", error.c_str());
    }
    snapshot_library();
    capture_tables_and_check_restore();
    summary_at_exit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    begin_input();
    restore_library();
    Input in(data, size);
    World w;
    for (size_t n = 0; n < kMaxCallsPerInput && !in.empty(); ++n) {
        run_call(in, w);
    }
    end_input();
    return 0;
}
