// SPDX-License-Identifier: MIT
// The virtual sensor on its own: the program's system calls, made directly,
// reach the virtual device for /dev/i2c-N and the C library for the rest.
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "vsensor/vsensor.h"

// The C library's entry points that fortified or large-file builds call.
extern "C" int __open_2(const char *path, int flags);
extern "C" int __open64_2(const char *path, int flags);
// buflen is the size of the destination; the C library ends the program when count exceeds it.
extern "C" ssize_t __read_chk(int fd, void *buf, size_t count, size_t buflen);
#if __TIMESIZE == 32
extern "C" int __ioctl_time64(int fd, unsigned long request, ...);
#endif

namespace {

using vsensor::Call;
using vsensor::Fault;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Plain read of one register as the plug-in does it: address low byte first
// in a zeroed buffer, value back in byte 0; -1 when the read fails.
int read_reg(int fd, uint16_t addr)
{
    // The buffer carries the request as well as the answer: for 0x3e01 it goes in as 01 3e 00, and
    // the value replaces the 01. Register values are 0 to 255, so -1 cannot be mistaken for one.
    uint8_t buf[4] = {static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8), 0, 0};
    return read(fd, buf, 3) < 0 ? -1 : buf[0];
}

// Register write as the plug-in does it: address high byte first, then the value.
ssize_t write_reg(int fd, uint16_t addr, uint8_t value)
{
    // Writing 0x8c to 0x3e01 sends 3e 01 8c, and success returns 3, the number of bytes.
    uint8_t buf[3] = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr), value};
    return write(fd, buf, sizeof(buf));
}

class VsensorTest : public ::testing::Test {
  protected:
    // The virtual sensor's state outlives a single test, so it is cleared on both sides of each
    // one.
    void SetUp() override { vsensor::reset(); }
    void TearDown() override { vsensor::reset(); }

    // A device opened and bound to the sensor.
    static int bound_device()
    {
        // The descriptor is left open for the reset in TearDown to close. The open and the binding
        // each add an event to the log, so tests that index events from the start open the device
        // themselves.
        int fd = open("/dev/i2c-0", O_RDWR);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ioctl(fd, I2C_SLAVE_FORCE, vsensor::kDeviceAddr), 0);
        return fd;
    }
};

// Combined write-then-read of one register; the read message's buffer
// starts at 0xEE so that an untouched buffer shows.
struct Combined {
    static constexpr uint16_t kDev = vsensor::kDeviceAddr;
    uint8_t addr[2];
    uint8_t value = 0xEE;
    i2c_msg msgs[2];
    // xfer points at msgs, and msgs at addr and value, all inside this object. A copy would still
    // transfer through the original's buffers, so it is passed by reference.
    i2c_rdwr_ioctl_data xfer{msgs, 2};

    explicit Combined(uint16_t reg)
        : addr{static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)}, msgs{{kDev, 0, 2, addr},
                                                                                {kDev, I2C_M_RD, 1, &value}}
    {
    }
    // I2C_RDWR returns the number of messages carried out, so success is 2 here, not a byte count.
    int run(int fd) { return ioctl(fd, I2C_RDWR, &xfer); }
};

// ---- Opening and closing --------------------------------------------------

