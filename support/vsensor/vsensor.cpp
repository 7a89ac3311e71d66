// SPDX-License-Identifier: MIT
// The virtual sensor behind /dev/i2c-N: the program's own definitions of the
// system calls that the plug-in makes, and the device state they serve.
//
// Each definition carries its symbol name as an assembler label, so that the
// C library's header redirections (for example open to open64 when files are
// 64-bit) cannot rename it. The C library's own function is found with
// dlsym(RTLD_NEXT): the next definition after this program, which is the
// sanitizer's interceptor in a sanitized build and the C library otherwise.
#include "vsensor/vsensor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace vsensor {
namespace {

static_assert(I2C_SLAVE == kI2cSlave && I2C_SLAVE_FORCE == kI2cSlaveForce && I2C_RDWR == kI2cRdwr,
              "request numbers of <linux/i2c-dev.h>");

using OpenFn = int (*)(const char *, int, ...);
using Open2Fn = int (*)(const char *, int);
using OpenatFn = int (*)(int, const char *, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using ReadFn = ssize_t (*)(int, void *, size_t);
using ReadChkFn = ssize_t (*)(int, void *, size_t, size_t);
using WriteFn = ssize_t (*)(int, const void *, size_t);
using CloseFn = int (*)(int);
using UsleepFn = int (*)(useconds_t);

template <class F> F resolve(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr) {
        std::fprintf(stderr, "vsensor: no C library function %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(p);
}

// The C library's functions, resolved at the first call that passes through.
struct Next {
    OpenFn open = resolve<OpenFn>("open");
    OpenFn open64 = resolve<OpenFn>("open64");
    Open2Fn open_2 = resolve<Open2Fn>("__open_2");
    Open2Fn open64_2 = resolve<Open2Fn>("__open64_2");
    OpenatFn openat = resolve<OpenatFn>("openat");
    OpenatFn openat64 = resolve<OpenatFn>("openat64");
    IoctlFn ioctl = resolve<IoctlFn>("ioctl");
#if __TIMESIZE == 32
    IoctlFn ioctl_time64 = resolve<IoctlFn>("__ioctl_time64");
#endif
    ReadFn read = resolve<ReadFn>("read");
    ReadChkFn read_chk = resolve<ReadChkFn>("__read_chk");
    WriteFn write = resolve<WriteFn>("write");
    CloseFn close = resolve<CloseFn>("close");
    UsleepFn usleep = resolve<UsleepFn>("usleep");
};

const Next &next()
{
    static const Next n;
    return n;
}

constexpr long kUnbound = -1;

struct State {
    // The log is the first `logged` slots; the slots past it are kept, with
    // their buffers, for the calls to come, so that a run that forgets the
    // log as it goes allocates nothing for it.
    std::vector<Event> log;
    size_t logged = 0;
    std::map<int, long> fds; // virtual descriptor -> bound device address
    // The last descriptor looked up in fds and its entry, so that the calls
    // of a run on one descriptor look it up once; -1 for none.
    int lastFd = -1;
    long *lastBound = nullptr;
    std::array<uint8_t, 65536> regs{};
    std::map<uint16_t, std::deque<int>> scripts;
    int faults[5] = {};  // per Fault: calls still to fail, -1 for all
    int spared[5] = {};  // per Fault: calls that go through before those
    bool enabled = true; // off: every call goes on to the C library
    bool watch = false;  // off and watching: kernel devices are logged
    std::set<int> watched;
};

// Made at the first call, never destroyed: calls that pass through may come
// before the program's constructors have run and after exit starts. (A
// constant-initialised pointer, unlike a local static, costs no guard on
// each call; the state is single-threaded anyway.)
State *g_state = nullptr;

State &st()
{
    if (__builtin_expect(g_state == nullptr, 0)) {
        g_state = new State;
    }
    return *g_state;
}

// The address a virtual descriptor is bound to; null for any other
// descriptor.
long *bound(int fd)
{
    State &s = st();
    if (fd != s.lastFd || fd < 0) {
        auto it = s.fds.find(fd);
        if (it == s.fds.end()) {
            return nullptr;
        }
        s.lastFd = fd;
        s.lastBound = &it->second;
    }
    return s.lastBound;
}

// A virtual descriptor no more.
void unbind(int fd)
{
    State &s = st();
    s.fds.erase(fd);
    s.lastFd = -1;
    s.lastBound = nullptr;
}

bool is_i2c(const char *path)
{
    return st().enabled && path != nullptr && std::strncmp(path, "/dev/i2c-", 9) == 0;
}

bool is_virtual(int fd) { return bound(fd) != nullptr; }

bool is_watched_path(const char *path)
{
    return !st().enabled && st().watch && path != nullptr && std::strncmp(path, "/dev/i2c-", 9) == 0;
}

bool is_watched(int fd) { return !st().watched.empty() && st().watched.count(fd) != 0; }

// True when this call of kind f is to fail; uses up one injected fault.
bool take_fault(Fault f)
{
    int &n = st().faults[static_cast<int>(f)];
    if (n == 0) {
        return false;
    }
    int &spared = st().spared[static_cast<int>(f)];
    if (spared > 0) {
        --spared;
        return false;
    }
    if (n > 0) {
        --n;
    }
    return true;
}

// Logs the call (the slot from event()) with its result; a failing call
// sets errno last, after any allocation the log needed.
long done(Event &e, long result, int err)
{
    e.result = result;
    ++st().logged;
    if (result < 0) {
        errno = err;
    }
    return result;
}

// Forgets the log. A slot that a long transfer or path enlarged gives that
// memory back, so that what the slots hold depends only on how many calls
// the longest log had, not on what they were.
void forget_log()
{
    State &s = st();
    for (size_t i = 0; i < s.logged; ++i) {
        Event &e = s.log[i];
        if (e.bytes.size() > Bytes::kInPlace || e.after.size() > Bytes::kInPlace) {
            e.bytes.release();
            e.after.release();
        }
        if (e.path.capacity() > std::string().capacity()) {
            e.path = std::string();
        }
    }
    s.logged = 0;
}

// The log's next slot, emptied, for the call now being served; done() adds
// it to the log.
Event &event(Call call, int fd)
{
    State &s = st();
    if (s.logged == s.log.size()) {
        s.log.emplace_back();
    }
    Event &e = s.log[s.logged];
    e.call = call;
    e.fd = fd;
    e.path.clear();
    e.flags = 0;
    e.request = 0;
    e.arg = 0;
    e.bytes.clear();
    e.after.clear();
    e.count = 0;
    e.result = 0;
    e.us = 0;
    return e;
}

// The value a read of addr receives: the next scripted value, else the
// register file; -1 for a scripted failure.
int serve(uint16_t addr)
{
    State &s = st();
    auto it = s.scripts.empty() ? s.scripts.end() : s.scripts.find(addr);
    if (it != s.scripts.end() && !it->second.empty()) {
        int v = it->second.front();
        it->second.pop_front();
        return v < 0 ? -1 : static_cast<uint8_t>(v);
    }
    return s.regs[addr];
}

int open_device(const char *path, int flags)
{
    Event &e = event(Call::Open, -1);
    e.path = path;
    e.flags = flags;
    if (take_fault(Fault::Open)) {
        return static_cast<int>(done(e, -1, ENOENT));
    }
    // A real descriptor, so that the number cannot collide with a file the
    // program opens meanwhile.
    int fd = next().open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return static_cast<int>(done(e, -1, errno));
    }
    st().fds[fd] = kUnbound;
    e.fd = fd;
    return static_cast<int>(done(e, fd, 0));
}

// One write-then-read transfer: 2 address bytes (high first) to the device,
// then the register's value back in the first byte of the read message.
int transfer(Event &e, i2c_rdwr_ioctl_data *xfer)
{
    if (xfer == nullptr || xfer->nmsgs != 2 || xfer->msgs == nullptr) {
        return static_cast<int>(done(e, -1, EINVAL));
    }
    const i2c_msg &wr = xfer->msgs[0];
    const i2c_msg &rd = xfer->msgs[1];
    if ((wr.flags & I2C_M_RD) != 0 || wr.len != 2 || (rd.flags & I2C_M_RD) == 0 || rd.len < 1) {
        return static_cast<int>(done(e, -1, EINVAL));
    }
    e.bytes.assign(wr.buf, wr.buf + 2);
    int err = 0;
    if (take_fault(Fault::Read)) {
        err = EIO;
    } else if (wr.addr != kDeviceAddr || rd.addr != kDeviceAddr) {
        err = ENXIO;
    } else {
        int v = serve(static_cast<uint16_t>(wr.buf[0] << 8 | wr.buf[1]));
        if (v < 0) {
            err = EIO;
        } else {
            rd.buf[0] = static_cast<uint8_t>(v);
        }
    }
    e.after.assign(rd.buf, rd.buf + rd.len);
    return static_cast<int>(done(e, err != 0 ? -1 : 2, err));
}

int ioctl_device(int fd, unsigned long request, void *arg)
{
    Event &e = event(Call::Ioctl, fd);
    e.request = request;
    e.arg = reinterpret_cast<uintptr_t>(arg);
    if (request == kI2cRdwr) {
        return transfer(e, static_cast<i2c_rdwr_ioctl_data *>(arg));
    }
    if (take_fault(Fault::Ioctl)) {
        return static_cast<int>(done(e, -1, EIO));
    }
    if (request == kI2cSlave || request == kI2cSlaveForce) {
        *bound(fd) = static_cast<long>(e.arg);
    }
    return static_cast<int>(done(e, 0, 0));
}

// The device takes the register address from the buffer, low byte first,
// and leaves the value in byte 0.
ssize_t read_device(int fd, void *buf, size_t count)
{
    auto *p = static_cast<uint8_t *>(buf);
    Event &e = event(Call::Read, fd);
    e.count = count;
    e.bytes.assign(p, p + count);
    int err = 0;
    if (count < 2) {
        err = EINVAL;
    } else if (take_fault(Fault::Read)) {
        err = EIO;
    } else if (*bound(fd) != static_cast<long>(kDeviceAddr)) {
        err = ENXIO;
    } else {
        int v = serve(static_cast<uint16_t>(p[0] | p[1] << 8));
        if (v < 0) {
            err = EIO;
        } else {
            p[0] = static_cast<uint8_t>(v);
        }
    }
    e.after.assign(p, p + count);
    return static_cast<ssize_t>(done(e, err != 0 ? -1 : static_cast<long>(count), err));
}

ssize_t write_device(int fd, const void *buf, size_t count)
{
    const auto *p = static_cast<const uint8_t *>(buf);
    Event &e = event(Call::Write, fd);
    e.count = count;
    e.bytes.assign(p, p + count);
    int err = 0;
    if (take_fault(Fault::Write)) {
        err = EIO;
    } else if (*bound(fd) != static_cast<long>(kDeviceAddr)) {
        err = ENXIO;
    } else if (count == 3) {
        st().regs[static_cast<uint16_t>(p[0] << 8 | p[1])] = p[2];
    }
    return static_cast<ssize_t>(done(e, err != 0 ? -1 : static_cast<long>(count), err));
}

int close_device(int fd)
{
    Event &e = event(Call::Close, fd);
    unbind(fd);
    int r = next().close(fd);
    int err = errno;
    if (take_fault(Fault::Close)) {
        r = -1;
        err = EIO;
    }
    return static_cast<int>(done(e, r, err));
}

// ---- Kernel devices while watching: the call goes through, then the log.

int watch_open(const char *path, int flags, int fd)
{
    int err = errno;
    Event &e = event(Call::Open, fd);
    e.path = path;
    e.flags = flags;
    if (fd >= 0) {
        st().watched.insert(fd);
    }
    return static_cast<int>(done(e, fd, err));
}

int watch_ioctl(int fd, unsigned long request, void *arg, IoctlFn call)
{
    Event &e = event(Call::Ioctl, fd);
    e.request = request;
    e.arg = reinterpret_cast<uintptr_t>(arg);
    auto *xfer = static_cast<i2c_rdwr_ioctl_data *>(arg);
    bool pair = request == kI2cRdwr && xfer != nullptr && xfer->nmsgs == 2 && xfer->msgs != nullptr &&
                (xfer->msgs[0].flags & I2C_M_RD) == 0 && (xfer->msgs[1].flags & I2C_M_RD) != 0;
    if (pair) {
        e.bytes.assign(xfer->msgs[0].buf, xfer->msgs[0].buf + xfer->msgs[0].len);
    }
    int r = call(fd, request, arg);
    int err = errno;
    if (pair) {
        e.after.assign(xfer->msgs[1].buf, xfer->msgs[1].buf + xfer->msgs[1].len);
    }
    return static_cast<int>(done(e, r, err));
}

ssize_t watch_read(int fd, void *buf, size_t count, ssize_t (*call)(int, void *, size_t, size_t),
                   size_t buflen)
{
    auto *p = static_cast<uint8_t *>(buf);
    Event &e = event(Call::Read, fd);
    e.count = count;
    e.bytes.assign(p, p + count);
    ssize_t r = call(fd, buf, count, buflen);
    int err = errno;
    e.after.assign(p, p + count);
    return static_cast<ssize_t>(done(e, static_cast<long>(r), err));
}

ssize_t plain_read(int fd, void *buf, size_t count, size_t) { return next().read(fd, buf, count); }
ssize_t checked_read(int fd, void *buf, size_t count, size_t buflen)
{
    return next().read_chk(fd, buf, count, buflen);
}

ssize_t watch_write(int fd, const void *buf, size_t count)
{
    const auto *p = static_cast<const uint8_t *>(buf);
    Event &e = event(Call::Write, fd);
    e.count = count;
    e.bytes.assign(p, p + count);
    ssize_t r = next().write(fd, buf, count);
    int err = errno;
    return static_cast<ssize_t>(done(e, static_cast<long>(r), err));
}

int watch_close(int fd)
{
    Event &e = event(Call::Close, fd);
    st().watched.erase(fd);
    int r = next().close(fd);
    int err = errno;
    return static_cast<int>(done(e, r, err));
}

// The mode argument is there only when the flags create a file.
mode_t mode_arg(int flags, va_list ap)
{
    bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? va_arg(ap, mode_t) : 0;
}

} // namespace

void reset()
{
    State &s = st();
    for (const auto &fd : s.fds) {
        next().close(fd.first);
    }
    s.fds.clear();
    s.lastFd = -1;
    s.lastBound = nullptr;
    forget_log();
    s.regs.fill(0);
    s.scripts.clear();
    std::fill(std::begin(s.faults), std::end(s.faults), 0);
    std::fill(std::begin(s.spared), std::end(s.spared), 0);
    s.enabled = true;
    s.watch = false;
    s.watched.clear();
}

void set_enabled(bool on) { st().enabled = on; }

void set_watch(bool on) { st().watch = on; }

void clear_log() { forget_log(); }

bool enabled() { return st().enabled; }

std::span<const Event> events() { return {st().log.data(), st().logged}; }

std::vector<std::pair<uint16_t, uint8_t>> writes()
{
    std::vector<std::pair<uint16_t, uint8_t>> out;
    for (const Event &e : events()) {
        if (e.call == Call::Write && e.result == 3) {
            out.emplace_back(static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]), e.bytes[2]);
        }
    }
    return out;
}

