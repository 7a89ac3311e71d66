// SPDX-License-Identifier: MIT
// All-or-nothing outputs; temporary files are removed on SIGINT, SIGTERM and SIGHUP too.
#include "outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace cal {

namespace {

// The temporary files of the set being written, for the signal handler.
constexpr size_t kMaxTmps = 16;
// The size counts the closing zero, so commit() accepts a temporary name of at most 4095
// characters.
constexpr size_t kMaxPath = 4096;
char g_tmps[kMaxTmps][kMaxPath];
// The handler reads slots below this count, so a slot is filled before the count covers it.
volatile sig_atomic_t g_tmpCount = 0;

void on_signal(int sig)
{
    for (sig_atomic_t i = 0; i < g_tmpCount; ++i) {
        ::unlink(g_tmps[i]);
    }
    // With the default action back in place, the raised signal ends the process, and its parent
    // sees a death by that signal.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// "out/a.json" gives "out", "a.json" gives "." and "/a.json" gives "/". The temporary file goes in
// this folder because rename() cannot cross file systems.
std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

OutputSet::OutputSet()
{
    // Handlers belong to the whole process and stay after the object is gone. The name slots are
    // shared too, so two sets must not commit at once.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(sig, on_signal);
    }
}

OutputSet::~OutputSet() { drop(); }

void OutputSet::add(const std::string &path, std::string bytes)
{
    paths_.push_back(path);
    bytes_.push_back(std::move(bytes));
}

void OutputSet::drop()
{
    g_tmpCount = 0;
    for (const std::string &t : tmps_) {
        ::unlink(t.c_str());
    }
    tmps_.clear();
}

bool OutputSet::commit(std::string &error)
{
    for (size_t i = 0; i < paths_.size(); ++i) {
        const std::string &path = paths_[i];
        struct stat st {};
        if (path.empty() || path.back() == '/' || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
            error = "cannot write " + path + ": is a directory";
            drop();
            return false;
        }
        std::string tmp = folder_of(path) + "/." + base_of(path) + ".XXXXXX";
        if (tmp.size() >= kMaxPath || tmps_.size() >= kMaxTmps) {
            error = "cannot write " + path + ": name too long";
            drop();
            return false;
        }
        std::vector<char> name(tmp.begin(), tmp.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd < 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            drop();
            return false;
        }
        tmps_.emplace_back(name.data());
        // The size includes the closing zero, which the handler's unlink() needs.
        std::memcpy(g_tmps[tmps_.size() - 1], name.data(), name.size());
        g_tmpCount = static_cast<sig_atomic_t>(tmps_.size());
        const std::string &b = bytes_[i];
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(fd, b.data() + done, b.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // The message is built before close() and drop(), as both may change errno.
                error = "cannot write " + path + ": " + std::strerror(errno);
                ::close(fd);
                drop();
                return false;
            }
            // write() may take fewer bytes than asked, so the next round starts after those
            // already written.
            done += static_cast<size_t>(n);
        }
        // mkstemp makes the file 0600; the output gets what creat() would give.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // A umask of 022 gives 0644. close() is checked because some file systems report a failed
        // write there.
        if (::fchmod(fd, 0666 & ~mask) != 0 || ::close(fd) != 0) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            drop();
            return false;
        }
    }
    // Renaming waits until the last file is written and closed, so a full disk leaves the old
    // outputs untouched.
    for (size_t i = 0; i < paths_.size(); ++i) {
        if (::rename(tmps_[i].c_str(), paths_[i].c_str()) != 0) {
            error = "cannot write " + paths_[i] + ": " + std::strerror(errno);
            drop();
            return false;
        }
    }
    g_tmpCount = 0;
    tmps_.clear();
    return true;
}

} // namespace cal
