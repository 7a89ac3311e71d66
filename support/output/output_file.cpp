// SPDX-License-Identifier: MIT
// Files written aside and put in place, and the clean-up of the aside files on a signal.
#include "output/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace support {

namespace {

// The aside files of the process, for the signal handler: fixed storage, so
// that the handler only reads memory and calls unlink.
constexpr int kSlots = 32;
char g_tmpNames[kSlots][PATH_MAX];
volatile sig_atomic_t g_tmpUsed[kSlots];
// The process that made them: a child of fork() shares the table, not the files.
volatile pid_t g_owner = 0;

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

// Every signal the handler covers.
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

extern "C" void remove_aside_files(int sig)
{
    if (::getpid() == g_owner) {
        for (int i = 0; i < kSlots; ++i) {
            if (g_tmpUsed[i] != 0) {
                ::unlink(g_tmpNames[i]);
            }
        }
    }
    // The handler was reset: the signal, blocked until the handler returns,
    // then ends the program as it would have.
    ::raise(sig);
}

// The covered signals held off for one scope: between a file's creation and
// its entry in the table, and across the renames of a commit.
class HoldSignals {
  public:
    HoldSignals()
    {
        sigset_t block = covered();
        ::pthread_sigmask(SIG_BLOCK, &block, &old_);
    }
    ~HoldSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    HoldSignals(const HoldSignals &) = delete;
    HoldSignals &operator=(const HoldSignals &) = delete;

  private:
    sigset_t old_;
};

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

// At exit too (a program that fails calls exit() with its outputs still
// aside): what was not put in place goes.
void remove_at_exit()
{
    if (::getpid() == g_owner) {
        for (int i = 0; i < kSlots; ++i) {
            if (g_tmpUsed[i] != 0) {
                ::unlink(g_tmpNames[i]);
                g_tmpUsed[i] = 0;
            }
        }
    }
}

} // namespace

void install_cleanup()
{
    if (g_owner == 0) {
        std::atexit(remove_at_exit);
    }
    g_owner = ::getpid();
    // A signal the program ignores stays ignored; one handled elsewhere
    // (a sanitizer's) stays handled there.
    struct sigaction sa {};
    sa.sa_handler = remove_aside_files;
    sa.sa_flags = static_cast<int>(SA_RESETHAND); // an unsigned flag in an int field
    // No other signal comes between the unlinks.
    sa.sa_mask = covered();
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (ends_process(sig) && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            (old.sa_flags & SA_SIGINFO) == 0) {
            ::sigaction(sig, &sa, nullptr);
        }
    }
}

FileId file_id(const std::string &path)
{
    FileId id;
    std::string target;
    int fd = named_descriptor(path);
    if (fd >= 0 || !follow_links(path, target)) {
        target = path;
    }
    char real[PATH_MAX];
    std::string folder = folder_of(target);
    id.folder = ::realpath(folder.c_str(), real) != nullptr ? std::string(real) : folder;
    id.name = base_of(target);
    struct stat st {};
    bool found = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0;
    if (found) {
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    id.resolved = id.folder + "/" + id.name;
    return id;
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
    if (path.empty()) {
        error = "cannot write an empty file name";
        return false;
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
    if (tmpl.size() >= PATH_MAX) {
        error = "cannot write " + path_ + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = -1, saved = 0;
    {
        HoldSignals hold;
        fd = mkstemp(name.data());
        saved = errno;
        if (fd >= 0) {
            tmp_ = name.data();
            slot_ = take_slot(tmp_);
            if (slot_ < 0) { // never left where no signal would find it
                ::unlink(tmp_.c_str());
                ::close(fd);
                tmp_.clear();
                fd = -1;
                saved = EMFILE;
            }
        }
    }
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
        HoldSignals hold;
        ::unlink(tmp_.c_str());
        tmp_.clear();
        free_slot(slot_);
    }
}

std::string OutputFile::where() const
{
    return target_ == path_ ? path_ : path_ + " (through to " + target_ + ")";
}

bool place_all(const std::vector<OutputFile *> &files, std::string &error)
{
    HoldSignals hold;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->place(error)) {
            for (size_t k = i + 1; k < files.size(); ++k) {
                files[k]->drop();
            }
            return false;
        }
    }
    return true;
}

void OutputSet::add(const std::string &path, std::string bytes)
{
    paths_.push_back(path);
    bytes_.push_back(std::move(bytes));
}

bool OutputSet::write(std::string &error)
{
    files_.clear();
    for (size_t i = 0; i < paths_.size(); ++i) {
        files_.push_back(std::make_unique<OutputFile>());
        OutputFile &f = *files_.back();
        if (!f.open(paths_[i], error)) {
            files_.clear();
            return false;
        }
        f.stream().write(bytes_[i].data(), static_cast<std::streamsize>(bytes_[i].size()));
        if (!f.finish(error)) {
            files_.clear();
            return false;
        }
    }
    return true;
}

bool OutputSet::place(std::string &error)
{
    std::vector<OutputFile *> all;
    for (const auto &f : files_) {
        all.push_back(f.get());
    }
    bool ok = place_all(all, error);
    files_.clear();
    return ok;
}

} // namespace support