std::vector<uint16_t> reads()
{
    std::vector<uint16_t> out;
    for (const Event &e : events()) {
        if (e.call == Call::Read && e.bytes.size() >= 2) {
            out.push_back(static_cast<uint16_t>(e.bytes[0] | e.bytes[1] << 8));
        } else if (e.call == Call::Ioctl && e.request == kI2cRdwr && e.bytes.size() == 2) {
            out.push_back(static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]));
        }
    }
    return out;
}

std::vector<unsigned> waits()
{
    std::vector<unsigned> out;
    for (const Event &e : events()) {
        if (e.call == Call::Usleep) {
            out.push_back(e.us);
        }
    }
    return out;
}

int open_count()
{
    int n = 0;
    for (const Event &e : events()) {
        n += e.call == Call::Open && e.result >= 0;
    }
    return n;
}

int open_descriptors() { return static_cast<int>(st().fds.size()); }

uint8_t reg(uint16_t addr) { return st().regs[addr]; }

void set_reg(uint16_t addr, uint8_t value) { st().regs[addr] = value; }

void script(uint16_t addr, std::vector<int> values)
{
    st().scripts[addr] = std::deque<int>(values.begin(), values.end());
}

void fail(Fault f, int times)
{
    st().faults[static_cast<int>(f)] = times;
    st().spared[static_cast<int>(f)] = 0;
}

