// SPDX-License-Identifier: MIT
// The chart scene hooked into the run, and its captures written aside and put in place.
#include "capture/capture.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/dng.h"
#include "capture/render.h"
#include "outputs.h"
#include "sc2335/sc2335.h"
#include "text_format.h"
#include "vsensor/facts.h"

namespace sim {

bool chart_capture_built() { return true; }

struct ChartCapture::Impl {
    ChartOptions opt;
    uint32_t frames = 0;
    colour::ChartReference ref;
    ChartRenderer renderer;
    std::vector<uint8_t> bytes;
    OutputFile file; // the single-file form, opened before the run
    std::string error;
    uint32_t written = 0;
    std::string first, last; // the folder form's first and last file names

    // The capture folder with one slash after it.
    std::string folder() const
    {
        std::string d = opt.capture;
        while (d.size() > 1 && d.back() == '/') {
            d.pop_back();
        }
        return d == "/" ? d : d + "/";
    }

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

    void frame(Frame &f)
    {
        FrameExposure e{f.state.intTimeLines, f.state.againLin, f.state.dgainLin};
        renderer.render(f.n, e, false);
        f.scene = opt.lux;
        f.brightness = renderer.brightness();
        if (!error.empty() || !captures(f.n)) {
            return;
        }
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
            d.cfa[i] = static_cast<uint8_t>(bayer_channel(i & 1, i >> 1));
        }
        colour::Mat3 m = colour::xyz_to_camera();
        for (int i = 0; i < 9; ++i) {
            d.xyzToCamera[static_cast<size_t>(i)] = m(i / 3, i % 3);
        }
        colour::Vec3 w;
        colour::camera_white(opt.kelvin, w);
        d.asShotNeutral = {w[0] / w[1], 1.0, w[2] / w[1]};
        d.exposureSeconds = e.seconds();
        d.iso = static_cast<uint32_t>(e.gain() * 100.0 + 0.5);
        d.software = std::string("sc2335-sim ") + SC2335_VERSION_STRING;
        d.description = support::format(
            "sc2335-sim chart %s: %u K, %u lux, chart at %g,%g width %g turned %g deg%s%s; frame %u; "
            "integration %u lines (%.3f ms), analogue gain %.4fx, digital gain %.4fx",
            opt.dark ? "dark frame" : "capture", opt.kelvin, opt.lux, opt.place[0], opt.place[1],
            opt.place[2], opt.place[3], opt.noiseFree ? ", noise-free" : "",
            opt.shading > 0 ? support::format(", lens shading %g", opt.shading).c_str() : "", f.n, e.lines,
            e.seconds() * 1000.0, e.againLin / 1024.0, e.dgainLin / 1024.0);
        if (!write_dng(d, renderer.raw(), bytes, error)) {
            return false;
        }
        if (!opt.captureFolder) {
            file.stream().write(reinterpret_cast<const char *>(bytes.data()),
                                static_cast<std::streamsize>(bytes.size()));
            ++written;
            return true;
        }
        std::string name = capture_name(opt.kelvin, opt.lux, opt.dark, opt.every != 0, f.n);
        OutputFile out;
        if (!out.open(folder() + name, error)) {
            return false;
        }
        out.stream().write(reinterpret_cast<const char *>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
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

bool ChartCapture::start(const ChartOptions &chart, Options &run, std::string &error)
{
    if (run.scene.kind != SceneKind::Chart) {
        return true;
    }
    impl_ = std::make_unique<Impl>();
    Impl &m = *impl_;
    m.opt = chart;
    m.frames = run.frames;
    std::string refPath = chart.reference.empty() ? colour::kDefaultReference : chart.reference;
    if (!colour::load_reference(refPath, m.ref, error)) {
        return false;
    }
    ChartScene scene;
    scene.kelvin = chart.kelvin;
    scene.lux = chart.lux;
    scene.place = {chart.place[0], chart.place[1], chart.place[2], chart.place[3]};
    scene.shading = chart.shading;
    scene.noise = !chart.noiseFree;
    scene.seed = chart.seed;
    if (!m.renderer.init(scene, m.ref, error)) {
        return false;
    }
    if (!chart.capture.empty()) {
        if (chart.captureFolder) {
            if (::access(chart.capture.c_str(), W_OK | X_OK) != 0) {
                error = "cannot write " + chart.capture + ": " + std::strerror(errno);
                return false;
            }
        } else if (!m.file.open(chart.capture, error)) {
            return false;
        }
    }
    Impl *p = impl_.get();
    run.measure = [p](Frame &f) { p->frame(f); };
    return true;
}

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
    if (!impl_->opt.capture.empty() && !impl_->opt.captureFolder) {
        return impl_->file.finish(error);
    }
    return true;
}

support::OutputFile *ChartCapture::unplaced()
{
    if (impl_ != nullptr && !impl_->opt.capture.empty() && !impl_->opt.captureFolder) {
        return &impl_->file;
    }
    return nullptr;
}

void ChartCapture::report(FILE *out) const
{
    if (impl_ == nullptr || impl_->written == 0) {
        return;
    }
    const Impl &m = *impl_;
    const char *what = m.opt.dark ? "dark frame" : "capture";
    if (!m.opt.captureFolder) {
        std::fprintf(out, "[sim] %s written to %s\n", what, m.file.where().c_str());
    } else if (m.written == 1) {
        std::fprintf(out, "[sim] %s written to %s%s\n", what, m.folder().c_str(), m.first.c_str());
    } else {
        std::fprintf(out, "[sim] %u %ss written to %s: %s to %s\n", m.written, what, m.folder().c_str(),
                     m.first.c_str(), m.last.c_str());
    }
}

void ChartCapture::drop()
{
    if (impl_ != nullptr) {
        impl_->file.drop();
    }
}

} // namespace sim
