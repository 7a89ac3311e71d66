// SPDX-License-Identifier: MIT
// Register access over the pipe's I2C character device, against the virtual
// sensor, in both builds of the library: the plain read (address in the read
// buffer) and the combined write-then-read transfer.
#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <functional>

#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

namespace vsensor {
void PrintTo(Call c, std::ostream *os)
{
    static const char *const kNames[] = {"Open", "Ioctl", "Write", "Read", "Close", "Usleep"};
    *os << kNames[static_cast<int>(c)];
}
} // namespace vsensor

namespace sc2335test {
namespace {

using vsensor::Call;
using vsensor::Event;
using vsensor::Fault;

enum class Variant { Plain, Combined };
void PrintTo(Variant v, std::ostream *os)
{
    *os << (v == Variant::Combined ? "combined read" : "plain read");
}

class I2cTest : public Sc2335Test, public ::testing::WithParamInterface<Variant> {
  protected:
    const char *library_path() const override
    {
        return GetParam() == Variant::Combined ? SC2335_LIB_COMBINED_PATH : SC2335_LIB_PLAIN_PATH;
    }

    // Opens the pipe's device; fails the test unless it took exactly one
    // open and one address request. Returns the descriptor.
    int open_pipe(int32_t pipe)
    {
        size_t before = vsensor::events().size();
        EXPECT_EQ(lib().i2c_init(pipe), 0);
        const auto &ev = vsensor::events();
        EXPECT_EQ(ev.size(), before + 2);
        if (ev.size() != before + 2) {
            return -1;
        }
        return ev[before].fd;
    }
};

std::string variant_name(const ::testing::TestParamInfo<Variant> &info)
{
    return info.param == Variant::Combined ? "Combined" : "Plain";
}

// ---- Opening and closing ------------------------------------------------------

// The path comes from the bus number at the time of the open; the descriptor
// is opened read-write and bound to 0x30 with I2C_SLAVE_FORCE.
TEST_P(I2cTest, OpenUsesTheBusNumberAndBindsTheSensorAddress)
{
    const struct {
        int32_t pipe;
        int bus; // -1: never set
        const char *path;
        // clang-format off
    } rows[] = {
        {0, -1, "/dev/i2c-0"},   {1, -1, "/dev/i2c-255"}, {3, -1, "/dev/i2c-255"},
        {2, 0, "/dev/i2c-0"},    {1, 7, "/dev/i2c-7"},    {3, 200, "/dev/i2c-200"},
        {0, 255, "/dev/i2c-255"},
    };
    // clang-format on
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        reload();
        vsensor::reset();
        if (r.bus >= 0) {
            obj().pfnSetBusInfo(r.pipe, SnsBusInfo{static_cast<uint8_t>(r.bus)});
        }
        int32_t ret = -99;
        Output o = capture([&] { ret = lib().i2c_init(r.pipe); });
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(o.err, "");
        const auto &ev = vsensor::events();
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].call, Call::Open);
        EXPECT_EQ(ev[0].path, r.path);
        EXPECT_EQ(ev[0].flags, O_RDWR);
        ASSERT_GE(ev[0].result, 0);
        EXPECT_EQ(ev[1].call, Call::Ioctl);
        EXPECT_EQ(ev[1].fd, ev[0].fd);
        EXPECT_EQ(ev[1].request, 0x0706u);
        EXPECT_EQ(ev[1].arg, 0x30u);
    }
}

// An open device is never reopened, not even after a bus change; a write
// still goes to the old descriptor. After a close the new bus counts.
TEST_P(I2cTest, ReopeningKeepsTheOldDescriptorUntilClosed)
{
    int fd = open_pipe(0);
    obj().pfnSetBusInfo(0, SnsBusInfo{5});
    EXPECT_EQ(lib().i2c_init(0), 0);
    EXPECT_EQ(vsensor::open_count(), 1);
    EXPECT_EQ(vsensor::events().size(), 2u);

    EXPECT_EQ(lib().write_register(0, 0x3e01, 0x20), 0);
    EXPECT_EQ(vsensor::events().back().fd, fd);

    EXPECT_EQ(lib().i2c_exit(0), 0);
    EXPECT_EQ(vsensor::events().back().call, Call::Close);
    EXPECT_EQ(vsensor::events().back().fd, fd);
    open_pipe(0);
    EXPECT_EQ(vsensor::events()[vsensor::events().size() - 2].path, "/dev/i2c-5");
}