TEST_F(VsensorTest, OpenGivesARealDescriptorAndLogsPathAndFlags)
{
    int fd = open("/dev/i2c-255", O_RDWR);
    ASSERT_GE(fd, 0);
    // The number is a live descriptor, so files opened meanwhile never get it.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    int other = open("/dev/null", O_RDONLY);
    EXPECT_NE(other, fd);
    EXPECT_EQ(close(other), 0);

    ASSERT_EQ(vsensor::events().size(), 1u);
    const vsensor::Event &e = vsensor::events()[0];
    EXPECT_EQ(e.call, Call::Open);
    EXPECT_EQ(e.path, "/dev/i2c-255");
    EXPECT_EQ(e.flags, O_RDWR);
    EXPECT_EQ(e.fd, fd);
    EXPECT_EQ(e.result, fd);
    EXPECT_EQ(vsensor::open_count(), 1);

    EXPECT_EQ(close(fd), 0);
    ASSERT_EQ(vsensor::events().size(), 2u);
    EXPECT_EQ(vsensor::events()[1].call, Call::Close);
    EXPECT_EQ(vsensor::events()[1].fd, fd);
    // Closed and forgotten: the number now goes to the C library.
    uint8_t buf[3] = {};
    EXPECT_EQ(read(fd, buf, 3), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(vsensor::events().size(), 2u);
}

TEST_F(VsensorTest, EveryOpenVariantReachesTheDevice)
{
    // Each name is an entry point of its own, so catching one says nothing about the others. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    const std::vector<std::pair<const char *, int (*)(const char *)>> variants = {
        {"open", [](const char *p) { return open(p, O_RDWR); }},
        {"open64", [](const char *p) { return open64(p, O_RDWR); }},
        {"__open_2", [](const char *p) { return __open_2(p, O_RDWR); }},
        {"__open64_2", [](const char *p) { return __open64_2(p, O_RDWR); }},
        {"openat", [](const char *p) { return openat(AT_FDCWD, p, O_RDWR); }},
        {"openat64", [](const char *p) { return openat64(AT_FDCWD, p, O_RDWR); }},
    };
    for (const auto &v : variants) {
        SCOPED_TRACE(v.first);
        // Without a reset for each variant, open_count would add up and the register would keep
        // the value written by the variant before.
        vsensor::reset();
        int fd = v.second("/dev/i2c-1");
        ASSERT_GE(fd, 0);
        EXPECT_EQ(vsensor::open_count(), 1);
        // Binding, writing and finding the value in the register file proves that the descriptor
        // belongs to the virtual device and is not just some valid number.
        EXPECT_EQ(ioctl(fd, I2C_SLAVE_FORCE, vsensor::kDeviceAddr), 0);
        EXPECT_EQ(write_reg(fd, 0x3e01, 0x20), 3);
        EXPECT_EQ(vsensor::reg(0x3e01), 0x20);
    }
}

