// SPDX-License-Identifier: MIT
// A C driver of the plug-in that needs nothing but the C library, so that
// the same run is made against any C library the plug-in is built for.
//
// It plays the platform (the seven platform functions), loads the plug-in
// with dlopen and runs one camera's life: the error reports, the default
// records, start-up, an AE ramp with gain updates and compensation, a slow
// frame rate, defect-pixel detection, exit. Everything goes to standard
// output as one line per event (line-buffered, so that it interleaves with
// the plug-in's own report lines on standard error as they happen): every
// call on the I2C device, every sleep, every record byte. Two runs against
// two C libraries must print the same bytes.
//
// The I2C calls (open, ioctl, read, write, close, usleep) are defined here
// and exported, so that the plug-in binds to them: with --i2c virtual they
// are served by a small register file standing in for the sensor on
// /dev/i2c-<bus> and usleep does not sleep; with --i2c real they go on to
// the C library's own functions (the kernel's i2c-dev) and are only logged.
//
//   libc_driver PLUGIN [--i2c virtual|real] [--bus N]
// Exit status: 0 the run completed, 1 a platform call failed or the plug-in
// could not be loaded, 2 bad usage.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sc2335/ae_default.h>
#include <sc2335/awb_default.h>
#include <sc2335/isp_default.h>
#include <sc2335/sc2335.h>
#include <sc2335/sns_image_mode.h>

#define kPipe 0
#define kDeviceAddr 0x30
#define kRegCount 65536
#define kFrames 90

// ---- The log --------------------------------------------------------------

static void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
    fputc('\n', stdout);
}

// ---- The I2C device: the stand-in, or the kernel's, watched ---------------

static int g_real;                         // 1: the kernel's device
static char g_busPath[32];                 // "/dev/i2c-<bus>"
static int g_quiet;                        // 1: the driver's own seed and restore writes
static unsigned char g_regs[kRegCount];    // the stand-in's register file
static unsigned char g_written[kRegCount]; // 1: written during the run
static int g_fds[8];                       // descriptors of the device, 0: free slot
static unsigned g_writes, g_reads, g_sleeps;

typedef int (*OpenFn)(const char *, int, ...);
typedef int (*CloseFn)(int);
typedef ssize_t (*ReadFn)(int, void *, size_t);
typedef ssize_t (*WriteFn)(int, const void *, size_t);
typedef int (*IoctlFn)(int, unsigned long, ...);
typedef int (*UsleepFn)(useconds_t);

// The C library's own function of that name.
static void *next_fn(const char *name)
{
    void *fn = dlsym(RTLD_NEXT, name);
    if (fn == NULL) {
        fprintf(stderr, "libc_driver: no %s after this program: %s\n", name, dlerror());
        _exit(1);
    }
    return fn;
}

static int is_device(int fd)
{
    for (size_t i = 0; i < sizeof g_fds / sizeof g_fds[0]; ++i) {
        if (fd > 0 && g_fds[i] == fd) {
            return 1;
        }
    }
    return 0;
}

static void track(int fd, int on)
{
    for (size_t i = 0; i < sizeof g_fds / sizeof g_fds[0]; ++i) {
        if (g_fds[i] == (on ? 0 : fd)) {
            g_fds[i] = on ? fd : 0;
            return;
        }
    }
}

// " = RESULT" or " = -1, errno N": the number, since the messages are each
// C library's own.
static void say_result(const char *what, long result, int err)
{
    if (!g_quiet) {
        if (result < 0) {
            say("i2c %s = %ld, errno %d", what, result, err);
        } else {
            say("i2c %s = %ld", what, result);
        }
    }
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(ap, unsigned) : 0;
    va_end(ap);
    OpenFn real = (OpenFn)next_fn("open");
    if (strncmp(path, "/dev/i2c-", 9) != 0) {
        return real(path, flags, mode);
    }
    // The stand-in serves its one bus; every other path, and every path of
    // the real device, is the C library's.
    int fd = g_real || strcmp(path, g_busPath) != 0 ? real(path, flags, mode) : real("/dev/null", O_RDWR);
    int err = errno;
    char what[96];
    snprintf(what, sizeof what, "open %s flags 0x%x", path, (unsigned)flags);
    say_result(what, fd < 0 ? -1 : 0, err);
    if (fd >= 0) {
        track(fd, 1);
    }
    errno = err;
    return fd;
}

