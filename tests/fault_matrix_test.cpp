// SPDX-License-Identifier: MIT
// An I2C failure at every single transfer of the start-up, of one frame of
// the gain road and of the exit, one at a time: the run goes on, the reports
// are exactly the ones of the failing operation, and the context ends as it
// must. Each run gets a fresh copy of the plug-in; the number of transfers
// of each kind comes from a run without faults.
#include <algorithm>
#include <cstring>

#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

namespace sc2335test {
namespace {

using vsensor::Call;
using vsensor::Fault;

enum class Path { Init, Frame, Exit };

// The rows of the matrix: a path and the kind of transfer that fails; each
// row runs once per transfer of that kind that the path makes.
struct Row {
    const char *name;
    Path path;
    Fault fault;
    Call call; // the event kind the fault hits
};
const Row kRows[] = {
    {"sc2335_init, open", Path::Init, Fault::Open, Call::Open},
    {"sc2335_init, I2C_SLAVE_FORCE", Path::Init, Fault::Ioctl, Call::Ioctl},
    {"sc2335_init, write", Path::Init, Fault::Write, Call::Write},
    {"gain update frame, read", Path::Frame, Fault::Read, Call::Read},
    {"sc2335_exit, close", Path::Exit, Fault::Close, Call::Close},
};

constexpr uint8_t kBus = 1;
// The sensor's answers on the frame: 0x3040 reads 0x40 (0xFF during the
// warm-up, which so leaves it unread); v = 0x2000, above 4160, so that the
// compensation takes its first row whatever the level.
constexpr uint8_t kReg3040 = 0x40;
constexpr uint8_t kReg3974 = 0x20;
constexpr uint8_t kReg3975 = 0x00;

// One run's outcome.
struct Outcome {
    Output o;
    int32_t exitRet = 0;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<vsensor::Event> events;
    std::vector<unsigned> waits;
    SnsCtx before{};
    SnsCtx after{};
    SnsRegsInfo handed{};
};

class FaultMatrixTest : public Sc2335Test {
  protected:
    // A registered pipe 0 on bus kBus with its defaults and a built list.
    void prepare()
    {
        platform::reset();
        vsensor::reset();
        ASSERT_EQ(obj().pfnSetBusInfo(0, SnsBusInfo{kBus}), 0);
        setup_pipe(0);
        fetch_regs(0, false);
    }

    // What comes before the path: for the frame, an open device and the
    // warm-up of the gain road; for the exit, a start-up.
    void lead_in(Path path)
    {
        if (path == Path::Frame) {
            EXPECT_EQ(lib().i2c_init(0), 0);
            vsensor::set_reg(0x3040, 0xFF);
            vsensor::set_reg(0x3974, kReg3974);
            vsensor::set_reg(0x3975, kReg3975);
            platform::set_exp_level(1000);
            for (int i = 0; i < 3; ++i) {
                ae(0).pfnGainsUpdate(0, vsensor::kAgainCodeMin, vsensor::kDgainCodeMin);
            }
            capture([&] { fetch_regs(0, true); });
            vsensor::set_reg(0x3040, kReg3040);
        } else if (path == Path::Exit) {
            capture([&] { isp(0).pfnSnsInit(0); });
        }
    }

    void take_path(Path path, Outcome &r)
    {
        switch (path) {
        case Path::Init: isp(0).pfnSnsInit(0); break;
        case Path::Frame:
            ae(0).pfnGainsUpdate(0, vsensor::kAgainCodeMin, vsensor::kDgainCodeMin);
            r.handed.bIncremental = 1;
            EXPECT_EQ(isp(0).pfnGetSnsRegsInfo(0, &r.handed), 0);
            break;
        case Path::Exit: r.exitRet = isp(0).pfnSnsExit(0); break;
        }
    }