TEST_F(VsensorTest, OtherPathsAndDescriptorsGoToTheCLibrary)
{
    char dir[] = "/tmp/vsensor-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why dir is a writable array.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/data";

    // The mode reaches the C library along with O_CREAT.
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    struct stat sb {};
    ASSERT_EQ(fstat(fd, &sb), 0);
    // 0600 has no group or other bits, so a common umask such as 022 leaves it unchanged and the
    // comparison can be exact.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    const uint8_t out[3] = {0x3e, 0x01, 0x8c};
    // These bytes have the shape of a register write, yet on an ordinary file they must stay file
    // data and leave the log empty.
    EXPECT_EQ(write(fd, out, 3), 3);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    uint8_t in[4] = {};
    EXPECT_EQ(read(fd, in, 2), 2);
    // Two bytes of in remain from in + 2, hence the last argument; the single byte asked for fits.
    EXPECT_EQ(__read_chk(fd, in + 2, 1, 2), 1);
    EXPECT_EQ(in[0], 0x3e);
    EXPECT_EQ(in[1], 0x01);
    EXPECT_EQ(in[2], 0x8c);
    int avail = -1;
    EXPECT_EQ(ioctl(fd, FIONREAD, &avail), 0);
    // Three bytes were written and 2 + 1 read back, so none are left. Starting at -1 shows a
    // request that never filled the variable in.
    EXPECT_EQ(avail, 0);
    EXPECT_EQ(close(fd), 0);
    int at = openat(AT_FDCWD, file.c_str(), O_RDONLY);
    EXPECT_GE(at, 0);
    EXPECT_EQ(close(at), 0);

    // Only "/dev/i2c-" opens a virtual device.
    EXPECT_EQ(open("/dev/i2c", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(unlink(file.c_str()), 0);
    EXPECT_EQ(rmdir(dir), 0);
    EXPECT_TRUE(vsensor::events().empty());
    EXPECT_EQ(vsensor::open_count(), 0);
}

// ---- Register access --------------------------------------------------------

TEST_F(VsensorTest, WriteTakesTheAddressHighByteFirstAndReadLowByteFirst)
{
    int fd = bound_device();
    EXPECT_EQ(write_reg(fd, 0x3e01, 0x8c), 3);
    EXPECT_EQ(vsensor::reg(0x3e01), 0x8c);
    // 0x013e is the same address with its bytes swapped; finding 0 there shows that the write did
    // not land in the wrong order.
    EXPECT_EQ(vsensor::reg(0x013e), 0);

    uint8_t buf[4] = {0x01, 0x3e, 0xAA, 0xBB};
    EXPECT_EQ(read(fd, buf, 3), 3);
    EXPECT_EQ(buf[0], 0x8c);
    EXPECT_EQ(buf[1], 0x3e); // the rest of the buffer stays as it was
    EXPECT_EQ(buf[2], 0xAA);
    EXPECT_EQ(buf[3], 0xBB);

    const vsensor::Event &r = vsensor::events().back();
    EXPECT_EQ(r.call, Call::Read);
    EXPECT_EQ(r.count, 3u);
    // bytes holds the buffer as passed in and after holds it once answered. Both stop at the count
    // of 3, so 0xBB appears in neither.
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x01, 0x3e, 0xAA}));
    EXPECT_EQ(r.after, (std::vector<uint8_t>{0x8c, 0x3e, 0xAA}));
    EXPECT_EQ(r.result, 3);

    // A write of another length is logged but sets no register.
    const uint8_t two[2] = {0x30, 0x40};
    EXPECT_EQ(write(fd, two, 2), 2);
    EXPECT_EQ(vsensor::events().back().bytes, (std::vector<uint8_t>{0x30, 0x40}));
    vsensor::set_reg(0x3040, 0x5a);
    EXPECT_EQ(read_reg(fd, 0x3040), 0x5a);

    // Neither the two-byte write nor set_reg appears here: only complete register writes made
    // through the descriptor are listed.
    EXPECT_EQ(vsensor::writes(), (Writes{{0x3e01, 0x8c}}));
    EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3e01, 0x3040}));
}

