// SPDX-License-Identifier: MIT
// The plot of a run and files written aside.
#include "outputs.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "vsensor/vsensor.h"

namespace sim {

namespace {

// log2(x) for x >= 1, by integer steps alone (16 fraction bits), so the plot
// is the same on every machine.
double log2_exact(uint32_t x)
{
    int whole = 31;
    while ((x >> whole) == 0) {
        --whole;
    }
    // x / 2^whole in [1, 2), 1/2^30 fixed point.
    uint64_t m = whole >= 30 ? uint64_t{x} >> (whole - 30) : uint64_t{x} << (30 - whole);
    uint32_t frac = 0;
    for (int bit = 15; bit >= 0; --bit) {
        m = m * m >> 30;
        if (m >= (uint64_t{2} << 30)) {
            m >>= 1;
            frac |= 1u << bit;
        }
    }
    return whole + frac / 65536.0;
}

} // namespace

PlotSpec plot_spec(const Options &opt, const Result &res)
{
    PlotSpec p;
    p.title = "sc2335-sim: scene " + opt.scene.name() + ", " + std::to_string(res.frames.size()) +
              " frames, target brightness " + std::to_string(opt.target);
    p.x_label = "frame";
    Series scene{"scene", "log2 of units", {}, "#7f7f7f"};
    Series bright{"brightness", "0-255", {}, "#1f77b4"};
    Series target{"target", "0-255", {}, "#bbbbbb"};
    Series inttime{"integration time", "ms", {}, "#2ca02c"};
    Series again{"analogue gain", "x", {}, "#d62728"};
    Series dgain{"digital gain", "x", {}, "#9467bd"};
    Series fps{"frame rate", "fps", {}, "#ff7f0e"};
    for (const Frame &f : res.frames) {
        scene.values.push_back(f.scene > 0 ? log2_exact(f.scene) : std::nan(""));
        bright.values.push_back(f.brightness);
        target.values.push_back(opt.target);
        inttime.values.push_back(vsensor::lines_to_us(f.state.intTimeLines) / 1000.0);
        again.values.push_back(f.state.againLin / 1024.0);
        dgain.values.push_back(f.state.dgainLin / 1024.0);
        fps.values.push_back(vsensor::fps_centi(f.state.frameLines) / 100.0);
    }
    p.panels = {{scene}, {bright, target}, {inttime}, {again, dgain}, {fps}};
    return p;
}

AsideFile::~AsideFile() { drop(); }

bool AsideFile::open(const std::string &path, std::string &error)
{
    drop();
    path_ = path;
    std::string tmpl = path + ".tmp-XXXXXX";
    std::unique_ptr<char[]> name(new char[tmpl.size() + 1]);
    std::memcpy(name.get(), tmpl.c_str(), tmpl.size() + 1);
    int fd = mkstemp(name.get());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ::close(fd);
    tmp_ = name.get();
    out_.open(tmp_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        drop();
        return false;
    }
    return true;
}

bool AsideFile::commit(std::string &error)
{
    out_.flush();
    bool ok = static_cast<bool>(out_);
    out_.close();
    if (!ok || std::rename(tmp_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
        drop();
        return false;
    }
    tmp_.clear();
    return true;
}

void AsideFile::drop()
{
    if (out_.is_open()) {
        out_.close();
    }
    if (!tmp_.empty()) {
        std::remove(tmp_.c_str());
        tmp_.clear();
    }
}

} // namespace sim
