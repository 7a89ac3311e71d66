// SPDX-License-Identifier: MIT
// The sensor's start-up sequence against the virtual sensor, in both builds
// of the library: the device opened once, the 118 start-up writes with their
// waits in order, the replay of the register update list, the banner and the
// started flag; and the power operations that do nothing.
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

namespace sc2335test {
namespace {

using vsensor::Call;
using vsensor::Event;
using vsensor::Fault;
using Trace = std::vector<std::string>;

// The sensor's start-up table as register=value pairs, with its two waits in
// µs, in order.
constexpr const char *kStartupTable = "0103=01 "
                                      "wait 5000 "
                                      "0100=00 36e9=80 36f9=80 3f00=0D 3f04=02 3f05=0E 3316=00 3338=80 "
                                      "337e=00 3271=00 3273=03 3249=0F 330f=03 333a=02 330d=18 3301=22 "
                                      "3302=09 3304=20 331e=19 330b=B0 330c=08 332b=08 3366=62 33a2=07 "
                                      "337c=05 337d=09 335f=04 3207=3F 4505=0A 3f09=48 3e01=20 3e02=00 "
                                      "3637=20 330b=88 391f=18 3637=20 3614=00 3908=82 3e01=8C 3e02=20 "
                                      "3333=10 3306=2E 330b=84 3304=28 331e=21 33ac=04 33ae=14 330e=14 "
                                      "334c=04 3310=06 330f=05 333a=04 3630=68 481d=0A 4827=03 5787=10 "
                                      "5788=06 578a=10 578b=06 5790=10 5791=10 5792=00 5793=10 5794=10 "
                                      "5795=00 5799=00 57c7=10 57c8=06 57ca=10 57cb=06 57d1=10 57d4=10 "
                                      "57d9=00 3364=17 3390=08 3391=18 3392=38 3301=06 3393=09 3394=20 "
                                      "3395=20 3670=08 369c=08 369d=38 3690=32 3691=32 3692=44 3670=0C "
                                      "367e=08 367f=18 3677=84 3678=85 3679=87 3670=0E 367c=18 367d=38 "
                                      "3674=A1 3675=9C 3676=9E 301f=02 363c=0D 3306=2E 3631=84 3622=16 "
                                      "363c=0E 3253=08 330b=94 4509=20 3314=96 363a=1F 3e01=8C 3e02=00 "
                                      "3306=30 3802=00 36e9=20 36f9=27 "
                                      "0100=01 "
                                      "wait 10000";

std::string write_step(uint32_t addr, uint32_t value)
{
    char s[16];
    std::snprintf(s, sizeof(s), "%04x=%02X", addr, value);
    return s;
}

std::string wait_step(unsigned us) { return "wait " + std::to_string(us); }

// The table as trace steps: one per write, one per wait.
Trace table_steps()
{
    Trace t;
    std::istringstream in(kStartupTable);
    std::string tok;
    while (in >> tok) {
        if (tok == "wait") {
            unsigned us = 0;
            in >> us;
            t.push_back(wait_step(us));
        } else {
            t.push_back(tok);
        }
    }
    return t;
}

// The device calls and waits as steps: writes by their bytes, whatever they
// returned; the open and address request by path and address.
Trace trace(size_t from = 0)
{
    Trace t;
    const auto &ev = vsensor::events();
    for (size_t i = from; i < ev.size(); ++i) {
        const Event &e = ev[i];
        switch (e.call) {
        case Call::Open: t.push_back("open " + e.path); break;
        case Call::Ioctl: {
            bool bind = e.request == vsensor::kI2cSlaveForce && e.arg == vsensor::kDeviceAddr;
            t.push_back(bind ? "bind 0x30" : "ioctl");
            break;
        }
        case Call::Write:
            if (e.bytes.size() == 3) {
                t.push_back(write_step(static_cast<uint32_t>(e.bytes[0] << 8 | e.bytes[1]), e.bytes[2]));
            } else {
                t.push_back("write of " + std::to_string(e.bytes.size()) + " bytes");
            }
            break;
        case Call::Read: t.push_back("read"); break;
        case Call::Close: t.push_back("close"); break;
        case Call::Usleep: t.push_back(wait_step(e.us)); break;
        }
    }
    return t;
}

Trace operator+(Trace a, const Trace &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Trace kOpen0 = {"open /dev/i2c-0", "bind 0x30"};
const Trace kReplayWait = {wait_step(10000)};
// The list's registers in entry order, with the data sensor_global_init gives
// them.
Trace default_replay()
{
    Trace t;
    for (const vsensor::EntryFact &f : vsensor::kListEntries) {
        t.push_back(write_step(f.reg, f.dflt));
    }
    return t;
}
const Trace kDefaultReplay = default_replay();

enum class Variant { Plain, Combined };
void PrintTo(Variant v, std::ostream *os)
{
    *os << (v == Variant::Combined ? "combined read" : "plain read");
}

class StartupTest : public Sc2335Test, public ::testing::WithParamInterface<Variant> {
  protected:
    const char *library_path() const override
    {
        return GetParam() == Variant::Combined ? SC2335_LIB_COMBINED_PATH : SC2335_LIB_PLAIN_PATH;
    }

    Output start(int32_t pipe)
    {
        return capture([&] { lib().init(pipe); });
    }
};

std::string variant_name(const ::testing::TestParamInfo<Variant> &info)
{
    return info.param == Variant::Combined ? "Combined" : "Plain";
}

// Right after registration and sensor_global_init the list has not been
// built: the table, the wait, and nothing from the list.
TEST_P(StartupTest, BeforeTheListIsBuiltWritesTheTableOnly)
{
    setup_pipe(0);
    Output o = start(0);
    EXPECT_EQ(trace(), kOpen0 + table_steps() + kReplayWait);
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(ctx(0)->bStarted, 1u);
    // Every write went to the descriptor just opened and was accepted.
    for (const Event &e : vsensor::events()) {
        if (e.call == Call::Write) {
            EXPECT_EQ(e.fd, vsensor::events()[0].fd);
            EXPECT_EQ(e.result, 3);
        }
    }
    EXPECT_EQ(vsensor::writes().size(), vsensor::kStartupWrites);
    EXPECT_EQ(vsensor::reg(0x0100), 0x01);
}

// Once built, the whole list follows the table, entry by entry in list
// order, whatever the entries' update flags, with the data the list holds:
// 0x3812 twice, with the data of entry 9 and, last of all, of entry 16.
TEST_P(StartupTest, AfterTheListIsBuiltReplaysEveryEntryInOrder)
{
    obj().pfnSetBusInfo(2, SnsBusInfo{4});
    setup_pipe(2);
    fetch_regs(2, false);
    // One changed entry and a changes-only hand-over: the flags are now
    // mostly 0, which the replay ignores.
    ctx(2)->astRegsList[0].astI2cEntry[3].u32Data = 0x01;
    fetch_regs(2, true);
    for (uint32_t i = 0; i < 17; ++i) {
        ctx(2)->astRegsList[0].astI2cEntry[i].u32Data = 0xA0 + i;
    }
    Trace replay;
    for (uint32_t i = 0; i < 17; ++i) {
        replay.push_back(write_step(vsensor::kListEntries[i].reg, 0xA0 + i));
    }

    Output o = start(2);
    EXPECT_EQ(trace(), (Trace{"open /dev/i2c-4", "bind 0x30"} + table_steps() + kReplayWait + replay));
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(ctx(2)->bStarted, 1u);
    EXPECT_EQ(vsensor::reg(0x3812), 0xB0);
}

// With the list's default data the sensor gets the defaults, 0x3812 last
// with the data of its second entry.
TEST_P(StartupTest, ReplayOfTheDefaults)
{
    setup_pipe(0);
    fetch_regs(0, false);
    start(0);
    EXPECT_EQ(trace(), kOpen0 + table_steps() + kReplayWait + kDefaultReplay);
    EXPECT_EQ(vsensor::reg(0x320e), 0x04);
    EXPECT_EQ(vsensor::reg(0x320f), 0x65);
    EXPECT_EQ(vsensor::reg(0x3812), 0x30);
}

// The context is reachable from the application through g_pastSc2335: a
// count beyond the list's 17 entries replays those 17 and reads no further.
TEST_P(StartupTest, ReplayStopsAtTheEndOfTheList)
{
    setup_pipe(0);
    fetch_regs(0, false);
    ctx(0)->astRegsList[0].u32RegNum = 0xFFFFFFFF;
    start(0);
    EXPECT_EQ(trace(), kOpen0 + table_steps() + kReplayWait + kDefaultReplay);
}

// A device that cannot be opened: one report, nothing sent, no write
// reports, the waits and the banner as usual, and the pipe counts as started.
TEST_P(StartupTest, DeviceThatCannotBeOpened)
{
    obj().pfnSetBusInfo(1, SnsBusInfo{12});
    setup_pipe(1);
    fetch_regs(1, false);
    vsensor::fail(Fault::Open);
    Output o = start(1);
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sc2335_i2c_init", "Open /dev/i2c_drv-12 error!")});
    EXPECT_EQ(trace(), (Trace{"open /dev/i2c-12", wait_step(5000), wait_step(10000), wait_step(10000)}));
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(ctx(1)->bStarted, 1u);
}

// A failing write is reported and the sequence goes on.
TEST_P(StartupTest, FailedWriteDoesNotStopTheSequence)
{
    setup_pipe(0);
    fetch_regs(0, false);
    vsensor::fail(Fault::Write, 1);
    Output o = start(0);
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sc2335_write_register", "I2C_WRITE error!")});
    EXPECT_EQ(trace(), kOpen0 + table_steps() + kReplayWait + kDefaultReplay);
    EXPECT_EQ(vsensor::events()[2].result, -1); // the first write failed
    EXPECT_EQ(vsensor::writes().size(), 117u + 17u);
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(ctx(0)->bStarted, 1u);
}

// Started again, the open device is kept, and the table and the list go
// out again in full.
TEST_P(StartupTest, TwoStartsInARowOpenOnceAndWriteTwice)
{
    setup_pipe(0);
    fetch_regs(0, false);
    Output first = start(0);
    size_t mid = vsensor::events().size();
    Output second = start(0);

    EXPECT_EQ(vsensor::open_count(), 1);
    EXPECT_EQ(trace(mid), table_steps() + kReplayWait + kDefaultReplay);
    EXPECT_EQ(vsensor::writes().size(), 2 * (vsensor::kStartupWrites + vsensor::kEntryCount));
    EXPECT_EQ(first.out + second.out, kBanner + kBanner);
    EXPECT_EQ(first.err + second.err, "");
}

// Exit closes the device and leaves the context alone; a second exit finds
// nothing open. A start after it opens the device again.
TEST_P(StartupTest, ExitClosesOnceAndKeepsTheContext)
{
    setup_pipe(3);
    start(3);
    SnsCtx before = *ctx(3);
    int fd = vsensor::events()[0].fd;
    size_t from = vsensor::events().size();

    Output o = capture([&] {
        EXPECT_EQ(isp(3).pfnSnsExit(3), 0);
        EXPECT_EQ(lib().exit(3), -1);
    });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(trace(from), Trace{"close"});
    EXPECT_EQ(vsensor::events().back().fd, fd);
    EXPECT_EQ(std::memcmp(ctx(3), &before, sizeof(before)), 0);
    EXPECT_EQ(ctx(3)->bStarted, 1u);

    start(3);
    EXPECT_EQ(vsensor::open_count(), 2);
}

// The table step on its own: it needs no context, writes and waits as the
// table says and prints the banner; the replay wait is not part of it.
TEST_P(StartupTest, TableStepNeedsNoContext)
{
    ASSERT_EQ(lib().i2c_init(1), 0);
    size_t from = vsensor::events().size();
    Output o = capture([&] { lib().linear_1080p30_init(1); });
    EXPECT_EQ(trace(from), table_steps());
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(o.err, "");
}

// A pipe in range without a context: the device is opened, the table written
// and the banner printed; there is no list to replay and nothing to mark.
TEST_P(StartupTest, PipeWithoutContextGetsTheTableOnly)
{
    setup_pipe(0);
    Output o = start(2);
    EXPECT_EQ(trace(), (Trace{"open /dev/i2c-255", "bind 0x30"} + table_steps() + kReplayWait));
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(ctx(2), nullptr);
    EXPECT_EQ(ctx(0)->bStarted, 0u);
}

// A pipe outside 0..3: nothing is opened, written, waited for or printed.
TEST_P(StartupTest, PipeOutOfRangeDoesNothing)
{
    setup_pipe(0);
    for (int32_t pipe : {-1, 4, INT_MIN, INT_MAX}) {
        Output o = capture([&] {
            lib().init(pipe);
            lib().linear_1080p30_init(pipe);
            EXPECT_EQ(lib().exit(pipe), -1);
            lib().standby(pipe);
            lib().restart(pipe);
        });
        EXPECT_EQ(o.out, "") << pipe;
        EXPECT_EQ(o.err, "") << pipe;
    }
    EXPECT_TRUE(vsensor::events().empty());
    EXPECT_EQ(ctx(0)->bStarted, 0u);
}

// Standby and restart do nothing, with or without an open device or a context.
TEST_P(StartupTest, StandbyAndRestartDoNothing)
{
    setup_pipe(0);
    start(0);
    SnsCtx before = *ctx(0);
    size_t from = vsensor::events().size();
    for (int32_t pipe : {0, 1}) { // open with a context; closed without one
        Output o = capture([&] {
            obj().pfnStandby(pipe);
            obj().pfnRestart(pipe);
        });
        EXPECT_EQ(o.out + o.err, "");
    }
    EXPECT_EQ(vsensor::events().size(), from);
    EXPECT_EQ(std::memcmp(ctx(0), &before, sizeof(before)), 0);
    EXPECT_EQ(lib().exit(0), 0); // still open
}

INSTANTIATE_TEST_SUITE_P(Builds, StartupTest, ::testing::Values(Variant::Plain, Variant::Combined),
                         variant_name);

} // namespace
} // namespace sc2335test