TEST_F(VsensorTest, TransfersNeedTheDescriptorBoundToTheSensor)
{
    struct Case {
        const char *name;
        unsigned long request; // 0: no binding
        unsigned long addr;
        bool answers;
    };
    // 0x60 is 0x30 shifted left by one, the address with room for the direction bit. Binding to it
    // succeeds, and only the transfers that follow fail, with ENXIO.
    const Case cases[] = {
        {"unbound", 0, 0, false},
        {"I2C_SLAVE_FORCE 0x30", I2C_SLAVE_FORCE, 0x30, true},
        {"I2C_SLAVE 0x30", I2C_SLAVE, 0x30, true},
        {"8-bit form 0x60", I2C_SLAVE_FORCE, 0x60, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vsensor::reset();
        int fd = open("/dev/i2c-0", O_RDWR);
        if (c.request != 0) {
            EXPECT_EQ(ioctl(fd, c.request, c.addr), 0);
            EXPECT_EQ(vsensor::events().back().arg, c.addr);
        }
        EXPECT_EQ(write_reg(fd, 0x0100, 0x01), c.answers ? 3 : -1);
        if (!c.answers) {
            EXPECT_EQ(errno, ENXIO);
        }
        EXPECT_EQ(read_reg(fd, 0x0100), c.answers ? 0x01 : -1);
        EXPECT_EQ(vsensor::reg(0x0100), c.answers ? 0x01 : 0x00);
    }
}

TEST_F(VsensorTest, ReadTooShortForAnAddressFails)
{
    // The descriptor is bound, so the failure can only come from the length: an address takes two
    // bytes and the read offers one.
    int fd = bound_device();
    uint8_t buf[1] = {0x40};
    EXPECT_EQ(read(fd, buf, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    // With no complete address there is no register to name, so this failure is not listed, unlike
    // a scripted one.
    EXPECT_TRUE(vsensor::reads().empty());
}

TEST_F(VsensorTest, OtherRequestsAreLoggedAndSucceed)
{
    int fd = bound_device();
    EXPECT_EQ(ioctl(fd, 0x0705UL /* I2C_FUNCS */, 0UL), 0);
    EXPECT_EQ(vsensor::events().back().call, Call::Ioctl);
    EXPECT_EQ(vsensor::events().back().request, 0x0705u);
}

#if __TIMESIZE == 32
TEST_F(VsensorTest, TimeBits64IoctlReachesTheDevice)
{
    int fd = open("/dev/i2c-0", O_RDWR);
    EXPECT_EQ(__ioctl_time64(fd, I2C_SLAVE_FORCE, vsensor::kDeviceAddr), 0);
    // An unbound descriptor would fail with ENXIO, so the full count shows that the binding made
    // through this entry point took effect.
    EXPECT_EQ(write_reg(fd, 0x0103, 0x01), 3);
}
#endif

// ---- Combined read ------------------------------------------------------------

TEST_F(VsensorTest, CombinedReadTakesTheAddressHighByteFirst)
{
    int fd = open("/dev/i2c-0", O_RDWR); // I2C_RDWR addresses each message itself
    vsensor::set_reg(0x3040, 0x41);
    Combined c(0x3040);
    EXPECT_EQ(c.run(fd), 2);
    EXPECT_EQ(c.value, 0x41);

    const vsensor::Event &e = vsensor::events().back();
    EXPECT_EQ(e.request, static_cast<unsigned long>(I2C_RDWR));
    // For a combined transfer, bytes is the address message and after is what the read message
    // received.
    EXPECT_EQ(e.bytes, (std::vector<uint8_t>{0x30, 0x40}));
    EXPECT_EQ(e.after, (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(e.result, 2);
    EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3040}));
    EXPECT_TRUE(vsensor::writes().empty());
}

TEST_F(VsensorTest, MisshapenCombinedTransfersFail)
{
    struct Case {
        const char *name;
        void (*spoil)(Combined &);
        int err;
    };
    // Each case spoils one property of a valid transfer. A wrong shape gives EINVAL, while a
    // well-formed transfer to an address nobody answers gives ENXIO.
    const Case cases[] = {
        {"one message", [](Combined &c) { c.xfer.nmsgs = 1; }, EINVAL},
        {"one address byte", [](Combined &c) { c.msgs[0].len = 1; }, EINVAL},
        {"both writes", [](Combined &c) { c.msgs[1].flags = 0; }, EINVAL},
        {"read first", [](Combined &c) { c.msgs[0].flags = I2C_M_RD; }, EINVAL},
        {"empty read", [](Combined &c) { c.msgs[1].len = 0; }, EINVAL},
        {"other device", [](Combined &c) { c.msgs[0].addr = c.msgs[1].addr = 0x60; }, ENXIO},
    };
    // Being bound to the right sensor does not rescue the "other device" case, since the address
    // in each message is the one that counts.
    int fd = bound_device();
    vsensor::set_reg(0x3040, 0x41);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new object for each case undoes the last one's damage and puts 0xEE back in value.
        Combined c(0x3040);
        k.spoil(c);
        EXPECT_EQ(c.run(fd), -1);
        EXPECT_EQ(errno, k.err);
        EXPECT_EQ(c.value, 0xEE);
        EXPECT_EQ(vsensor::events().back().result, -1);
    }
}

// ---- Scripts and faults ---------------------------------------------------------

int combined_read(int fd, uint16_t addr)
{
    Combined c(addr);
    return c.run(fd) < 0 ? -1 : c.value;
}

// The two ways the plug-in reads a register, for tests that hold for both.
struct Way {
    const char *name;
    int (*read)(int fd, uint16_t addr); // the value, or -1
};
const Way kWays[] = {{"plain", read_reg}, {"combined", combined_read}};

TEST_F(VsensorTest, ScriptServesItsValuesThenTheRegisterFile)
{
    for (const Way &w : kWays) {
        SCOPED_TRACE(w.name);
        vsensor::reset();
        int fd = bound_device();
        vsensor::set_reg(0x3040, 0x55);
        vsensor::set_reg(0x3041, 0x66);
        // In a script, -1 stands for one failed read. It uses up its turn like a value, so the
        // order is 0x11, failure, 0x22, and then 0x55 from the register file.
        vsensor::script(0x3040, {0x11, -1, 0x22});
        EXPECT_EQ(w.read(fd, 0x3041), 0x66); // other registers unscripted
        EXPECT_EQ(w.read(fd, 0x3040), 0x11);
        // A successful call need not clear errno, so zeroing it first ties the EIO to the read
        // that follows.
        errno = 0;
        EXPECT_EQ(w.read(fd, 0x3040), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(vsensor::events().back().result, -1);
        EXPECT_EQ(w.read(fd, 0x3040), 0x22);
        EXPECT_EQ(w.read(fd, 0x3040), 0x55);
        // The second 0x55 shows that a used-up script neither starts again nor fails.
        EXPECT_EQ(w.read(fd, 0x3040), 0x55);
        // Failed reads count as reads of their register.
        EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3041, 0x3040, 0x3040, 0x3040, 0x3040, 0x3040}));
    }
}