void fail_nth(Fault f, int k)
{
    st().faults[static_cast<int>(f)] = k > 0 ? 1 : 0;
    st().spared[static_cast<int>(f)] = k > 0 ? k - 1 : 0;
}

} // namespace vsensor

// ---- The program's system calls --------------------------------------------

#define VSENSOR_SYMBOL(name) __asm__(#name) __attribute__((visibility("default")))

extern "C" {
int vsensor_open(const char *path, int flags, ...) VSENSOR_SYMBOL(open);
int vsensor_open64(const char *path, int flags, ...) VSENSOR_SYMBOL(open64);
int vsensor_open_2(const char *path, int flags) VSENSOR_SYMBOL(__open_2);
int vsensor_open64_2(const char *path, int flags) VSENSOR_SYMBOL(__open64_2);
int vsensor_openat(int dirfd, const char *path, int flags, ...) VSENSOR_SYMBOL(openat);
int vsensor_openat64(int dirfd, const char *path, int flags, ...) VSENSOR_SYMBOL(openat64);
int vsensor_ioctl(int fd, unsigned long request, ...) VSENSOR_SYMBOL(ioctl);
#if __TIMESIZE == 32
int vsensor_ioctl_time64(int fd, unsigned long request, ...) VSENSOR_SYMBOL(__ioctl_time64);
#endif
ssize_t vsensor_read(int fd, void *buf, size_t count) VSENSOR_SYMBOL(read);
ssize_t vsensor_read_chk(int fd, void *buf, size_t count, size_t buflen) VSENSOR_SYMBOL(__read_chk);
ssize_t vsensor_write(int fd, const void *buf, size_t count) VSENSOR_SYMBOL(write);
int vsensor_close(int fd) VSENSOR_SYMBOL(close);
int vsensor_usleep(useconds_t us) VSENSOR_SYMBOL(usleep);
}