    // Runs the path with the k-th transfer of the row's kind failing (k = 0:
    // none). A fresh library per run: the gain road's process-wide state
    // starts anew.
    Outcome run(const Row &row, int k)
    {
        reload();
        Outcome r;
        prepare();
        lead_in(row.path);
        std::memcpy(&r.before, ctx(0), sizeof(SnsCtx));
        vsensor::clear_log();
        if (k > 0) {
            vsensor::fail_nth(row.fault, k);
        }
        r.o = capture([&] { take_path(row.path, r); });
        r.writes = vsensor::writes();
        r.events.assign(vsensor::events().begin(), vsensor::events().end());
        r.waits = vsensor::waits();
        std::memcpy(&r.after, ctx(0), sizeof(SnsCtx));
        if (row.path == Path::Init) {
            // The exit that follows a start-up, however it went.
            Output e = capture([&] { r.exitRet = isp(0).pfnSnsExit(0); });
            EXPECT_EQ(e.out + e.err, "");
        }
        return r;
    }

    static size_t count(const Outcome &r, Call c)
    {
        return static_cast<size_t>(std::count_if(r.events.begin(), r.events.end(),
                                                 [c](const vsensor::Event &e) { return e.call == c; }));
    }

    void expect_init(const Row &row, const Outcome &ref, const Outcome &r, size_t k, SnsCtx &wantCtx);
    void expect_frame(const Outcome &r, size_t k, SnsCtx &wantCtx);
    void expect_exit(const Outcome &r);
};

// The data of entries 10 to 15 (0x363c, then the five compensation entries)
// and the flagged entries of the frame's changes-only hand-over.
struct FrameOutcome {
    uint32_t data[6];
    std::vector<int> flagged;
    std::string line;
};

// Before the frame 0x363c holds 0x07 (0x3040 unread) and the compensation
// its defaults. A read of 0x3040 gives 0x0E; a stable v gives the first row.
FrameOutcome expected_frame(bool read3040, bool stableV)
{
    FrameOutcome f;
    uint32_t comp[5] = {0x10, 0x06, 0x10, 0x10, 0x00};
    if (stableV) {
        const uint32_t row[5] = {0x00, 0x00, 0x00, 0x00, 0x07};
        std::copy(row, row + 5, comp);
    }
    f.data[0] = read3040 ? 0x0E : 0x07;
    std::copy(comp, comp + 5, f.data + 1);
    if (read3040) {
        f.flagged.push_back(vsensor::kE363c);
    }
    if (stableV) {
        for (int i = vsensor::kE5787; i <= vsensor::kE5799; ++i) {
            f.flagged.push_back(i);
        }
    }
    f.flagged.insert(f.flagged.begin(), vsensor::kE3812First);
    f.flagged.push_back(vsensor::kE3812Second);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "R5787 = 0x%x, R5799 = 0x%x\n", comp[0], comp[4]);
    f.line = buf;
    return f;
}

// The start-up goes on whatever fails: a failed write loses that write
// alone; a failed open or bind leaves the device closed and every write
// unsent.
void FaultMatrixTest::expect_init(const Row &row, const Outcome &ref, const Outcome &r, size_t k,
                                  SnsCtx &wantCtx)
{
    const std::vector<Report> got = reports(r.o.err);
    EXPECT_EQ(r.o.out, kBanner);
    EXPECT_EQ(r.waits, (std::vector<unsigned>{5000, 10000, 10000}));
    wantCtx.bStarted = 1;
    if (row.fault == Fault::Write) {
        EXPECT_EQ(got, std::vector<Report>{report("sc2335_write_register", "I2C_WRITE error!")});
        // Every write was tried; all but the failed one landed.
        EXPECT_EQ(count(r, Call::Write), count(ref, Call::Write));
        auto want = ref.writes;
        want.erase(want.begin() + static_cast<long>(k - 1));
        EXPECT_EQ(r.writes, want);
        EXPECT_EQ(r.exitRet, 0);
        return;
    }
    const char *info = row.fault == Fault::Open ? "Open /dev/i2c_drv-1 error!" : "I2C_SLAVE_FORCE error!";
    EXPECT_EQ(got, std::vector<Report>{report("sc2335_i2c_init", info)});
    // Not open: the writes send nothing and say nothing.
    EXPECT_EQ(count(r, Call::Write), 0u);
    EXPECT_EQ(count(r, Call::Close), row.fault == Fault::Ioctl ? 1u : 0u);
    EXPECT_EQ(vsensor::open_descriptors(), 0);
    EXPECT_EQ(r.exitRet, -1);
}

// A failed read reports nothing; 0x3040 fails: read again next time, 0x363c
// as for an unknown sensor; the first or the last read of 0x3974 fails: v is
// not trusted; 0x3975 fails: its byte counts as 0xFF, v stays above the
// bound.
void FaultMatrixTest::expect_frame(const Outcome &r, size_t k, SnsCtx &wantCtx)
{
    EXPECT_EQ(reports(r.o.err), std::vector<Report>{});
    FrameOutcome want = expected_frame(k != 1, k != 2 && k != 4);
    EXPECT_EQ(r.o.out, want.line);
    EXPECT_EQ(flagged(r.handed), want.flagged);
    SnsRegsInfo &l = wantCtx.astRegsList[0];
    for (int i = 0; i < 6; ++i) {
        l.astI2cEntry[vsensor::kE363c + i].u32Data = want.data[i];
    }
    for (int i = 0; i < SNS_REG_ENTRY_NUM; ++i) {
        l.astI2cEntry[i].bUpdate = r.handed.astI2cEntry[i].bUpdate;
    }
    wantCtx.astRegsList[1] = l;
    EXPECT_EQ(std::memcmp(&r.handed, &l, sizeof(l)), 0);
    // The next frame reads 0x3040 again only when it failed.
    vsensor::clear_log();
    ae(0).pfnGainsUpdate(0, vsensor::kAgainCodeMin, vsensor::kDgainCodeMin);
    std::vector<uint16_t> again = vsensor::reads();
    EXPECT_EQ(std::count(again.begin(), again.end(), 0x3040), k == 1 ? 1 : 0);
}

// The close's result is not examined: closed all the same.
void FaultMatrixTest::expect_exit(const Outcome &r)
{
    EXPECT_EQ(r.exitRet, 0);
    EXPECT_EQ(r.o.out + r.o.err, "");
    EXPECT_EQ(vsensor::open_descriptors(), 0);
    EXPECT_EQ(isp(0).pfnSnsExit(0), -1);
}

TEST_F(FaultMatrixTest, EveryTransferFailsOnceAndTheRunGoesOn)
{
    for (const Row &row : kRows) {
        const Outcome ref = run(row, 0);
        const size_t transfers = count(ref, row.call);
        // The paths make the transfers they are known for: one open and one
        // bind, the table's writes and the list's, four reads on the frame
        // (0x3040 unread until then), one close.
        const size_t known = row.call == Call::Write  ? vsensor::kStartupWrites + vsensor::kEntryCount
                             : row.call == Call::Read ? 4
                                                      : 1;
        ASSERT_EQ(transfers, known) << row.name;
        for (size_t k = 1; k <= transfers; ++k) {
            SCOPED_TRACE(std::string(row.name) + " #" + std::to_string(k) + " of " +
                         std::to_string(transfers));
            const Outcome r = run(row, static_cast<int>(k));
            SnsCtx wantCtx = r.before;
            switch (row.path) {
            case Path::Init: expect_init(row, ref, r, k, wantCtx); break;
            case Path::Frame: expect_frame(r, k, wantCtx); break;
            case Path::Exit: expect_exit(r); break;
            }
            EXPECT_EQ(std::memcmp(&r.after, &wantCtx, sizeof(SnsCtx)), 0) << "the context as it ends";
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
} // namespace sc2335test
