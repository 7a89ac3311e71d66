// SPDX-License-Identifier: MIT
// The plot of a run, the defaults records, and files written aside.
#include "outputs.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sim {

PlotSpec plot_spec(const Options &opt, const Result &res)
{
    PlotSpec p;
    p.title = "sc2335-sim: scene " + opt.scene.name() + ", " + std::to_string(res.frames.size()) +
              " frames, target brightness " + std::to_string(opt.target);
    p.x_label = "frame";
    Series scene{"scene", "units", {}, "#7f7f7f"};
    Series bright{"brightness", "0-255", {}, "#1f77b4"};
    Series target{"target", "0-255", {}, "#bbbbbb"};
    Series inttime{"integration time", "ms", {}, "#2ca02c"};
    Series again{"analogue gain", "x", {}, "#d62728"};
    Series dgain{"digital gain", "x", {}, "#9467bd"};
    Series fps{"frame rate", "fps", {}, "#ff7f0e"};
    for (const Frame &f : res.frames) {
        scene.values.push_back(f.scene);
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

bool fetch_defaults(const Options &opt, DefaultRecords &d, std::string &error)
{
    return fetch_defaults(opt, d.isp, d.black, d.ae, d.awb, error);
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

bool write_file(const std::string &path, const std::string &text, std::string &error)
{
    AsideFile f;
    if (!f.open(path, error)) {
        return false;
    }
    f.stream() << text;
    return f.commit(error);
}

} // namespace sim