using vsensor::next;

int vsensor_open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = vsensor::mode_arg(flags, ap);
    va_end(ap);
    if (vsensor::is_watched_path(path)) {
        return vsensor::watch_open(path, flags, next().open(path, flags, mode));
    }
    return vsensor::is_i2c(path) ? vsensor::open_device(path, flags) : next().open(path, flags, mode);
}

int vsensor_open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = vsensor::mode_arg(flags, ap);
    va_end(ap);
    if (vsensor::is_watched_path(path)) {
        return vsensor::watch_open(path, flags, next().open64(path, flags, mode));
    }
    return vsensor::is_i2c(path) ? vsensor::open_device(path, flags) : next().open64(path, flags, mode);
}

int vsensor_open_2(const char *path, int flags)
{
    if (vsensor::is_watched_path(path)) {
        return vsensor::watch_open(path, flags, next().open_2(path, flags));
    }
    return vsensor::is_i2c(path) ? vsensor::open_device(path, flags) : next().open_2(path, flags);
}

int vsensor_open64_2(const char *path, int flags)
{
    if (vsensor::is_watched_path(path)) {
        return vsensor::watch_open(path, flags, next().open64_2(path, flags));
    }
    return vsensor::is_i2c(path) ? vsensor::open_device(path, flags) : next().open64_2(path, flags);
}