int close(int fd)
{
    int device = is_device(fd);
    int r = ((CloseFn)next_fn("close"))(fd);
    int err = errno;
    if (device) {
        track(fd, 0);
        say_result("close", r, err);
    }
    errno = err;
    return r;
}

static void note_write(unsigned addr, unsigned value)
{
    g_written[addr] = 1;
    ++g_writes;
    if (!g_quiet) {
        say("i2c w 0x%04x 0x%02x", addr, value);
    }
}

ssize_t write(int fd, const void *buf, size_t count)
{
    if (!is_device(fd)) {
        return ((WriteFn)next_fn("write"))(fd, buf, count);
    }
    const unsigned char *b = buf;
    ssize_t r = (ssize_t)count;
    int err = 0;
    if (g_real) {
        r = ((WriteFn)next_fn("write"))(fd, buf, count);
        err = errno;
    } else if (count == 3) {
        g_regs[b[0] << 8 | b[1]] = b[2];
    }
    if (count == 3 && r == 3) {
        note_write((unsigned)(b[0] << 8 | b[1]), b[2]);
    } else {
        char what[48];
        snprintf(what, sizeof what, "write of %zu bytes", count);
        say_result(what, r, err);
    }
    errno = err;
    return r;
}

// The stand-in's plain read: the address in bytes 0 and 1, low byte first,
// the value back in byte 0.
ssize_t read(int fd, void *buf, size_t count)
{
    if (!is_device(fd)) {
        return ((ReadFn)next_fn("read"))(fd, buf, count);
    }
    unsigned char *b = buf;
    unsigned addr = count >= 2 ? (unsigned)(b[1] << 8 | b[0]) : 0;
    ssize_t r = (ssize_t)count;
    int err = 0;
    if (g_real) {
        r = ((ReadFn)next_fn("read"))(fd, buf, count);
        err = errno;
    } else if (count >= 2) {
        b[0] = g_regs[addr];
    } else {
        r = -1;
        err = EINVAL;
    }
    ++g_reads;
    char what[64];
    snprintf(what, sizeof what, "r 0x%04x (%zu bytes) -> 0x%02x", addr, count, r > 0 ? b[0] : 0);
    say_result(what, r, err);
    errno = err;
    return r;
}

// The stand-in's combined read: one write of the address (high byte first),
// one read of the value.
static int rdwr(struct i2c_rdwr_ioctl_data *x)
{
    if (x->nmsgs != 2 || x->msgs[0].len != 2 || (x->msgs[1].flags & I2C_M_RD) == 0 || x->msgs[1].len < 1) {
        errno = EINVAL;
        return -1;
    }
    x->msgs[1].buf[0] = g_regs[x->msgs[0].buf[0] << 8 | x->msgs[0].buf[1]];
    return 2;
}

#ifdef __GLIBC__
int ioctl(int fd, unsigned long request, ...)
#else
int ioctl(int fd, int request, ...)
#endif
{
    va_list ap;
    va_start(ap, request);
    unsigned long arg = va_arg(ap, unsigned long);
    va_end(ap);
    if (!is_device(fd)) {
        return ((IoctlFn)next_fn("ioctl"))(fd, (unsigned long)request, arg);
    }
    int r = 0, err = 0;
    if (g_real) {
        r = ((IoctlFn)next_fn("ioctl"))(fd, (unsigned long)request, arg);
        err = errno;
    } else if ((unsigned long)request == I2C_RDWR) {
        r = rdwr((struct i2c_rdwr_ioctl_data *)arg);
        err = errno;
    }
    char what[64];
    if ((unsigned long)request == I2C_RDWR) {
        struct i2c_rdwr_ioctl_data *x = (struct i2c_rdwr_ioctl_data *)arg;
        ++g_reads;
        snprintf(what, sizeof what, "rdwr 0x%04x -> 0x%02x",
                 (unsigned)(x->msgs[0].buf[0] << 8 | x->msgs[0].buf[1]), r >= 0 ? x->msgs[1].buf[0] : 0);
    } else {
        snprintf(what, sizeof what, "ioctl 0x%04lx 0x%02lx", (unsigned long)request, arg);
    }
    say_result(what, r, err);
    errno = err;
    return r;
}

