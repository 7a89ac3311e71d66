// SPDX-License-Identifier: MIT
// The frame road of the AE callbacks in ns per frame, and the gain snap
// against a linear scan of the gain table, side by side.
//
// Two frame roads: changing integration time and gains, and the same ones
// held on every frame (whose hand-overs must flag nothing). With
// --frames=N the program runs N frames of one road and no benchmark, for
// count_instructions.sh to count the plug-in's instructions per frame.
//
// The plug-in is loaded as the tests load it, with the platform stand-in and
// the virtual sensor answering the register reads. The program's own malloc
// counts the calls that come from the plug-in's code while a frame loop runs
// (the stand-ins' own bookkeeping is not counted); the figure is reported as
// the counter lib_mallocs.
#include <benchmark/benchmark.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "loader/plugin.h"
#include "platform/platform_fake.h"
#include "vsensor/vsensor.h"

// ---- Allocation counting ------------------------------------------------------
//
// The counting functions stand in front of the C library's allocator. Under
// AddressSanitizer, which brings its own, they are left out and no
// allocation is counted.

#if defined(__SANITIZE_ADDRESS__)
#define SC2335_COUNT_ALLOCS 0
#else
#define SC2335_COUNT_ALLOCS 1
#endif

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

namespace {

bool g_bCounting = false;
uintptr_t g_uLibLo = 0, g_uLibHi = 0; // the plug-in's loaded segments
long g_lLibAllocs = 0;

inline void count_caller(void *ret)
{
    auto a = reinterpret_cast<uintptr_t>(ret);
    if (g_bCounting && a >= g_uLibLo && a < g_uLibHi) {
        ++g_lLibAllocs;
    }
}

} // namespace

#if SC2335_COUNT_ALLOCS
extern "C" void *malloc(size_t n)
{
    count_caller(__builtin_return_address(0));
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size)
{
    count_caller(__builtin_return_address(0));
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    count_caller(__builtin_return_address(0));
    return __libc_realloc(p, n);
}
#endif

namespace {

// Finds the address range of the loaded plug-in.
int find_plugin(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libsc2335") == nullptr) {
        return 0;
    }
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            lo = start < lo ? start : lo;
            hi = start + ph.p_memsz > hi ? start + ph.p_memsz : hi;
        }
    }
    g_uLibLo = lo;
    g_uLibHi = hi;
    return 1;
}

// ---- The plug-in with one pipe running --------------------------------------

LibDesc g_stAeLib{1, "ae"};
LibDesc g_stAwbLib{2, "awb"};

// The values the sensor and the platform report on every frame.
void set_inputs()
{
    vsensor::set_reg(0x3040, 0x40);
    vsensor::set_reg(0x3974, 0x10); // v = 0x1000: with the level below, the
    vsensor::set_reg(0x3975, 0x00); // compensation settles at one setting
    platform::set_exp_level(1000);
}