int vsensor_openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = vsensor::mode_arg(flags, ap);
    va_end(ap);
    if (vsensor::is_watched_path(path)) {
        return vsensor::watch_open(path, flags, next().openat(dirfd, path, flags, mode));
    }
    return vsensor::is_i2c(path) ? vsensor::open_device(path, flags)
                                 : next().openat(dirfd, path, flags, mode);
}

int vsensor_openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = vsensor::mode_arg(flags, ap);
    va_end(ap);
    if (vsensor::is_watched_path(path)) {
        return vsensor::watch_open(path, flags, next().openat64(dirfd, path, flags, mode));
    }
    return vsensor::is_i2c(path) ? vsensor::open_device(path, flags)
                                 : next().openat64(dirfd, path, flags, mode);
}

int vsensor_ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (vsensor::is_watched(fd)) {
        return vsensor::watch_ioctl(fd, request, arg, next().ioctl);
    }
    return vsensor::is_virtual(fd) ? vsensor::ioctl_device(fd, request, arg) : next().ioctl(fd, request, arg);
}

#if __TIMESIZE == 32
// The ioctl of programs built with 64-bit time on a 32-bit target.
int vsensor_ioctl_time64(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (vsensor::is_watched(fd)) {
        return vsensor::watch_ioctl(fd, request, arg, next().ioctl_time64);
    }
    return vsensor::is_virtual(fd) ? vsensor::ioctl_device(fd, request, arg)
                                   : next().ioctl_time64(fd, request, arg);
}
#endif