int usleep(useconds_t us)
{
    ++g_sleeps;
    say("sleep %u us", (unsigned)us);
    return g_real ? ((UsleepFn)next_fn("usleep"))(us) : 0;
}

// The driver's own writes over the bus (seeds, restore), not logged one by one.
static int own_writes(const unsigned short *addrs, const unsigned char *values, size_t n)
{
    g_quiet = 1;
    int fd = open(g_busPath, O_RDWR);
    int ok = fd >= 0 && ioctl(fd, I2C_SLAVE_FORCE, (unsigned long)kDeviceAddr) == 0;
    for (size_t i = 0; ok && i < n; ++i) {
        unsigned char b[3] = {(unsigned char)(addrs[i] >> 8), (unsigned char)addrs[i], values[i]};
        ok = write(fd, b, 3) == 3;
    }
    if (fd >= 0) {
        close(fd);
    }
    g_quiet = 0;
    return ok;
}

// ---- The platform ---------------------------------------------------------

static IspSnsCallbacks g_isp;
static AeSnsCallbacks g_ae;
static AwbSnsCallbacks g_awb;
static uint32_t g_expLevel;

int32_t QZ_API_ISP_SensorRegCallBack(int32_t pipe, SnsIdent *pstSnsId, IspSnsCallbacks *pstCallbacks)
{
    say("platform: ISP registration, pipe %d, sensor %u", (int)pipe, (unsigned)pstSnsId->u32SensorId);
    g_isp = *pstCallbacks;
    return 0;
}

int32_t QZ_API_AE_SensorRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent *pstSnsId,
                                    AeSnsCallbacks *pstCallbacks)
{
    say("platform: AE registration, pipe %d, sensor %u, %s", (int)pipe, (unsigned)pstSnsId->u32SensorId,
        pstAeLib->acLibName);
    g_ae = *pstCallbacks;
    return 0;
}

int32_t QZ_API_AWB_SensorRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent *pstSnsId,
                                     AwbSnsCallbacks *pstCallbacks)
{
    say("platform: AWB registration, pipe %d, sensor %u, %s", (int)pipe, (unsigned)pstSnsId->u32SensorId,
        pstAwbLib->acLibName);
    g_awb = *pstCallbacks;
    return 0;
}

int32_t QZ_API_ISP_SensorUnRegCallBack(int32_t pipe, SnsIdent stSnsId)
{
    say("platform: ISP unregistration, pipe %d, sensor %u", (int)pipe, (unsigned)stSnsId.u32SensorId);
    return 0;
}

int32_t QZ_API_AE_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAeLib, SnsIdent stSnsId)
{
    say("platform: AE unregistration, pipe %d, sensor %u, %s", (int)pipe, (unsigned)stSnsId.u32SensorId,
        pstAeLib->acLibName);
    return 0;
}

int32_t QZ_API_AWB_SensorUnRegCallBack(int32_t pipe, LibDesc *pstAwbLib, SnsIdent stSnsId)
{
    say("platform: AWB unregistration, pipe %d, sensor %u, %s", (int)pipe, (unsigned)stSnsId.u32SensorId,
        pstAwbLib->acLibName);
    return 0;
}

int32_t QZ_API_ISP_QueryExposureInfo(int32_t pipe, IspExpInfo *pstExpInfo)
{
    (void)pipe;
    pstExpInfo->u32ExpLevel = g_expLevel;
    return 0;
}

// ---- The records ----------------------------------------------------------

// The bytes of a record, 32 a line: "record NAME +OFFSET HEX".
static void dump(const char *name, const void *p, size_t n)
{
    const unsigned char *b = p;
    for (size_t off = 0; off < n; off += 32) {
        char hex[65];
        size_t k = 0;
        for (; k < 32 && off + k < n; ++k) {
            snprintf(hex + 2 * k, 3, "%02x", b[off + k]);
        }
        hex[2 * k] = '\0';
        say("record %s +%04zx %s", name, off, hex);
    }
}

// The sizes of the tuning tables the ISP library reads at each slot of the
// default record (0: the slot is null).
static const size_t kTableBytes[ISP_TABLE_SLOT_NUM] = {
    536, 68, 1032, 2052, 3048, 136, 68, 4628, 104, 36, 332, 292, 0, 0, 68, 16, 80,
};