TEST_F(VsensorTest, FaultsFailTheNextCallsOfTheirKind)
{
    struct Case {
        const char *name;
        Fault fault;
        int err;
        int (*call)(int fd); // negative: failed
    };
    const Case cases[] = {
        {"open", Fault::Open, ENOENT, [](int) { return open("/dev/i2c-0", O_RDWR); }},
        {"ioctl", Fault::Ioctl, EIO, [](int fd) { return ioctl(fd, I2C_SLAVE_FORCE, vsensor::kDeviceAddr); }},
        {"write", Fault::Write, EIO, [](int fd) { return static_cast<int>(write_reg(fd, 0x0100, 0x01)); }},
        {"plain read", Fault::Read, EIO, [](int fd) { return read_reg(fd, 0x0100); }},
        {"combined read", Fault::Read, EIO, [](int fd) { return combined_read(fd, 0x0100); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vsensor::reset();
        // The device is opened and bound before the fault is set; otherwise the open and ioctl
        // cases would spend their failures in bound_device.
        int fd = bound_device();
        // A count of 2 fails exactly two calls, and the third must succeed with no further step.
        vsensor::fail(c.fault, 2);
        for (int i = 0; i < 2; ++i) {
            errno = 0;
            EXPECT_EQ(c.call(fd), -1);
            EXPECT_EQ(errno, c.err);
            EXPECT_EQ(vsensor::events().back().result, -1);
        }
        // Success differs by kind: a descriptor, 0, a count of 3 or a register value. Only the
        // sign is common to them all.
        EXPECT_GE(c.call(fd), 0);

        // Without a count the fault has no end of its own and lasts until the count of 0 below
        // clears it.
        vsensor::fail(c.fault);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.call(fd), -1);
        }
        vsensor::fail(c.fault, 0);
        EXPECT_GE(c.call(fd), 0);
    }
}

TEST_F(VsensorTest, ReadFaultLeavesTheScriptAndTheCombinedReadIsNoIoctlFault)
{
    int fd = bound_device();
    vsensor::script(0x3040, {0x11});
    vsensor::fail(Fault::Read, 1);
    EXPECT_EQ(combined_read(fd, 0x3040), -1);
    // The fault struck before the script was consulted, so 0x11 was not used up and is served now.
    EXPECT_EQ(combined_read(fd, 0x3040), 0x11);

    // The combined read counts as a read, so it behaves as the plain one
    // under an address-request fault.
    vsensor::fail(Fault::Ioctl);
    vsensor::set_reg(0x3040, 0x22);
    EXPECT_EQ(combined_read(fd, 0x3040), 0x22);
    // The same fault still fails an ordinary request, so the combined read succeeded while it was
    // in force.
    EXPECT_EQ(ioctl(fd, I2C_SLAVE_FORCE, vsensor::kDeviceAddr), -1);
}

