// SPDX-License-Identifier: MIT
// The chart scene hooked into the run, and its captures written aside and put in place.
#include "capture/capture.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "capture/dng.h"
#include "capture/render.h"
#include "outputs.h"
#include "sc2335/sc2335.h"
#include "text_format.h"
#include "vsensor/facts.h"

namespace sim {

// Renders the chart scene for a run and writes chosen frames as DNG captures. start sets up light,
// camera and renderer, opens the single-file outputs before the run and hooks itself in as
// run.measure; from then on each measured frame is rendered and, when due, captured. finish then
// puts the single-file outputs in place or drops them, and report prints what was written. All of
// them share one Impl, which exists only for a chart scene, so without it the other methods do
// nothing and finish succeeds.
bool chart_capture_built() { return true; }

struct ChartCapture::Impl {
    ChartOptions opt;
    uint32_t frames = 0;
    colour::ChartReference ref;
    colour::Camera camera;
    colour::Light light;
    ChartRenderer renderer;
    std::vector<uint8_t> bytes;
    OutputFile file;  // the single-file form, opened before the run
    OutputFile chart; // --write-chart
    // The first capture failure. Once set, no further frame is captured, though rendering goes on,
    // and finish returns it.
    std::string error;
    uint32_t written = 0;
    std::string first, last; // the folder form's first and last file names

    // The capture folder with one slash after it.
    std::string folder() const
    {
        // Trailing slashes are cut before one is added, so "out//" gives "out/". The size check
        // keeps a lone "/" from becoming empty, and the return leaves it undoubled.
        std::string d = opt.capture;
        while (d.size() > 1 && d.back() == '/') {
            d.pop_back();
        }
        return d == "/" ? d : d + "/";
    }

    // Frame numbers count from 0, hence n + 1: with every = 25 the frames 24, 49 and so on are
    // captured. The single-file form, or every = 0, takes just the last frame of the run.
    bool captures(uint32_t n) const
    {
        if (opt.capture.empty()) {
            return false;
        }
        if (!opt.captureFolder || opt.every == 0) {
            return n + 1 == frames;
        }
        return (n + 1) % opt.every == 0;
    }

    // The lit scene is rendered for every frame, captured or not, because the run needs its
    // brightness.
    void frame(Frame &f)
    {
        FrameExposure e{f.state.intTimeLines, f.state.againLin, f.state.dgainLin};
        renderer.render(f.n, e, false);
        f.scene = opt.lux;
        f.brightness = renderer.brightness();
        if (!error.empty() || !captures(f.n)) {
            return;
        }
        // The dark render comes after the brightness has been read, so the run still measures the
        // lit chart while write picks up the dark raw data.
        if (opt.dark) {
            renderer.render(f.n, e, true);
        }
        if (!write(f, e)) {
            file.drop();
        }
    }