// The ISP record with its table addresses left out (they are where each
// loader put the library), and each table's bytes.
static void dump_isp(const IspCmosDefault *d)
{
    IspCmosDefault copy = *d;
    for (unsigned k = 0; k < ISP_TABLE_SLOT_NUM; ++k) {
        char name[16];
        snprintf(name, sizeof name, "table%u", k);
        if ((d->apTable[k] == NULL) != (kTableBytes[k] == 0)) {
            say("record %s: %s", name,
                d->apTable[k] == NULL ? "null, a table expected" : "a table, null expected");
        } else if (d->apTable[k] != NULL) {
            dump(name, d->apTable[k], kTableBytes[k]);
        }
        copy.apTable[k] = NULL;
    }
    dump("isp", &copy, sizeof copy);
}

static AeSnsDefault g_aeDft;

static int fetch_defaults(void)
{
    static IspCmosDefault isp;
    IspBlackLevel black;
    AwbSnsDefault awb;
    memset(&isp, 0, sizeof isp);
    memset(&black, 0, sizeof black);
    memset(&awb, 0, sizeof awb);
    memset(&g_aeDft, 0, sizeof g_aeDft);
    int32_t s[4] = {g_isp.pfnGetIspDefault(kPipe, &isp), g_isp.pfnGetIspBlackLevel(kPipe, &black),
                    g_ae.pfnGetAeDefault(kPipe, &g_aeDft), g_awb.pfnGetAwbDefault(kPipe, &awb)};
    say("defaults: status %d %d %d %d", (int)s[0], (int)s[1], (int)s[2], (int)s[3]);
    dump_isp(&isp);
    dump("black", &black, sizeof black);
    dump("ae", &g_aeDft, sizeof g_aeDft);
    dump("awb", &awb, sizeof awb);
    return s[0] || s[1] || s[2] || s[3];
}

// ---- The run --------------------------------------------------------------

static const SnsObj *g_obj;
static SnsI2cEntry g_pending[SNS_REG_ENTRY_NUM];
static unsigned g_pendingCount;

// The changes handed over and written as the platform writes them: delay 0
// at once, delay 1 at the start of the next frame.
static void hand_over(void)
{
    static SnsRegsInfo list;
    list.bIncremental = 1;
    int32_t s = g_isp.pfnGetSnsRegsInfo(kPipe, &list);
    unsigned flagged = 0;
    for (uint32_t i = 0; s == 0 && i < list.u32RegNum && i < SNS_REG_ENTRY_NUM; ++i) {
        const SnsI2cEntry *e = &list.astI2cEntry[i];
        if (!e->bUpdate) {
            continue;
        }
        ++flagged;
        if (e->u8DelayFrames == 0) {
            (void)g_obj->pfnWriteReg(kPipe, e->u32RegAddr, e->u32Data);
        } else {
            g_pending[g_pendingCount++] = *e;
        }
    }
    say("hand-over: status %d, %u entries, %u flagged", (int)s, (unsigned)list.u32RegNum, flagged);
}

static void write_pending(void)
{
    for (unsigned i = 0; i < g_pendingCount; ++i) {
        (void)g_obj->pfnWriteReg(kPipe, g_pending[i].u32RegAddr, g_pending[i].u32Data);
    }
    g_pendingCount = 0;
}

// The exposure wanted in frame n, in lines at gain 1 (times 16): up by a
// fifth a frame to a bright limit, then down again.
static uint64_t wanted_exposure(unsigned n)
{
    uint64_t e = 200 * 16;
    unsigned up = n < 45 ? n : 90 - n;
    for (unsigned i = 0; i < up; ++i) {
        e = e * 6 / 5;
    }
    return e;
}

