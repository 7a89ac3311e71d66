// SPDX-License-Identifier: MIT
// The chart capture's frames per second: a 1080p raw frame rendered (with and without noise, with lens
// shading, through the spectral model under a fluorescent light with colour shading) and written as DNG.
#include <benchmark/benchmark.h>

#include "capture/dng.h"
#include "capture/render.h"
#include "vsensor/facts.h"

namespace {

// Measures how fast chart frames are rendered and how fast one is written as DNG. This function
// hands out a single static renderer, set up again on each call, so a benchmark must be done with
// it before another asks for different settings. The spectral benchmark keeps a renderer of its
// own, because it is set up from a light and a camera instead of the chart reference. Setup stays
// outside the timed loops, and each benchmark reports its frames per second.
sim::ChartRenderer &renderer(bool noise, double shading)
{
    static colour::ChartReference ref;
    // Runs on the first call only; later calls reuse the loaded reference and the remembered
    // result.
    static bool loaded = [] {
        std::string error;
        return colour::load_reference(colour::kDefaultReference, ref, error);
    }();
    static sim::ChartRenderer r;
    sim::ChartScene s;
    s.noise = noise;
    s.shading = shading;
    s.place = {900, 560, 1000, 12};
    std::string error;
    if (!loaded || !r.init(s, ref, error)) {
        std::abort();
    }
    return r;
}

// Frames rendered one after another, and their rate.
void time_frames(benchmark::State &state, sim::ChartRenderer &r)
{
    sim::FrameExposure e{1584, 1024, 1024};
    uint32_t n = 0;
    for (auto _ : state) {
        // The frame number starts at 0 in each run and goes up by one per iteration.
        r.render(n++, e, false);
        benchmark::DoNotOptimize(r.raw().data());
    }
    // A rate counter is divided by the measured time: 200 iterations in 4 seconds show as 50.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void render(benchmark::State &state, bool noise, double shading)
{
    time_frames(state, renderer(noise, shading));
}

void BM_RenderNoisy(benchmark::State &state) { render(state, true, 0.0); }
void BM_RenderNoiseFree(benchmark::State &state) { render(state, false, 0.0); }
void BM_RenderNoisyShaded(benchmark::State &state) { render(state, true, 0.3); }

// The spectral model under F1 with colour shading about an off-centre axis.
void BM_RenderSpectralColourShaded(benchmark::State &state)
{
    static sim::ChartRenderer r;
    colour::Light light;
    sim::ChartScene s;
    s.shading = 0.6;
    s.channelShading = {1.2, 1.0, 0.8};
    s.axisX = 1010;
    s.axisY = 500;
    s.place = {900, 560, 1000, 12};
    std::string error;
    // The light must be parsed before init takes it, and the short circuit keeps init from running
    // on a light that failed to parse.
    if (!colour::light_from_arg("F1", light, error) || !r.init(s, colour::Camera::spectral(), light, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    time_frames(state, r);
}

void BM_WriteDng(benchmark::State &state)
{
    sim::ChartRenderer &r = renderer(true, 0.0);
    // Rendered once before the loop, so that only the DNG writing is timed.
    r.render(0, {1584, 1024, 1024}, false);
    sim::DngInfo d;
    d.width = vsensor::raw::kWidth;
    d.height = vsensor::raw::kHeight;
    d.black = vsensor::raw::kBlackLevel;
    d.white = vsensor::raw::kWhiteLevel;
    // CFA colour codes row by row, 0 red, 1 green and 2 blue: RGGB.
    d.cfa = {0, 1, 1, 2};
    d.xyzToCamera = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    d.asShotNeutral = {0.5, 1, 0.6};
    std::vector<uint8_t> bytes;
    std::string error;
    for (auto _ : state) {
        if (!sim::write_dng(d, r.raw(), bytes, error)) {
            state.SkipWithError(error.c_str());
            // The loop has to be left after an error is reported.
            break;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_RenderNoisy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderNoiseFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderNoisyShaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSpectralColourShaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDng)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
