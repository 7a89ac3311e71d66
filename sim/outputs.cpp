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

// Signals whose default action does not end the process, and those no
// handler can catch.
bool ends_process(int sig)
{
    switch (sig) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL: return false;
    default: return true;
    }
}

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

// Every signal the handler covers, blocked while an aside file is made and
// entered in the table, so that none comes between the two.
sigset_t covered()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (ends_process(sig)) {
            sigaddset(&set, sig);
        }
    }
    return set;
}

int take_slot(const std::string &name)
{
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

std::string base_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

std::string printable(const std::string &s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The length of a well-formed UTF-8 sequence starting here; 0 if none.
        size_t len = c >= 0x20 && c < 0x7f    ? 1
                     : c >= 0xc2 && c <= 0xdf ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
        for (size_t k = 1; k < len; ++k) {
            auto d = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
            bool ok = (d & 0xc0) == 0x80;
            if (k == 1) { // no overlong forms, no surrogates, nothing past U+10FFFF
                ok = ok && !(c == 0xe0 && d < 0xa0) && !(c == 0xed && d > 0x9f) && !(c == 0xf0 && d < 0x90) &&
                     !(c == 0xf4 && d > 0x8f);
            }
            if (!ok) {
                len = 0;
                break;
            }
        }
        if (c == '\\') {
            out += "\\\\";
            i += 1;
        } else if (len == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            i += 1;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

void install_cleanup()
{
    // A signal the program ignores stays ignored; one handled elsewhere
    // (a sanitizer's) stays handled there.
    struct sigaction sa {};
    sa.sa_handler = remove_aside_files;
    sa.sa_flags = static_cast<int>(SA_RESETHAND); // an unsigned flag in an int field
    sigemptyset(&sa.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (ends_process(sig) && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            ::sigaction(sig, &sa, nullptr);
        }
    }
}

FileId file_id(const std::string &path)
{
    FileId id;
    struct stat st {};
    int fd = named_descriptor(path);
    bool found = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0;
    if (found) {
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    std::string target;
    if (!follow_links(path, target)) {
        target = path;
    }
    char real[PATH_MAX];
    std::string folder = folder_of(target);
    id.resolved =
        ::realpath(folder.c_str(), real) != nullptr ? std::string(real) + "/" + base_of(target) : target;
    return id;
}

RunPlot::RunPlot(const Options &opt, size_t frames)
    : title_("sc2335-sim: scene " + printable(opt.scene.name()) + ", " + std::to_string(frames) +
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
    install_cleanup();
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
    // The target's name, cut to leave room for the suffix within NAME_MAX.
    constexpr char kSuffix[] = ".tmp-XXXXXX";
    std::string base = base_of(target_);
    base.resize(std::min(base.size(), size_t{NAME_MAX} - (sizeof kSuffix - 1)));
    std::string folder = target_.find('/') == std::string::npos ? "" : folder_of(target_);
    std::string tmpl = (folder.empty() ? "" : folder == "/" ? "/" : folder + "/") + base + kSuffix;
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    sigset_t block = covered(), old;
    ::sigprocmask(SIG_BLOCK, &block, &old);
    int fd = mkstemp(name.data());
    int saved = errno;
    if (fd >= 0) {
        tmp_ = name.data();
        slot_ = take_slot(tmp_);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        error = "cannot write " + path_ + ": " + std::strerror(saved);
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return open_direct(fd, error);
}

bool OutputFile::finish(std::string &error)
{
    if (out_ == nullptr) {
        return true; // finished already
    }
    errno = 0;
    bool ok = out_->flush().good();
    int saved = errno;
    errno = 0;
    ok = buf_ != nullptr && buf_->close() != nullptr && ok;
    if (saved == 0) {
        saved = errno;
    }
    out_.reset();
    buf_.reset();
    if (!ok) {
        error = "cannot write " + path_ + ": " + std::strerror(saved != 0 ? saved : EIO);
        drop();
        return false;
    }
    return true;
}

bool OutputFile::place(std::string &error)
{
    if (!tmp_.empty() && std::rename(tmp_.c_str(), target_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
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
