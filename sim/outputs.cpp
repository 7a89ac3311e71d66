// SPDX-License-Identifier: MIT
// The plot of a run and files written aside.
#include "outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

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

// The aside files of the process, for the signal handler: fixed storage, so
// that the handler only reads memory and calls unlink.
constexpr int kSlots = 16;
char g_tmpNames[kSlots][PATH_MAX];
volatile sig_atomic_t g_tmpUsed[kSlots];
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_aside_files(int sig)
{
    for (int i = 0; i < kSlots; ++i) {
        if (g_tmpUsed[i] != 0) {
            ::unlink(g_tmpNames[i]);
        }
    }
    // The handler was reset: the signal, blocked until now, then ends the
    // program as it would have.
    ::raise(sig);
}

int take_slot(const std::string &name)
{
    // A signal the program ignores stays ignored; one handled elsewhere
    // stays handled there.
    struct sigaction sa {};
    sa.sa_handler = remove_aside_files;
    sa.sa_flags = static_cast<int>(SA_RESETHAND); // an unsigned flag in an int field
    sigemptyset(&sa.sa_mask);
    for (int sig : kCleanSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            ::sigaction(sig, &sa, nullptr);
        }
    }
    for (int i = 0; i < kSlots; ++i) {
        if (g_tmpUsed[i] == 0 && name.size() < PATH_MAX) {
            std::memcpy(g_tmpNames[i], name.c_str(), name.size() + 1);
            g_tmpUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void free_slot(int &slot)
{
    if (slot >= 0) {
        g_tmpUsed[slot] = 0;
        slot = -1;
    }
}

// The descriptor a path names itself: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N; -1 for any other path.
int named_descriptor(const std::string &path)
{
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const char *prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0 && path.size() > n && path.size() <= n + 4 &&
            path.find_first_not_of("0123456789", n) == std::string::npos) {
            return std::atoi(path.c_str() + n);
        }
    }
    return -1;
}

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The path after its symbolic links (the last component's, as often as they
// chain); a link may lead to a file still to be made. False on a loop.
bool follow_links(const std::string &path, std::string &target)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        char buf[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
        if (n <= 0) {
            return true;
        }
        std::string next(buf, static_cast<size_t>(n));
        bool here = next[0] == '/' || target.find('/') == std::string::npos;
        target = here ? next : folder_of(target) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

} // namespace

RunPlot::RunPlot(const Options &opt, size_t frames)
    : title_("sc2335-sim: scene " + opt.scene.name() + ", " + std::to_string(frames) +
             " frames, target brightness " + std::to_string(opt.target)),
      target_(opt.target), scene_(frames), bright_(frames), goal_(frames), inttime_(frames), again_(frames),
      dgain_(frames), fps_(frames)
{
}

void RunPlot::add(const Frame &f)
{
    scene_.add(f.scene > 0 ? log2_exact(f.scene) : std::nan(""));
    bright_.add(f.brightness);
    goal_.add(target_);
    inttime_.add(vsensor::lines_to_us(f.state.intTimeLines) / 1000.0);
    again_.add(f.state.againLin / 1024.0);
    dgain_.add(f.state.dgainLin / 1024.0);
    fps_.add(vsensor::fps_centi(f.state.frameLines) / 100.0);
}

PlotSpec RunPlot::spec() const
{
    PlotSpec p;
    p.title = title_;
    p.x_label = "frame";
    p.panels = {
        {scene_.series("scene", "log2 of units", "#7f7f7f")},
        {bright_.series("brightness", "0-255", "#1f77b4"), goal_.series("target", "0-255", "#bbbbbb")},
        {inttime_.series("integration time", "ms", "#2ca02c")},
        {again_.series("analogue gain", "x", "#d62728"), dgain_.series("digital gain", "x", "#9467bd")},
        {fps_.series("frame rate", "fps", "#ff7f0e")}};
    return p;
}

OutputFile::~OutputFile() { drop(); }

bool OutputFile::open(const std::string &path, std::string &error)
{
    drop();
    path_ = path;
    int fd = named_descriptor(path);
    if (fd >= 0) {
        target_ = path;
        return open_direct(::fcntl(fd, F_DUPFD_CLOEXEC, 3), error);
    }
    if (!follow_links(path, target_)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0) {
        return open_aside(error);
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": is a directory";
        return false;
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        return open_direct(::open(target_.c_str(), O_WRONLY | O_CLOEXEC), error);
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot write " + path + ": not a regular file, FIFO or character device";
        return false;
    }
    return open_aside(error);
}

bool OutputFile::open_direct(int fd, std::string &error)
{
    if (fd < 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    buf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out | std::ios::binary, 65536);
    out_ = std::make_unique<std::ostream>(buf_.get());
    return true;
}

bool OutputFile::open_aside(std::string &error)
{
    std::string tmpl = target_ + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    tmp_ = name.data();
    slot_ = take_slot(tmp_);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return open_direct(fd, error);
}

bool OutputFile::commit(std::string &error)
{
    bool ok = out_ != nullptr && out_->flush().good();
    int saved = errno;
    ok = buf_ != nullptr && buf_->close() != nullptr && ok;
    out_.reset();
    buf_.reset();
    if (!ok || (!tmp_.empty() && std::rename(tmp_.c_str(), target_.c_str()) != 0)) {
        error = "cannot write " + path_ + ": " +
                std::strerror(!ok && saved != 0 ? saved
                              : errno != 0      ? errno
                                                : EIO);
        drop();
        return false;
    }
    free_slot(slot_);
    tmp_.clear();
    return true;
}

void OutputFile::drop()
{
    out_.reset();
    buf_.reset();
    if (!tmp_.empty()) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
    }
    free_slot(slot_);
}

std::string OutputFile::where() const
{
    return target_ == path_ ? path_ : path_ + " (through to " + target_ + ")";
}

} // namespace sim