// One frame of the AE library's decisions: integration time first, then
// the analogue gain, then the digital gain for the rest.
static void ae_frame(unsigned n)
{
    uint64_t e = wanted_exposure(n);
    uint32_t maxLines = g_aeDft.stIntTimeRange.u32Max;
    uint32_t lines = e / 16 < maxLines ? (uint32_t)(e / 16) : maxLines;
    if (lines < g_aeDft.stIntTimeRange.u32Min) {
        lines = g_aeDft.stIntTimeRange.u32Min;
    }
    uint64_t gain = e * 1024 / 16 / lines;
    uint32_t again = gain < g_aeDft.stAgainRange.u32Max ? (uint32_t)gain : g_aeDft.stAgainRange.u32Max;
    uint32_t againCode = 0, dgainCode = 0;
    g_ae.pfnAgainCalcTable(kPipe, &again, &againCode);
    uint64_t rest = gain * 1024 / (again ? again : 1024);
    uint32_t dgain = rest < g_aeDft.stDgainRange.u32Max ? (uint32_t)rest : g_aeDft.stDgainRange.u32Max;
    if (dgain < 1024) {
        dgain = 1024;
    }
    g_ae.pfnDgainCalcTable(kPipe, &dgain, &dgainCode);
    g_ae.pfnInttimeUpdate(kPipe, lines);
    g_expLevel = (uint32_t)(((uint64_t)again * dgain >> 10) * 100 >> 10);
    g_ae.pfnGainsUpdate(kPipe, againCode, dgainCode);
    say("frame %u: %u lines, again %u (0x%04x), dgain %u (0x%04x), level %u", n, (unsigned)lines,
        (unsigned)again, (unsigned)againCode, (unsigned)dgain, (unsigned)dgainCode, (unsigned)g_expLevel);
}

// Frame-rate changes at fixed frames: 25 fps, a slow frame, back to 30.
static void frame_rate(unsigned n)
{
    if (n == 20) {
        g_ae.pfnFpsSet(kPipe, 25.0f, &g_aeDft);
    } else if (n == 50) {
        g_ae.pfnSlowFramerateSet(kPipe, 4480, &g_aeDft);
    } else if (n == 60) {
        g_ae.pfnFpsSet(kPipe, 30.0f, &g_aeDft);
    } else {
        return;
    }
    say("frame %u: frame %u lines, integration %u..%u lines", n, (unsigned)g_aeDft.u32FrameLen,
        (unsigned)g_aeDft.stIntTimeRange.u32Min, (unsigned)g_aeDft.stIntTimeRange.u32Max);
}

// Detection from frame 30 for 4 frames; the AE loop is held meanwhile and in
// the frame that ends it.
static int detecting(unsigned n)
{
    if (n == 30 || n == 34) {
        say("frame %u: pixel detection %s", n, n == 30 ? "on" : "off");
        g_isp.pfnSetPixelDetect(kPipe, n == 30);
    }
    return n >= 30 && n <= 34;
}

static void frames(void)
{
    g_ae.pfnFpsSet(kPipe, 30.0f, &g_aeDft);
    hand_over();
    for (unsigned n = 0; n < kFrames; ++n) {
        write_pending();
        if (!detecting(n)) {
            frame_rate(n);
            ae_frame(n);
        }
        hand_over();
    }
    write_pending();
}

static LibDesc g_aeLib = {1, "libc_driver AE"};
static LibDesc g_awbLib = {2, "libc_driver AWB"};

// What the plug-in reports on standard error: a read before the bus is
// open, a null record, a pipe without a context, a bus that does not exist.
static void error_reports(void)
{
    say("errors: read before start-up = %d", (int)g_obj->pfnReadReg(kPipe, 0x3040));
    say("errors: null list = %d", (int)g_isp.pfnGetSnsRegsInfo(kPipe, NULL));
    say("errors: pipe 3 defaults = %d", (int)g_isp.pfnGetIspBlackLevel(3, NULL));
    SnsBusInfo bus = {.u8I2cBus = 200};
    say("errors: pipe 1 on bus 200 = %d", (int)g_obj->pfnSetBusInfo(1, bus));
    g_isp.pfnSnsInit(1);
    say("errors: pipe 1 exit = %d", (int)g_isp.pfnSnsExit(1));
}

