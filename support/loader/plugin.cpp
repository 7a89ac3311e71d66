// SPDX-License-Identifier: MIT
// The plug-in loader: dlopen, symbol lookup, and a checked unload.
#include "loader/plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace support {

namespace {

// Records just the first name that fails, so a run of lookups can be made without checks and
// judged once at the end by whether missing is empty.
template <class T> bool find(void *handle, const char *name, T &out, std::string &missing)
{
    void *p = dlsym(handle, name);
    if (p == nullptr && missing.empty()) {
        missing = name;
    }
    out = reinterpret_cast<T>(p);
    return p != nullptr;
}

} // namespace

Plugin::~Plugin() { unload(); }

// Drops any plug-in already held, then gathers the symbols in a local copy. The object takes them
// over once all are found, so a failed load leaves it empty rather than half filled.
bool Plugin::load(const std::string &path, std::string &error)
{
    unload();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the plug-in's symbols out of later libraries' lookups.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        error = "cannot load plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }
    PluginSyms s;
    std::string missing;
    find(h, "stSnsSC2335Obj", s.obj, missing);
    find(h, "g_pastSc2335", s.ctxs, missing);
    find(h, "g_aunSc2335BusInfo", s.busInfo, missing);
    find(h, "sc2335_i2c_addr", s.i2cAddr, missing);
    find(h, "sc2335_addr_byte", s.addrByte, missing);
    find(h, "sc2335_data_byte", s.dataByte, missing);
    find(h, "sc2335_i2c_init", s.i2c_init, missing);
    find(h, "sc2335_i2c_exit", s.i2c_exit, missing);
    find(h, "sc2335_read_register", s.read_register, missing);
    find(h, "sc2335_write_register", s.write_register, missing);
    find(h, "sc2335_init", s.init, missing);
    find(h, "sc2335_exit", s.exit, missing);
    find(h, "sc2335_linear_1080P30_init", s.linear_1080p30_init, missing);
    find(h, "sc2335_standby", s.standby, missing);
    find(h, "sc2335_restart", s.restart, missing);
    if (!missing.empty()) {
        dlclose(h);
        error = "plug-in " + path + " has no symbol " + missing;
        return false;
    }
    static_cast<PluginSyms &>(*this) = s;
    path_ = path;
    handle_ = h;
    return true;
}

// Returns whether the library really left the process; with nothing loaded that is true at once.
bool Plugin::unload()
{
    if (handle_ == nullptr) {
        return true;
    }
    // Must come before dlclose, since the pointer array lies in the plug-in's own memory. free
    // accepts null, so pipes without a context need no test.
    for (int i = 0; i < SNS_PIPE_NUM; ++i) {
        std::free(ctxs[i]);
        ctxs[i] = nullptr;
    }
    dlclose(handle_);
    handle_ = nullptr;
    static_cast<PluginSyms &>(*this) = PluginSyms{};
    bool gone = true;
    // RTLD_NOLOAD gives a handle only if the library is still mapped, for instance because another
    // handle holds it. That handle adds a reference, which the dlclose gives back.
    if (void *again = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(again);
        gone = false;
    }
    return gone;
}

// Loads the plug-in in a forked child first, so that a crash in its constructors or in the trial
// ends the child and becomes an error message here.
bool probe_plugin(const std::string &path, std::string &error, const std::function<void()> &trial)
{
    // What the child says comes through one pipe: the loader's own words
    // (its standard output and error), then kFailed and the load's message,
    // or kLoaded before the trial.
    constexpr char kFailed = '\x1f', kLoaded = '\x1e';
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "cannot load plug-in " + path + ": no pipe for the probe: " + std::strerror(errno);
        return false;
    }
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending text
    // and could write it a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        error = "cannot load plug-in " + path + ": no child for the probe: " + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The parent's handlers (its files' clean-up) are not the child's.
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction old {};
            // Ignored signals stay ignored, and those at their default need no change.
            if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN &&
                old.sa_handler != SIG_DFL) {
                ::signal(sig, SIG_DFL);
            }
        }
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        std::string why;
        Plugin p;
        if (!p.load(path, why)) {
            why.insert(why.begin(), kFailed);
            ssize_t n = ::write(fds[1], why.data(), why.size());
            (void)n;
            ::_exit(1);
        }
        // Sent before the trial so that the parent can tell a crash while loading from one while
        // running.
        ssize_t n = ::write(fds[1], &kLoaded, 1);
        (void)n;
        if (trial) {
            // The trial's own output is dropped, which keeps it out of the text the parent
            // searches for markers.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            trial();
        }
        // No unload, no destructors: the child ends here.
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buf[512];
    // Read to the end before waiting: a child blocked on a full pipe would never exit. The end
    // comes only once the parent's own write end is closed, as just done.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        said.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    size_t failed = said.find(kFailed);
    // Status 1 alone is not enough, as the plug-in might exit with it by itself; the marker shows
    // that load failed and its message follows.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && failed != std::string::npos) {
        error = said.substr(failed + 1);
        return false;
    }
    bool loaded = said.find(kLoaded) != std::string::npos;
    // The loader's first line, or what precedes the loaded marker if that is shorter. A search
    // that finds nothing returns npos, the largest value, so the minimum passes over it.
    std::string words = said.substr(0, std::min(said.find(kLoaded), said.find('\n')));
    std::string what;
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char *name = sigabbrev_np(sig);
        what = "died of signal " + std::to_string(sig) + " (SIG" + (name != nullptr ? name : "?") + ")";
    } else {
        what = "stopped with status " + std::to_string(WEXITSTATUS(status));
    }
    // A crash on loading reads "the loader died of signal 11 (SIGSEGV) on it", with the loader's
    // words in brackets if it left any; after the marker it reads "it died of ... in a trial run".
    error = "cannot load plug-in " + path +
            (loaded ? ": it " + what + " in a trial run" : ": the loader " + what + " on it") +
            (words.empty() || loaded ? "" : " (" + words + ")");
    return false;
}

} // namespace support