ssize_t vsensor_read(int fd, void *buf, size_t count)
{
    if (vsensor::is_watched(fd)) {
        return vsensor::watch_read(fd, buf, count, vsensor::plain_read, count);
    }
    return vsensor::is_virtual(fd) ? vsensor::read_device(fd, buf, count) : next().read(fd, buf, count);
}

// The checked read of fortified builds: a count beyond the buffer aborts.
ssize_t vsensor_read_chk(int fd, void *buf, size_t count, size_t buflen)
{
    if (vsensor::is_watched(fd)) {
        return vsensor::watch_read(fd, buf, count, vsensor::checked_read, buflen);
    }
    if (!vsensor::is_virtual(fd)) {
        return next().read_chk(fd, buf, count, buflen);
    }
    if (count > buflen) {
        std::fprintf(stderr, "vsensor: read of %zu bytes into a %zu-byte buffer\n", count, buflen);
        std::abort();
    }
    return vsensor::read_device(fd, buf, count);
}

ssize_t vsensor_write(int fd, const void *buf, size_t count)
{
    if (vsensor::is_watched(fd)) {
        return vsensor::watch_write(fd, buf, count);
    }
    return vsensor::is_virtual(fd) ? vsensor::write_device(fd, buf, count) : next().write(fd, buf, count);
}

int vsensor_close(int fd)
{
    if (vsensor::is_watched(fd)) {
        return vsensor::watch_close(fd);
    }
    return vsensor::is_virtual(fd) ? vsensor::close_device(fd) : next().close(fd);
}

int vsensor_usleep(useconds_t us)
{
    int r = 0;
    int err = 0;
    if (!vsensor::enabled()) {
        r = next().usleep(us);
        if (!vsensor::st().watch) {
            return r;
        }
        err = errno;
    }
    vsensor::Event &e = vsensor::event(vsensor::Call::Usleep, -1);
    e.us = us;
    return static_cast<int>(vsensor::done(e, r, err));
}