// ---- Waits and reset --------------------------------------------------------------

TEST_F(VsensorTest, UsleepIsLoggedAndNeverSleeps)
{
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(usleep(5000), 0);
    EXPECT_EQ(usleep(2000000), 0);
    // Real sleeps would take just over two seconds, so staying under one proves that neither was
    // carried out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(vsensor::waits(), (std::vector<unsigned>{5000, 2000000}));
    ASSERT_EQ(vsensor::events().size(), 2u);
    EXPECT_EQ(vsensor::events()[0].call, Call::Usleep);
    EXPECT_EQ(vsensor::events()[0].us, 5000u);
}

// Switched off, the program reaches the kernel's own devices (none by this
// name here) and really sleeps; reset switches the device back on.
TEST_F(VsensorTest, SwitchedOffEverythingGoesToTheSystem)
{
    vsensor::set_enabled(false);
    errno = 0;
    EXPECT_EQ(open("/dev/i2c-250", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(usleep(20000), 0);
    // usleep may oversleep but not return early without an error, so only the lower bound is
    // checked.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
    EXPECT_TRUE(vsensor::events().empty());

    vsensor::reset();
    EXPECT_TRUE(vsensor::enabled());
    int fd = bound_device();
    EXPECT_EQ(write_reg(fd, 0x0100, 0x01), 3);
}

// Watching while off: the kernel's answers are logged as the device's would
// be, and usleep still sleeps; clear_log forgets the log only.
TEST_F(VsensorTest, SwitchedOffAndWatchingLogsTheKernelsAnswers)
{
    vsensor::set_enabled(false);
    vsensor::set_watch(true);
    EXPECT_EQ(open("/dev/i2c-250", O_RDWR), -1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(usleep(20000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));
    // Watching is what fills the log here: in the test above the same two calls with the device
    // off leave it empty.
    ASSERT_EQ(vsensor::events().size(), 2u);
    EXPECT_EQ(vsensor::events()[0].call, Call::Open);
    EXPECT_EQ(vsensor::events()[0].path, "/dev/i2c-250");
    EXPECT_EQ(vsensor::events()[0].result, -1);
    EXPECT_EQ(vsensor::waits(), (std::vector<unsigned>{20000}));

    vsensor::clear_log();
    EXPECT_TRUE(vsensor::events().empty());
    // Unlike reset, which would switch the device back on, clear_log leaves it off.
    EXPECT_FALSE(vsensor::enabled());
}

TEST_F(VsensorTest, ResetForgetsEverythingAndClosesOpenDevices)
{
    int fd = bound_device();
    EXPECT_EQ(write_reg(fd, 0x3e01, 0x8c), 3);
    vsensor::script(0x3040, {0x11});
    // Each kind of state is given something to forget: a register, a script, a fault without end
    // and a logged wait.
    vsensor::fail(Fault::Write);
    EXPECT_EQ(usleep(10), 0);

    vsensor::reset();
    // Nothing is opened between the reset and this check, so the number cannot have been handed
    // out again and EBADF means closed.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(vsensor::events().empty());
    EXPECT_TRUE(vsensor::waits().empty());
    EXPECT_EQ(vsensor::open_count(), 0);
    EXPECT_EQ(vsensor::reg(0x3e01), 0);

    fd = bound_device();
    // 0 rather than 0x11 shows that the script is gone, and the write below succeeds only because
    // the fault is gone too.
    EXPECT_EQ(read_reg(fd, 0x3040), 0);
    EXPECT_EQ(write_reg(fd, 0x0100, 0x01), 3);
    EXPECT_EQ(vsensor::writes(), (Writes{{0x0100, 0x01}}));
}

} // namespace