class Plugin {
  public:
    Plugin()
    {
        std::string error;
        if (!lib_.load(SC2335_LIB_PATH, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        platform::reset();
        vsensor::reset();
        dl_iterate_phdr(find_plugin, nullptr);
        if (g_uLibHi == 0) {
            std::fprintf(stderr, "plug-in not found among the loaded objects\n");
            std::abort();
        }
        // The registration allocates the context: the counter must see it.
        g_lLibAllocs = 0;
        g_bCounting = true;
        int32_t ret = lib_.obj->pfnRegisterCallback(0, &g_stAeLib, &g_stAwbLib);
        g_bCounting = false;
        if (ret != 0 || (SC2335_COUNT_ALLOCS && g_lLibAllocs != 1)) {
            std::fprintf(stderr, "registration %d, allocations counted %ld (expected 1)\n", ret,
                         g_lLibAllocs);
            std::abort();
        }
        isp_ = platform::isp(0);
        ae_ = platform::ae(0);
        isp_.pfnSnsGlobalInit(0);
        reopen();
    }

    // Forgets what the stand-ins logged so far (they keep every call) and
    // opens the device again.
    void reopen()
    {
        lib_.i2c_exit(0);
        platform::reset();
        vsensor::reset();
        set_inputs();
        lib_.i2c_init(0);
    }

    const AeSnsCallbacks &ae() const { return ae_; }
    const IspSnsCallbacks &isp() const { return isp_; }
    support::Plugin &lib() { return lib_; }

  private:
    support::Plugin lib_;
    IspSnsCallbacks isp_{};
    AeSnsCallbacks ae_{};
};

// Frame inputs: integration times and gains the AE library might choose.
// The analogue gains stay at 2 and above, so that 0x363c keeps its data and
// the hand-over prints nothing after the first frames.
struct FrameInput {
    uint32_t u32IntTime, u32Again, u32Dgain;
};
std::vector<FrameInput> changing_inputs()
{
    std::mt19937 gen(2335);
    auto rng = [&] { return static_cast<uint32_t>(gen()); };
    std::vector<FrameInput> v(1024);
    for (FrameInput &f : v) {
        f.u32IntTime = 3 + rng() % 2237;
        f.u32Again = 2048 + rng() % 14500;
        f.u32Dgain = 1024 + rng() % 4000;
    }
    return v;
}
// The same integration time and gains on every frame.
std::vector<FrameInput> constant_inputs() { return {{1500, 4096, 1024}}; }

constexpr int64_t kFramesPerReopen = 1 << 14;

// The frame road of one pipe, as the AE library and the ISP library drive
// it: integration time, both gain snaps, the gain update, then a
// changes-only hand-over (bIncremental set before each call, as the
// platform sets it). Counts the entries handed over flagged.
class FrameRoad {
  public:
    explicit FrameRoad(std::vector<FrameInput> in) : in_(std::move(in)), i_(in_.size() - 1)
    {
        // Past the first updates of the process, which leave the
        // compensation alone, and one frame of the last input, handed over
        // in full: the compensation is settled and the loop starts where a
        // cycle through the inputs would.
        for (int n = 0; n < 4; ++n) {
            p_.ae().pfnGainsUpdate(0, 0x0740, 0x0080);
        }
        frame(0);
        i_ = 0;
        frames_ = 0;
        flagged_ = 0;
    }

    // One frame; `bIncremental` as the platform sets it for this call.
    __attribute__((noinline)) void frame(SnsBool bIncremental = 1)
    {
        const AeSnsCallbacks &ae = p_.ae();
        const FrameInput &f = in_[i_];
        i_ = i_ + 1 == in_.size() ? 0 : i_ + 1;
        ae.pfnInttimeUpdate(0, f.u32IntTime);
        uint32_t again = f.u32Again, dgain = f.u32Dgain, againCode = 0, dgainCode = 0;
        ae.pfnAgainCalcTable(0, &again, &againCode);
        ae.pfnDgainCalcTable(0, &dgain, &dgainCode);
        ae.pfnGainsUpdate(0, againCode, dgainCode);
        regs_.bIncremental = bIncremental;
        p_.isp().pfnGetSnsRegsInfo(0, &regs_);
        for (const SnsI2cEntry &e : regs_.astI2cEntry) {
            flagged_ += e.bUpdate != 0;
        }
        if (++frames_ % kFramesPerReopen == 0) {
            reopen_due_ = true;
        }
    }

    // True once per kFramesPerReopen frames: the stand-ins' logs want
    // clearing (reopen), outside the measured part.
    bool reopen_due()
    {
        bool due = reopen_due_;
        reopen_due_ = false;
        return due;
    }

    Plugin &plugin() { return p_; }
    int64_t frames() const { return frames_; }
    long flagged() const { return flagged_; }

  private:
    Plugin p_;
    std::vector<FrameInput> in_;
    size_t i_;
    SnsRegsInfo regs_{};
    int64_t frames_ = 0;
    long flagged_ = 0;
    bool reopen_due_ = false;
};

void run_frame_road(benchmark::State &state, std::vector<FrameInput> in, bool bNothingFlagged)
{
    FrameRoad road(std::move(in));
    long allocs = 0;
    for (auto _ : state) {
        g_lLibAllocs = 0;
        g_bCounting = true;
        road.frame();
        g_bCounting = false;
        allocs += g_lLibAllocs;
        if (road.reopen_due()) {
            state.PauseTiming();
            road.plugin().reopen();
            state.ResumeTiming();
        }
    }
    state.counters["lib_mallocs"] = static_cast<double>(allocs);
    state.counters["frames"] = static_cast<double>(road.frames());
    state.counters["flagged_per_frame"] =
        static_cast<double>(road.flagged()) / static_cast<double>(road.frames() > 0 ? road.frames() : 1);
    if (bNothingFlagged && road.flagged() != 0) {
        state.SkipWithError("constant exposure handed over flagged entries");
    }
}

void BM_FrameRoad(benchmark::State &state) { run_frame_road(state, changing_inputs(), false); }
BENCHMARK(BM_FrameRoad);

// Integration time and gains held: every hand-over flags nothing.
void BM_FrameRoadConstant(benchmark::State &state) { run_frame_road(state, constant_inputs(), true); }
BENCHMARK(BM_FrameRoadConstant);

// One register read through the plug-in and the virtual sensor: three of
// them are part of every frame above.
void BM_RegisterRead(benchmark::State &state)
{
    Plugin p;
    int64_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.lib().read_register(0, 0x3974));
        if (++n % kFramesPerReopen == 0) {
            state.PauseTiming();
            p.reopen();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_RegisterRead);

// ---- Gain snap against the scan -------------------------------------------------

// The gain table from its rule, and the scan: saturate at the top step,
// otherwise the first row above the wanted gain from row 1 on, less one.
struct ScanTable {
    uint32_t lin[256], code[256];
    ScanTable()
    {
        for (uint32_t r = 0; r < 256; ++r) {
            uint32_t s = r / 64, k = r % 64;
            lin[r] = (1024 + 16 * k) << s;
            code[r] = ((1u << (s + 2)) - 1) * 256 + 0x40 + k;
        }
    }
};
const ScanTable g_stScan;

__attribute__((noinline)) void again_by_scan(int32_t, uint32_t *pu32GainLin, uint32_t *pu32GainCode)
{
    if (pu32GainLin == nullptr || pu32GainCode == nullptr) {
        return;
    }
    uint32_t g = *pu32GainLin;
    if (g >= vsensor::kGainMax) {
        *pu32GainLin = g_stScan.lin[255];
        *pu32GainCode = g_stScan.code[255];
        return;
    }
    uint32_t r = 1;
    while (r < 256 && g_stScan.lin[r] <= g) {
        ++r;
    }
    *pu32GainLin = g_stScan.lin[r - 1];
    *pu32GainCode = g_stScan.code[r - 1];
}

std::vector<uint32_t> wanted_gains()
{
    std::mt19937 gen(1024);
    auto rng = [&] { return static_cast<uint32_t>(gen()); };
    std::vector<uint32_t> v(4096);
    for (uint32_t &g : v) {
        g = vsensor::kGainMin +
            rng() % (vsensor::kGainMax - vsensor::kGainMin); // over the whole range of steps
    }
    return v;
}

void run_snap(benchmark::State &state, void (*snap)(int32_t, uint32_t *, uint32_t *))
{
    const std::vector<uint32_t> in = wanted_gains();
    size_t i = 0;
    for (auto _ : state) {
        uint32_t g = in[i], code = 0;
        i = (i + 1) % in.size();
        snap(0, &g, &code);
        benchmark::DoNotOptimize(g);
        benchmark::DoNotOptimize(code);
    }
}

void BM_GainSnap(benchmark::State &state)
{
    Plugin p;
    run_snap(state, p.ae().pfnAgainCalcTable);
}
BENCHMARK(BM_GainSnap);

void BM_GainScan(benchmark::State &state) { run_snap(state, again_by_scan); }
BENCHMARK(BM_GainScan);

// ---- Counting mode --------------------------------------------------------------

// --frames=N [--road=changing|constant]: runs N frames of the road outside
// Google Benchmark, for count_instructions.sh to count under callgrind.
// Prints the frames run and the entries handed over flagged. Exit status 2
// for a bad argument, 1 when the constant road flagged an entry.
int count_frames(long n, const std::string &road)
{
    bool bConstant = road == "constant";
    FrameRoad r(bConstant ? constant_inputs() : changing_inputs());
    for (long k = 0; k < n; ++k) {
        r.frame();
        if (r.reopen_due()) {
            r.plugin().reopen();
        }
    }
    std::printf("frames %ld road %s flagged %ld\n", n, road.c_str(), r.flagged());
    return bConstant && r.flagged() != 0 ? 1 : 0;
}

bool parse_count(const char *arg, long &n)
{
    char *end = nullptr;
    n = std::strtol(arg, &end, 10);
    return end != arg && *end == '\0' && n > 0;
}

} // namespace

int main(int argc, char **argv)
{
    long frames = 0;
    std::string road = "changing";
    std::vector<char *> rest{argv[0]};
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        if (a.rfind("--frames=", 0) == 0) {
            if (!parse_count(argv[k] + 9, frames)) {
                std::fprintf(stderr, "exposure_bench: --frames wants a positive count, not '%s'\n",
                             argv[k] + 9);
                return 2;
            }
        } else if (a.rfind("--road=", 0) == 0) {
            road = a.substr(7);
            if (road != "changing" && road != "constant") {
                std::fprintf(stderr, "exposure_bench: --road is changing or constant, not '%s'\n",
                             road.c_str());
                return 2;
            }
        } else {
            rest.push_back(argv[k]);
        }
    }
    if (frames > 0) {
        return count_frames(frames, road);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