static int set_up(unsigned bus)
{
    SnsBusInfo b = {.u8I2cBus = (uint8_t)bus};
    SnsInitAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.au16InitWbGain[0] = 441;
    attr.au16InitWbGain[1] = 256;
    attr.au16InitWbGain[2] = 404;
    int32_t s[3] = {g_obj->pfnSetBusInfo(kPipe, b), g_obj->pfnSetInit(kPipe, &attr),
                    g_obj->pfnRegisterCallback(kPipe, &g_aeLib, &g_awbLib)};
    say("set-up: status %d %d %d", (int)s[0], (int)s[1], (int)s[2]);
    if (s[0] || s[1] || s[2]) {
        return 1;
    }
    g_isp.pfnSnsGlobalInit(kPipe);
    SnsImageMode mode = {1920, 1080, 30.0f};
    int32_t w = g_isp.pfnSetWdrMode(kPipe, 0);
    int32_t m = g_isp.pfnSetImageMode(kPipe, &mode);
    say("modes: status %d %d", (int)w, (int)m);
    return w || m;
}

// The seeds the gain update reads: 0x3040 and the 16-bit 0x3974/0x3975,
// whose value 0x1020 lets the exposure level choose the compensation.
static const unsigned short kSeedAddrs[] = {0x3040, 0x3974, 0x3975};
static const unsigned char kSeedValues[] = {0x40, 0x10, 0x20};

static int seed(void)
{
    size_t n = sizeof kSeedAddrs / sizeof kSeedAddrs[0];
    if (!g_real) {
        for (size_t i = 0; i < n; ++i) {
            g_regs[kSeedAddrs[i]] = kSeedValues[i];
        }
        return 1;
    }
    return own_writes(kSeedAddrs, kSeedValues, n);
}

// On a real device, every register the run wrote back to 0, so that the
// next run starts from the same register file.
static int restore(void)
{
    static unsigned short addrs[kRegCount];
    static unsigned char zeros[kRegCount];
    size_t n = 0;
    for (unsigned a = 0; a < kRegCount; ++a) {
        if (g_written[a]) {
            addrs[n++] = (unsigned short)a;
        }
    }
    say("summary: %u register writes on %u registers, %u reads, %u sleeps", g_writes, (unsigned)n, g_reads,
        g_sleeps);
    return !g_real || own_writes(addrs, zeros, n);
}

static int run(const char *path, unsigned bus)
{
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "libc_driver: cannot load the plug-in: %s\n", dlerror());
        return 1;
    }
    g_obj = (const SnsObj *)dlsym(lib, "stSnsSC2335Obj");
    if (g_obj == NULL) {
        fprintf(stderr, "libc_driver: %s has no stSnsSC2335Obj\n", path);
        return 1;
    }
    say("loaded: plug-in %s", SC2335_VERSION_STRING);
    if (!seed()) {
        fprintf(stderr, "libc_driver: seed writes on %s failed: errno %d\n", g_busPath, errno);
        return 1;
    }
    if (set_up(bus)) {
        return 1;
    }
    error_reports();
    int failed = fetch_defaults();
    say("start-up");
    g_isp.pfnSnsInit(kPipe);
    frames();
    int32_t e = g_isp.pfnSnsExit(kPipe);
    int32_t u = g_obj->pfnUnRegisterCallback(kPipe, &g_aeLib, &g_awbLib);
    say("exit: status %d %d", (int)e, (int)u);
    if (!restore()) {
        fprintf(stderr, "libc_driver: restore writes on %s failed: errno %d\n", g_busPath, errno);
        failed = 1;
    }
    return failed || e || u;
}

int main(int argc, char **argv)
{
    unsigned long bus = 0;
    setvbuf(stdout, NULL, _IOLBF, 0);
    int bad = argc < 2;
    for (int i = 2; i < argc && !bad; i += 2) {
        const char *v = i + 1 < argc ? argv[i + 1] : NULL;
        char *end = NULL;
        if (v != NULL && strcmp(argv[i], "--i2c") == 0 && (!strcmp(v, "real") || !strcmp(v, "virtual"))) {
            g_real = strcmp(v, "real") == 0;
        } else if (v != NULL && strcmp(argv[i], "--bus") == 0 && (bus = strtoul(v, &end, 10)) <= 255 &&
                   *v != '\0' && *end == '\0') {
        } else {
            bad = 1;
        }
    }
    if (bad) {
        fprintf(stderr, "usage: libc_driver PLUGIN [--i2c virtual|real] [--bus N]\n");
        return 2;
    }
    snprintf(g_busPath, sizeof g_busPath, "/dev/i2c-%lu", bus);
    int rc = run(argv[1], (unsigned)bus);
    say("end: status %d", rc);
    return rc;
}