// Pipes keep their own descriptors, also on the same bus; closing one leaves
// the other open.
TEST_P(I2cTest, PipesOnTheSameBusOpenSeparateDescriptors)
{
    obj().pfnSetBusInfo(1, SnsBusInfo{0});
    int fd0 = open_pipe(0);
    int fd1 = open_pipe(1);
    EXPECT_NE(fd0, fd1);
    EXPECT_EQ(lib().i2c_exit(0), 0);
    EXPECT_EQ(lib().write_register(1, 0x3e02, 0x11), 0);
    EXPECT_EQ(vsensor::events().back().fd, fd1);
    EXPECT_EQ(vsensor::reg(0x3e02), 0x11);
}

TEST_P(I2cTest, ClosingTwiceGivesMinusOneWithoutAReport)
{
    open_pipe(2);
    Output o = capture([&] {
        EXPECT_EQ(lib().i2c_exit(2), 0);
        EXPECT_EQ(lib().i2c_exit(2), -1);
        EXPECT_EQ(lib().i2c_exit(3), -1); // never opened
    });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(vsensor::events().size(), 3u); // open, ioctl, one close
}

// ---- Failures ---------------------------------------------------------------

struct FailureRow {
    const char *name;
    bool open;   // open the device before the action
    bool inject; // make the next call of kind `fault` fail
    Fault fault;
    std::function<int32_t(Library &)> action;
    int32_t result;
    const char *func; // null: no report
    const char *info;
    std::vector<Call> calls; // what the action made of the device
    bool openAfter;          // the device is open afterwards
};

// The failures, with the calls a read makes in the build's variant.
std::vector<FailureRow> failure_rows(Variant v)
{
    auto init = [](Library &l) { return l.i2c_init(0); };
    auto exit = [](Library &l) { return l.i2c_exit(0); };
    auto read = [](Library &l) { return l.read_register(0, 0x3040); };
    auto write = [](Library &l) { return l.write_register(0, 0x3040, 0x12); };
    const Call readCall = v == Variant::Plain ? Call::Read : Call::Ioctl;
    // clang-format off
    return {
        {"open fails", false, true, Fault::Open, init, -1, "sc2335_i2c_init", "Open /dev/i2c_drv-9 error!",
         {Call::Open}, false},
        {"address request fails", false, true, Fault::Ioctl, init, -1, "sc2335_i2c_init",
         "I2C_SLAVE_FORCE error!", {Call::Open, Call::Ioctl, Call::Close}, false},
        {"read while not open", false, false, Fault::Read, read, -1, "sc2335_read_register",
         "sc2335_read_register fd not opened!", {}, false},
        {"read call fails", true, true, Fault::Read, read, -1, nullptr, nullptr, {readCall}, true},
        {"write while not open", false, false, Fault::Write, write, 0, nullptr, nullptr, {}, false},
        {"write call fails", true, true, Fault::Write, write, -1, "sc2335_write_register", "I2C_WRITE error!",
         {Call::Write}, true},
        {"close while not open", false, false, Fault::Open, exit, -1, nullptr, nullptr, {}, false},
    };
    // clang-format on
}

// The kinds of the device calls since event `before`: opens of bus 9's
// device (while the report names i2c_drv), closes of the descriptor just
// opened.
std::vector<Call> calls_since(size_t before)
{
    std::vector<Call> calls;
    for (size_t i = before; i < vsensor::events().size(); ++i) {
        const Event &e = vsensor::events()[i];
        calls.push_back(e.call);
        if (e.call == Call::Open) {
            EXPECT_EQ(e.path, "/dev/i2c-9");
        } else if (e.call == Call::Close) {
            EXPECT_EQ(e.fd, vsensor::events()[before].fd);
        }
    }
    return calls;
}

// Each failure: its report (or none), its result, the calls that reached the
// device, and the device's state afterwards, seen by a write that reaches
// the sensor or not.
TEST_P(I2cTest, EachFailureReportsAndLeavesTheDeviceAsStated)
{
    for (const FailureRow &r : failure_rows(GetParam())) {
        SCOPED_TRACE(r.name);
        reload();
        vsensor::reset();
        obj().pfnSetBusInfo(0, SnsBusInfo{9});
        if (r.open) {
            open_pipe(0);
        }
        size_t before = vsensor::events().size();
        if (r.inject) {
            vsensor::fail(r.fault, 1);
        }
        int32_t ret = -99;
        Output o = capture([&] { ret = r.action(lib()); });
        EXPECT_EQ(ret, r.result);
        std::vector<Report> expect;
        if (r.func != nullptr) {
            expect.push_back(report(r.func, r.info));
        }
        EXPECT_EQ(reports(o.err), expect);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(calls_since(before), r.calls);

        // The state afterwards: a write reaches the sensor only when open.
        size_t n = vsensor::writes().size();
        EXPECT_EQ(lib().write_register(0, 0x3e09, 0x40), 0);
        EXPECT_EQ(vsensor::writes().size(), n + (r.openAfter ? 1 : 0));
    }
}

// ---- Transfers ----------------------------------------------------------------

