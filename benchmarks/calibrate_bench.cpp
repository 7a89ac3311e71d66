// SPDX-License-Identifier: MIT
// The calibration's time: four 1080p raw captures of the chart read, the chart found and sampled in each,
// and each fitted (least squares, the CIEDE2000 search, the quantisation), on one core; and the same with
// four flat fields, each made into a shading mesh that corrects its capture before the search.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bayer.h"
#include "chart.h"
#include "colour/sensor_model.h"
#include "fit.h"
#include "flat.h"
#include "gates.h"
#include "render.h"

namespace {

// Times the path from raw dumps on disk to fitted results for four chart captures, with and
// without flat-field correction. A fixture shared by both benchmarks renders a capture and a flat
// for each of these temperatures, writes them to /tmp and deletes them when it is destroyed. A
// timed iteration first builds the meshes if flats are wanted, then reads, corrects, searches,
// samples and fits one capture after another. Captures and flats are paired by index, so both
// lists must keep the same order.
const double kTemps[] = {2570, 3213, 5232, 7783};

struct Fixture {
    std::vector<std::string> paths;
    std::vector<std::string> flats;
    std::vector<cal::PatchRef> refs;
    Fixture()
    {
        colour::ChartReference ref;
        std::string error;
        if (!colour::load_reference(colour::kDefaultReference, ref, error)) {
            std::abort();
        }
        for (int i = 0; i < colour::kPatchCount; ++i) {
            refs.push_back({colour::patch_reference_lab(ref, i),
                            colour::xyz_to_srgb() * colour::patch_reference_xyz(ref, i),
                            colour::is_neutral(i)});
        }
        colour::Placement p{900, 560, 1000, 12};
        unsigned seed = 1;
        // Each pass uses two seeds, odd for the capture and even for its flat: 2570 gets 1 and 2,
        // 3213 gets 3 and 4.
        for (double t : kTemps) {
            std::string path = "/tmp/calibrate_bench_" + std::to_string(static_cast<int>(t)) + ".raw";
            // The temporary stream closes at the end of the statement, so the file is flushed
            // before a benchmark reads it.
            std::ofstream(path, std::ios::binary)
                << caltest::dump16(caltest::render(1920, 1080, p, t, 2600, true, seed++));
            paths.push_back(path);
            // The chart off the frame: the lit surround alone.
            std::string flat = "/tmp/calibrate_bench_flat_" + std::to_string(static_cast<int>(t)) + ".raw";
            std::ofstream(flat, std::ios::binary) << caltest::dump16(
                caltest::render(1920, 1080, {-5000, -5000, 1000, 0}, t, 2600, true, seed++));
            flats.push_back(flat);
        }
    }
    ~Fixture()
    {
        for (const std::string &p : paths) {
            std::remove(p.c_str());
        }
        for (const std::string &p : flats) {
            std::remove(p.c_str());
        }
    }
};

void calibrate_four(benchmark::State &state, bool withFlats)
{
    // Static, so the rendering happens once and outside the timed loop, however often the library
    // reruns this function to settle its iteration count.
    static Fixture fx;
    cal::DumpLayout l;
    l.width = 1920;
    l.height = 1080;
    const std::array<double, 4> black{260, 260, 260, 260};
    for (auto _ : state) {
        // Without flats this is empty and the mesh loop below does nothing.
        std::vector<cal::ShadingMesh> meshes(withFlats ? fx.flats.size() : 0);
        for (size_t i = 0; i < meshes.size(); ++i) {
            cal::BayerFrame f;
            std::string error;
            if (!cal::read_dump(fx.flats[i], l, f, error) || !cal::shading_mesh(f, black, meshes[i], error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        for (size_t i = 0; i < fx.paths.size(); ++i) {
            const std::string &path = fx.paths[i];
            cal::BayerFrame f;
            std::string error;
            if (withFlats) {
                if (!cal::read_dump(path, l, f, error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                // The mesh is applied to the frame itself, so the dump must be read and corrected
                // before the chart search.
                cal::apply_mesh(meshes[i], black, f);
            }
            cal::Grid g;
            cal::NotFound why;
            cal::Picture look;
            cal::FitResult r;
            // The chain stops at the first step that fails. With flats the frame is already read
            // and corrected, and reading it again here would undo the correction.
            if ((!withFlats && !cal::read_dump(path, l, f, error)) ||
                !cal::find_chart(f, black, g, why, look) ||
                !cal::fit(cal::sample_patches(f, black,
                                              cal::orient(f, black, cal::readings(g), fx.refs, {}).chosen.h),
                          fx.refs, r, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(r.quantised);
        }
    }
}

void BM_CalibrateFour1080pCaptures(benchmark::State &state) { calibrate_four(state, false); }
void BM_CalibrateFourCapturesFourFlats(benchmark::State &state) { calibrate_four(state, true); }

} // namespace

BENCHMARK(BM_CalibrateFour1080pCaptures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrateFourCapturesFourFlats)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