    bool write(const Frame &f, const FrameExposure &e)
    {
        DngInfo d;
        d.width = vsensor::raw::kWidth;
        d.height = vsensor::raw::kHeight;
        d.black = vsensor::raw::kBlackLevel;
        d.white = vsensor::raw::kWhiteLevel;
        for (uint32_t i = 0; i < 4; ++i) {
            // i walks the 2x2 cell with the first argument changing fastest: (0,0), (1,0), (0,1),
            // (1,1).
            d.cfa[i] = static_cast<uint8_t>(bayer_channel(i & 1, i >> 1));
        }
        colour::Mat3 m = camera.xyz_to_camera_d65();
        for (int i = 0; i < 9; ++i) {
            // The matrix is flattened row by row: i = 5 is row 1, column 2.
            d.xyzToCamera[static_cast<size_t>(i)] = m(i / 3, i % 3);
        }
        colour::Vec3 w = camera.white(light);
        // The white is scaled to green = 1: a camera white of 0.6, 1.2, 0.9 becomes 0.5, 1, 0.75.
        d.asShotNeutral = {w[0] / w[1], 1.0, w[2] / w[1]};
        d.exposureSeconds = e.seconds();
        // Gain 1 counts as ISO 100, and adding 0.5 rounds to the nearest whole number: gain 2.504
        // gives 250.
        d.iso = static_cast<uint32_t>(e.gain() * 100.0 + 0.5);
        d.software = std::string("sc2335-sim ") + SC2335_VERSION_STRING;
        // A name that already ends in " K" states its temperature, so it is not added a second
        // time.
        std::string lightName = light.name.ends_with(" K")
                                    ? light.name
                                    : support::format("%s (%u K)", light.name.c_str(), opt.kelvin);
        std::string shading =
            opt.shading > 0
                ? support::format(", lens shading %g (R %g, B %g of it) about %g,%g", opt.shading,
                                  opt.channelShading[0], opt.channelShading[2], opt.axis[0], opt.axis[1])
                : "";
        std::string scene = opt.flat ? std::string("flat field")
                                     : support::format("chart at %g,%g width %g turned %g deg", opt.place[0],
                                                       opt.place[1], opt.place[2], opt.place[3]);
        d.description = support::format(
            "sc2335-sim chart %s: %s, %u lux, %s, %s sensor model%s%s; frame %u; "
            "integration %u lines (%.3f ms), analogue gain %.4fx, digital gain %.4fx",
            opt.dark ? "dark frame" : "capture", lightName.c_str(), opt.lux, scene.c_str(),
            colour::model_name(camera.model()), opt.noiseFree ? ", noise-free" : "", shading.c_str(), f.n,
            e.lines, e.seconds() * 1000.0, e.againLin / 1024.0, e.dgainLin / 1024.0);
        if (!write_dng(d, renderer.raw(), bytes, error)) {
            return false;
        }
        if (!opt.captureFolder) {
            // The single file is only filled here; finish puts it in place. It receives at most
            // one capture, since captures picks just the last frame for this form.
            file.stream().write(reinterpret_cast<const char *>(bytes.data()),
                                static_cast<std::streamsize>(bytes.size()));
            ++written;
            return true;
        }
        std::string name = capture_file_name(opt, opt.every != 0, f.n);
        OutputFile out;
        if (!out.open(folder() + name, error)) {
            return false;
        }
        out.stream().write(reinterpret_cast<const char *>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
        // In the folder form each capture is committed by itself, so earlier ones stay when a
        // later one fails. Names and count change only after the commit, which keeps report to
        // files really written.
        if (!out.commit(error)) {
            return false;
        }
        (written == 0 ? first : last) = name;
        ++written;
        return true;
    }
};

ChartCapture::ChartCapture() = default;
ChartCapture::~ChartCapture() = default;

// Returns true without an Impl when the scene is not a chart. On failure error is set and
// run.measure is left untouched, as the hook is installed last.
bool ChartCapture::start(const ChartOptions &chart, Options &run, std::string &error)
{
    if (run.scene.kind() != SceneKind::Chart) {
        return true;
    }
    impl_ = std::make_unique<Impl>();
    Impl &m = *impl_;
    m.opt = chart;
    m.frames = run.frames;
    if (!colour::light_from_arg(chart.illuminant, m.light, error)) {
        error = "--illuminant: " + error;
        return false;
    }
    // The resolved temperature replaces the one in the copied options, so the scene and the DNG
    // description use the same value.
    m.opt.kelvin = static_cast<uint32_t>(std::lround(m.light.kelvin));
    if (chart.spectral) {
        m.camera = colour::Camera::spectral();
    } else {
        // The reference is loaded for the matrix camera only; the spectral one ignores
        // chart.reference.
        std::string refPath = chart.reference.empty() ? colour::kDefaultReference : chart.reference;
        if (!colour::load_reference(refPath, m.ref, error)) {
            return false;
        }
        m.camera = colour::Camera::matrix(m.ref);
    }
    ChartScene scene;
    scene.kelvin = m.opt.kelvin;
    scene.lux = chart.lux;
    scene.place = {chart.place[0], chart.place[1], chart.place[2], chart.place[3]};
    scene.shading = chart.shading;
    scene.channelShading = chart.channelShading;
    scene.axisX = chart.axis[0];
    scene.axisY = chart.axis[1];
    scene.flat = chart.flat;
    scene.noise = !chart.noiseFree;
    scene.seed = chart.seed;
    if (!m.renderer.init(scene, m.camera, m.light, error)) {
        return false;
    }
    if (!chart.writeChart.empty()) {
        if (!m.chart.open(chart.writeChart, error)) {
            return false;
        }
        m.chart.stream() << colour::chart_cgats(m.camera.chart(),
                                                std::string("sc2335-sim: the 24-patch chart as the ") +
                                                    colour::model_name(m.camera.model()) +
                                                    " sensor model renders it, CIELAB (D50)");
    }
    if (!chart.capture.empty()) {
        if (chart.captureFolder) {
            // Creating files in a folder takes both write and search permission. Testing this now
            // makes a bad folder fail before the run rather than at the first capture.
            if (::access(chart.capture.c_str(), W_OK | X_OK) != 0) {
                error = "cannot write " + chart.capture + ": " + std::strerror(errno);
                return false;
            }
        } else if (!m.file.open(chart.capture, error)) {
            return false;
        }
    }
    // The hook borrows the Impl, so this object must outlive the run, and start must not be called
    // again while the hook is in use.
    Impl *p = impl_.get();
    run.measure = [p](Frame &f) { p->frame(f); };
    return true;
}

// A stored capture error comes first and drops both single files. The chart reference is finished
// before the capture, so if it fails the capture is dropped too.
bool ChartCapture::finish(std::string &error)
{
    if (impl_ == nullptr) {
        return true;
    }
    if (!impl_->error.empty()) {
        error = impl_->error;
        drop();
        return false;
    }
    if (!impl_->opt.writeChart.empty() && !impl_->chart.finish(error)) {
        drop();
        return false;
    }
    if (!impl_->opt.capture.empty() && !impl_->opt.captureFolder) {
        return impl_->file.finish(error);
    }
    return true;
}

// The pointers are borrowed from the Impl. Folder captures are left out because each was committed
// during the run.
std::vector<support::OutputFile *> ChartCapture::unplaced()
{
    std::vector<support::OutputFile *> files;
    if (impl_ != nullptr && !impl_->opt.writeChart.empty()) {
        files.push_back(&impl_->chart);
    }
    if (impl_ != nullptr && !impl_->opt.capture.empty() && !impl_->opt.captureFolder) {
        files.push_back(&impl_->file);
    }
    return files;
}

// Rounds the temperature as start does, and leaves chart unchanged on failure.
bool resolve_light(ChartOptions &chart, std::string &error)
{
    colour::Light l;
    if (!colour::light_from_arg(chart.illuminant, l, error)) {
        return false;
    }
    chart.kelvin = static_cast<uint32_t>(std::lround(l.kelvin));
    return true;
}

void ChartCapture::report(FILE *out) const
{
    if (impl_ != nullptr && !impl_->opt.writeChart.empty()) {
        std::fprintf(out, "[sim] chart reference written to %s\n", impl_->chart.where().c_str());
    }
    if (impl_ == nullptr || impl_->written == 0) {
        return;
    }
    const Impl &m = *impl_;
    // A dark frame of a flat field is reported as a dark frame.
    const char *what = m.opt.dark ? "dark frame" : m.opt.flat ? "flat field" : "capture";
    if (!m.opt.captureFolder) {
        std::fprintf(out, "[sim] %s written to %s\n", what, m.file.where().c_str());
    } else if (m.written == 1) {
        std::fprintf(out, "[sim] %s written to %s%s\n", what, m.folder().c_str(), m.first.c_str());
    } else {
        std::fprintf(out, "[sim] %u %ss written to %s: %s to %s\n", m.written, what, m.folder().c_str(),
                     m.first.c_str(), m.last.c_str());
    }
}

// Captures already committed to a folder are not removed.
void ChartCapture::drop()
{
    if (impl_ != nullptr) {
        impl_->file.drop();
        impl_->chart.drop();
    }
}

} // namespace sim
