// The AE callbacks on the per-frame road, in ns per frame, and the gain snap
// against a linear scan of the gain table, side by side.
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
std::vector<FrameInput> frame_inputs()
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

constexpr int64_t kFramesPerReopen = 1 << 14;

void BM_FrameRoad(benchmark::State &state)
{
    Plugin p;
    const AeSnsCallbacks &ae = p.ae();
    const IspSnsCallbacks &isp = p.isp();
    const std::vector<FrameInput> in = frame_inputs();
    // Past the first updates of the process, which leave the compensation
    // alone, with the compensation settled and handed over in full, so that
    // the changes-only hand-overs of the loop print nothing.
    for (int i = 0; i < 4; ++i) {
        ae.pfnGainsUpdate(0, 0x0740, 0x0080);
    }
    SnsRegsInfo regs{};
    regs.bIncremental = 0;
    isp.pfnGetSnsRegsInfo(0, &regs);

    size_t i = 0;
    int64_t frames = 0;
    long allocs = 0;
    for (auto _ : state) {
        const FrameInput &f = in[i];
        i = (i + 1) % in.size();
        g_lLibAllocs = 0;
        g_bCounting = true;
        ae.pfnInttimeUpdate(0, f.u32IntTime);
        uint32_t again = f.u32Again, dgain = f.u32Dgain, againCode = 0, dgainCode = 0;
        ae.pfnAgainCalcTable(0, &again, &againCode);
        ae.pfnDgainCalcTable(0, &dgain, &dgainCode);
        ae.pfnGainsUpdate(0, againCode, dgainCode);
        regs.bIncremental = 1;
        isp.pfnGetSnsRegsInfo(0, &regs);
        g_bCounting = false;
        allocs += g_lLibAllocs;
        benchmark::DoNotOptimize(regs);
        if (++frames % kFramesPerReopen == 0) {
            state.PauseTiming();
            p.reopen();
            state.ResumeTiming();
        }
    }
    state.counters["lib_mallocs"] = static_cast<double>(allocs);
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_FrameRoad);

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
    if (g >= 16256) {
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
        g = 1024 + rng() % 15232; // over the whole range of steps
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

} // namespace

BENCHMARK_MAIN();