// One write call of 3 bytes: address high byte, address low byte, value;
// bits above them are dropped.
TEST_P(I2cTest, WriteSendsAddressHighByteFirstThenTheValue)
{
    open_pipe(0);
    const struct {
        uint32_t addr, data;
        uint8_t bytes[3];
        // clang-format off
    } rows[] = {
        {0x3e01, 0x8C, {0x3E, 0x01, 0x8C}},
        {0xABCD3e01, 0x1234565A, {0x3E, 0x01, 0x5A}},
        {0xFFFFFFFF, 0xFFFFFF00, {0xFF, 0xFF, 0x00}},
        {0x0001, 0xFF, {0x00, 0x01, 0xFF}},
    };
    // clang-format on
    for (const auto &r : rows) {
        size_t before = vsensor::events().size();
        EXPECT_EQ(lib().write_register(0, r.addr, r.data), 0);
        ASSERT_EQ(vsensor::events().size(), before + 1);
        const Event &e = vsensor::events().back();
        EXPECT_EQ(e.call, Call::Write);
        EXPECT_EQ(e.count, 3u);
        EXPECT_EQ(e.bytes, std::vector<uint8_t>(r.bytes, r.bytes + 3));
    }
    EXPECT_EQ(vsensor::reg(0x3e01), 0x5A);
}

// One system call per read. The plain read passes a zeroed buffer with the
// address low byte first and takes byte 0; the combined read writes the
// address high byte first and reads one byte back. Bits above 15 are
// dropped, and every value from 0 to 255 comes back as it is.
TEST_P(I2cTest, ReadPassesTheAddressAndReturnsTheValue)
{
    open_pipe(0);
    vsensor::set_reg(0x3040, 0x9C);
    vsensor::set_reg(0x00FF, 0xFF);
    vsensor::set_reg(0xFF00, 0x00);
    const struct {
        uint32_t addr;
        int32_t value;
    } rows[] = {{0x3040, 0x9C}, {0xFFFF3040, 0x9C}, {0x00FF, 255}, {0xFF00, 0}};
    for (const auto &r : rows) {
        size_t before = vsensor::events().size();
        EXPECT_EQ(lib().read_register(0, r.addr), r.value);
        ASSERT_EQ(vsensor::events().size(), before + 1);
        const Event &e = vsensor::events().back();
        uint8_t lo = static_cast<uint8_t>(r.addr);
        uint8_t hi = static_cast<uint8_t>(r.addr >> 8);
        if (GetParam() == Variant::Plain) {
            EXPECT_EQ(e.call, Call::Read);
            EXPECT_EQ(e.count, 3u);
            EXPECT_EQ(e.bytes, (std::vector<uint8_t>{lo, hi, 0x00}));
        } else {
            EXPECT_EQ(e.call, Call::Ioctl);
            EXPECT_EQ(e.request, vsensor::kI2cRdwr);
            EXPECT_EQ(e.bytes, (std::vector<uint8_t>{hi, lo}));
            EXPECT_EQ(e.after.size(), 1u);
        }
        EXPECT_GE(e.result, 0);
    }
    EXPECT_EQ(vsensor::reads(), (std::vector<uint16_t>{0x3040, 0x3040, 0x00FF, 0xFF00}));
}

// What a write stores, a read of the same register gives back.
TEST_P(I2cTest, ReadGivesBackWhatWasWritten)
{
    open_pipe(1);
    for (uint32_t addr : {0x3e08u, 0x5799u, 0x0100u}) {
        uint32_t value = (addr * 7) & 0xFF;
        EXPECT_EQ(lib().write_register(1, addr, value), 0);
        EXPECT_EQ(lib().read_register(1, addr), static_cast<int32_t>(value));
    }
}

// A pipe outside 0..3 is refused by all four operations, which open, send and
// report nothing.
TEST_P(I2cTest, PipeOutOfRangeIsRefused)
{
    open_pipe(0);
    size_t before = vsensor::events().size();
    for (int32_t pipe : {-1, 4, 1000, INT_MIN, INT_MAX}) {
        Output o = capture([&] {
            EXPECT_EQ(lib().i2c_init(pipe), -1);
            EXPECT_EQ(lib().write_register(pipe, 0x3e01, 0x20), -1);
            EXPECT_EQ(lib().read_register(pipe, 0x3e01), -1);
            EXPECT_EQ(lib().i2c_exit(pipe), -1);
        });
        EXPECT_EQ(o.err, "") << pipe;
    }
    EXPECT_EQ(vsensor::events().size(), before);
    EXPECT_EQ(lib().i2c_exit(0), 0); // pipe 0 untouched
}

INSTANTIATE_TEST_SUITE_P(Builds, I2cTest, ::testing::Values(Variant::Plain, Variant::Combined), variant_name);

} // namespace
} // namespace sc2335test
