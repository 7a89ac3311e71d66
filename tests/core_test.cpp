// SPDX-License-Identifier: MIT
// Sensor object, pipe contexts, registration and the register update list.
#include <sys/utsname.h>

#include <cstring>
#include <random>

#include "sc2335/ae_default.h"
#include "sc2335/sns_image_mode.h"
#include "support/oracle.h"
#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

namespace sc2335test {
namespace {

using platform::Fn;

constexpr int32_t kNullPtr = SNS_ERR_NULL_PTR;

using CoreTest = Sc2335Test;

// The 32-bit ARM build really runs on an ARM machine (under qemu-arm on the
// build host), with the 32-bit record layouts.
TEST(TargetTest, RunsOnTheMachineItWasBuiltFor)
{
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    std::printf("machine: %s, %zu-byte addresses\n", u.machine, sizeof(void *));
#if defined(__arm__)
    // Only the first three characters are compared, so a name such as armv7l passes while aarch64
    // does not.
    EXPECT_EQ(std::strncmp(u.machine, "arm", 3), 0) << u.machine;
    EXPECT_EQ(sizeof(void *), 4u);
    // The callback record is nine function pointers and nothing else, so with 4-byte addresses it
    // takes 9 * 4 = 36 bytes. A slot added or lost on the 32-bit build shows up here.
    EXPECT_EQ(sizeof(IspSnsCallbacks), 36u);
#endif
}

// ---- Sensor object and per-pipe globals ------------------------------------

TEST_F(CoreTest, ObjectSlotsAndInitialBusNumbers)
{
    EXPECT_NE(obj().pfnRegisterCallback, nullptr);
    EXPECT_NE(obj().pfnUnRegisterCallback, nullptr);
    EXPECT_NE(obj().pfnSetBusInfo, nullptr);
    // Slots whose function the library also exposes by name are compared by address. The others
    // can only be checked for being filled, and the reserved slot has to stay null.
    EXPECT_EQ(obj().pfnStandby, lib().standby);
    EXPECT_EQ(obj().pfnRestart, lib().restart);
    EXPECT_EQ(obj().pfnReserved, nullptr);
    EXPECT_EQ(obj().pfnWriteReg, lib().write_register);
    EXPECT_EQ(obj().pfnReadReg, lib().read_register);
    EXPECT_NE(obj().pfnSetInit, nullptr);

    // Pipe 0 starts on bus 0, while the other pipes start at 0xFF until pfnSetBusInfo gives them a
    // number.
    EXPECT_EQ(lib().busInfo[0].u8I2cBus, 0);
    for (int pipe = 1; pipe < SNS_PIPE_NUM; ++pipe) {
        EXPECT_EQ(lib().busInfo[pipe].u8I2cBus, 0xFF) << pipe;
        EXPECT_EQ(ctx(pipe), nullptr);
    }
    EXPECT_EQ(*lib().i2cAddr, vsensor::kDeviceAddr8);
    EXPECT_EQ(*lib().addrByte, vsensor::kAddrBytes);
    EXPECT_EQ(*lib().dataByte, vsensor::kDataBytes);
}

TEST_F(CoreTest, BusInfoIsStoredPerPipeWithoutContext)
{
    // The bus number is set before the pipe is registered. It is kept in a per-pipe array outside
    // the context, so the call succeeds and creates no context.
    EXPECT_EQ(obj().pfnSetBusInfo(2, SnsBusInfo{7}), 0);
    EXPECT_EQ(lib().busInfo[2].u8I2cBus, 7);
    EXPECT_EQ(lib().busInfo[1].u8I2cBus, 0xFF);
    EXPECT_EQ(ctx(2), nullptr);
    // Registration and unregistration leave it alone.
    ASSERT_EQ(register_pipe(2), 0);
    ASSERT_EQ(unregister_pipe(2), 0);
    EXPECT_EQ(lib().busInfo[2].u8I2cBus, 7);
}

// A reload gives a fresh process-wide state: every test can have one.
TEST_F(CoreTest, ReloadGivesFreshProcessWideState)
{
    // Both kinds of per-pipe state, a bus number and a context, are made to differ from their
    // initial values first. Otherwise the checks after the reload would pass even if nothing had
    // been reset.
    obj().pfnSetBusInfo(1, SnsBusInfo{9});
    ASSERT_EQ(register_pipe(1), 0);
    reload();
    EXPECT_EQ(lib().busInfo[1].u8I2cBus, 0xFF);
    EXPECT_EQ(ctx(1), nullptr);
}

TEST_F(CoreTest, SetInitNullAttributesIsRefused)
{
    Output o = capture([&] { EXPECT_EQ(obj().pfnSetInit(0, nullptr), kNullPtr); });
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sensor_set_init", "Null Pointer!")});
    SnsInitAttr attr{};
    EXPECT_EQ(set_init(3, attr), 0); // no context needed
}

// ---- Registration -----------------------------------------------------------

TEST_F(CoreTest, RegistrationCreatesZeroContextAndHandsOverTablesInOrder)
{
    ASSERT_EQ(register_pipe(1), 0);
    ASSERT_NE(ctx(1), nullptr);
    // Registration only zeroes the block. The defaults, such as the standard frame length, are
    // written later by pfnSnsGlobalInit, so a registered pipe is not yet an initialised one.
    EXPECT_TRUE(all_zero(ctx(1), sizeof(SnsCtx)));

    // The whole sequence is compared, so an extra, missing or swapped platform call fails. ASSERT
    // is needed because calls[1] and calls[2] are indexed below.
    ASSERT_EQ(platform::fns(), (std::vector<Fn>{Fn::IspReg, Fn::AeReg, Fn::AwbReg}));
    const auto &calls = platform::calls();
    for (const auto &c : calls) {
        EXPECT_EQ(c.pipe, 1);
        EXPECT_EQ(c.sensorId, 2335u);
    }
    EXPECT_EQ(calls[1].lib, &aeLib_);
    EXPECT_EQ(calls[2].lib, &awbLib_);

    const IspSnsCallbacks &i = isp(1);
    EXPECT_EQ(i.pfnSnsInit, lib().init);
    EXPECT_EQ(i.pfnSnsExit, lib().exit);
    // The slots have different function pointer types, and a braced list in a range-for needs one
    // common type, hence the casts.
    for (auto p : {(void *)i.pfnSnsGlobalInit, (void *)i.pfnSetImageMode, (void *)i.pfnSetWdrMode,
                   (void *)i.pfnGetIspDefault, (void *)i.pfnGetIspBlackLevel, (void *)i.pfnGetSnsRegsInfo,
                   (void *)i.pfnSetPixelDetect}) {
        EXPECT_NE(p, nullptr);
    }
    const AeSnsCallbacks &a = ae(1);
    for (auto p : {(void *)a.pfnGetAeDefault, (void *)a.pfnFpsSet, (void *)a.pfnSlowFramerateSet,
                   (void *)a.pfnInttimeUpdate, (void *)a.pfnGainsUpdate, (void *)a.pfnAgainCalcTable,
                   (void *)a.pfnDgainCalcTable, (void *)a.pfnAeNop, (void *)a.pfnFswdrAttrSet}) {
        EXPECT_NE(p, nullptr);
    }
    EXPECT_NE(awb(1).pfnGetAwbDefault, nullptr);
    EXPECT_EQ(awb(1).pfnReserved, nullptr);
}

TEST_F(CoreTest, NullDescriptorFailsBeforeAnythingChanges)
{
    // The first round passes a null AE descriptor and the second a null AWB descriptor, with the
    // other one valid each time. This shows that both arguments are checked, and checked before
    // the context is allocated or the platform is called.
    for (int which = 0; which < 2; ++which) {
        LibDesc *aeArg = which == 0 ? nullptr : &aeLib_;
        LibDesc *awbArg = which == 1 ? nullptr : &awbLib_;
        Output o = capture([&] {
            EXPECT_EQ(obj().pfnRegisterCallback(0, aeArg, awbArg), kNullPtr);
            EXPECT_EQ(obj().pfnUnRegisterCallback(0, aeArg, awbArg), kNullPtr);
        });
        EXPECT_EQ(reports(o.err),
                  (std::vector<Report>{report("sensor_register_callback", "Null Pointer!"),
                                       report("sensor_unregister_callback", "Null Pointer!")}));
        EXPECT_EQ(ctx(0), nullptr);
        EXPECT_TRUE(platform::calls().empty());
    }
}

// One platform call made to fail, the calls expected up to and including it, and the text reported
// for it.
struct RegFailure {
    Fn failing;
    std::vector<Fn> calls;
    const char *info;
};

// The fixture already derives from the gtest Test class, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RegistrationFailureTest : public Sc2335Test, public ::testing::WithParamInterface<RegFailure> {};

// A failure undoes nothing: the zeroed context stays, earlier registrations
// stay, and the platform's status comes back unchanged.
TEST_P(RegistrationFailureTest, StopsAtTheFailingCall)
{
    const RegFailure &f = GetParam();
    // The value differs from the -1 that the plug-in itself returns for a pipe out of range, so
    // getting -77 back proves that the platform's status was passed through.
    platform::set_status(f.failing, -77);
    int32_t ret = 0;
    Output o = capture([&] { ret = register_pipe(0); });
    EXPECT_EQ(ret, -77);
    EXPECT_EQ(platform::fns(), f.calls);
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sensor_register_callback", f.info)});
    // The context exists even when the very first platform call fails, so it must be allocated and
    // zeroed before any of the three registrations.
    ASSERT_NE(ctx(0), nullptr);
    EXPECT_TRUE(all_zero(ctx(0), sizeof(SnsCtx)));

    // A later successful unregistration frees it.
    platform::set_status(f.failing, 0);
    EXPECT_EQ(unregister_pipe(0), 0);
    EXPECT_EQ(ctx(0), nullptr);
}

// Each row's call list is one step longer than the row before, because the calls run in a fixed
// order and stop at the first failure. With AeReg failing, for example, IspReg has been made and
// AwbReg has not.
INSTANTIATE_TEST_SUITE_P(
    EachPlatformCall, RegistrationFailureTest,
    ::testing::Values(
        RegFailure{Fn::IspReg, {Fn::IspReg}, "sensor register callback function failed!"},
        RegFailure{Fn::AeReg, {Fn::IspReg, Fn::AeReg}, "sensor register callback function to ae lib failed!"},
        RegFailure{Fn::AwbReg,
                   {Fn::IspReg, Fn::AeReg, Fn::AwbReg},
                   "sensor register callback function to awb lib failed!"}));

TEST_F(CoreTest, ReRegistrationZeroesTheSameBlock)
{
    setup_pipe(0);
    SnsCtx *first = ctx(0);
    first->bStarted = 1;
    // pfnSnsGlobalInit leaves this array alone, so finding it zero afterwards shows that
    // registration clears the whole block and does not just restore defaults.
    first->au32WdrIntTime[2] = 5;
    // A hand-over fills both register lists and sets the ready flag, which gives the second
    // registration more to clear.
    fetch_regs(0, false);
    ASSERT_EQ(register_pipe(0), 0);
    // The existing block is reused and not reallocated, so a pointer to the context stays valid
    // across a second registration.
    EXPECT_EQ(ctx(0), first);
    EXPECT_TRUE(all_zero(ctx(0), sizeof(SnsCtx)));
    EXPECT_EQ(platform::fns(),
              (std::vector<Fn>{Fn::IspReg, Fn::AeReg, Fn::AwbReg, Fn::IspReg, Fn::AeReg, Fn::AwbReg}));
}

// ---- Unregistration ---------------------------------------------------------

TEST_F(CoreTest, UnregistrationWithdrawsInOrderAndFreesTheContext)
{
    setup_pipe(3);
    // The call log still holds the registrations made by setup_pipe, so its length is noted here
    // and only the calls after it are examined.
    size_t before = platform::calls().size();
    ASSERT_EQ(unregister_pipe(3), 0);
    EXPECT_EQ(ctx(3), nullptr);
    std::vector<platform::Call> calls(platform::calls().begin() + static_cast<long>(before),
                                      platform::calls().end());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].fn, Fn::IspUnReg);
    EXPECT_EQ(calls[1].fn, Fn::AeUnReg);
    EXPECT_EQ(calls[1].lib, &aeLib_);
    EXPECT_EQ(calls[2].fn, Fn::AwbUnReg);
    EXPECT_EQ(calls[2].lib, &awbLib_);
    for (const auto &c : calls) {
        EXPECT_EQ(c.pipe, 3);
        EXPECT_EQ(c.sensorId, 2335u);
    }
}

TEST_F(CoreTest, UnregistrationWithoutContextStillCallsThePlatform)
{
    // A pipe that was never registered is no error. The three withdrawals go out as usual, and
    // there is simply no context to free.
    EXPECT_EQ(unregister_pipe(2), 0);
    EXPECT_EQ(platform::fns(), (std::vector<Fn>{Fn::IspUnReg, Fn::AeUnReg, Fn::AwbUnReg}));
    EXPECT_EQ(ctx(2), nullptr);
}

TEST_F(CoreTest, UnregistrationFailureKeepsTheContext)
{
    const struct {
        Fn failing;
        size_t calls;
        const char *info;
    } rows[] = {
        {Fn::IspUnReg, 1, "sensor unregister callback function failed!"},
        {Fn::AeUnReg, 2, "sensor unregister callback function to ae lib failed!"},
        {Fn::AwbUnReg, 3, "sensor unregister callback function to awb lib failed!"},
    };
    // One registration serves all three rows, since each failed unregistration has to leave the
    // context in place for the next row.
    setup_pipe(0);
    SnsCtx *block = ctx(0);
    for (const auto &r : rows) {
        // The reset empties the call log and clears the failure set by the previous row. Without
        // it the second row would stop at IspUnReg again and never reach AeUnReg.
        platform::reset();
        // A positive status is used here, where the registration test uses a negative one: any
        // nonzero value counts as failure, not just values below zero.
        platform::set_status(r.failing, 0x1234);
        int32_t ret = 0;
        Output o = capture([&] { ret = unregister_pipe(0); });
        EXPECT_EQ(ret, 0x1234);
        EXPECT_EQ(platform::calls().size(), r.calls);
        EXPECT_EQ(platform::calls().back().fn, r.failing);
        EXPECT_EQ(reports(o.err), std::vector<Report>{report("sensor_unregister_callback", r.info)});
        // The context is released only after all three withdrawals have succeeded. When AwbUnReg
        // fails, the ISP and AE withdrawals have already been made, yet the block is still the
        // same one.
        EXPECT_EQ(ctx(0), block);
    }
}

// An index outside 0..3 touches nothing outside the per-pipe arrays.
TEST_F(CoreTest, PipeOutOfRangeIsRefused)
{
    setup_pipe(0);
    // The table is copied because platform::reset() runs in each round below, and the callbacks
    // are still called after it.
    const IspSnsCallbacks table = isp(0);
    SnsInitAttr attr{};
    // The values just below and just above the valid range are tried, then one far outside it.
    for (int32_t pipe : {-1, 4, 1000}) {
        platform::reset();
        Output o = capture([&] {
            EXPECT_EQ(register_pipe(pipe), -1);
            EXPECT_EQ(unregister_pipe(pipe), -1);
            EXPECT_EQ(obj().pfnSetBusInfo(pipe, SnsBusInfo{3}), -1);
            EXPECT_EQ(set_init(pipe, attr), -1);
        });
        // The functions of the sensor object refuse a bad index silently with -1. The callbacks
        // further down instead report a null pointer, as they do for a valid pipe that has no
        // context.
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(platform::calls().empty());

        // Callbacks treat it as a pipe without a context.
        SnsRegsInfo regs{};
        o = capture([&] {
            table.pfnSnsGlobalInit(pipe);
            EXPECT_EQ(table.pfnGetSnsRegsInfo(pipe, &regs), kNullPtr);
        });
        EXPECT_EQ(reports(o.err), (std::vector<Report>{report("sensor_global_init", "Null Pointer!"),
                                                       report("cmos_get_sns_regs_info", "Null Pointer!")}));
    }
    // The refused bus number was 3, so the first and last array elements still holding their
    // initial values shows that no neighbour was overwritten.
    EXPECT_EQ(lib().busInfo[0].u8I2cBus, 0);
    EXPECT_EQ(lib().busInfo[3].u8I2cBus, 0xFF);
}

// ---- Context defaults ---------------------------------------------------------

TEST_F(CoreTest, GlobalInitSetsDefaultsAndKeepsWdrIntTime)
{
    ASSERT_EQ(register_pipe(0), 0);
    SnsCtx *c = ctx(0);
    // The fill makes every byte differ from its default, so a field that the reset forgets to
    // write shows up as 0xA5.
    std::memset(c, 0xA5, sizeof(*c));
    isp(0).pfnSnsGlobalInit(0);

    EXPECT_EQ(c->bStarted, 0u);
    EXPECT_EQ(c->bRegsReady, 0u);
    EXPECT_EQ(c->u8ImgMode, 0);
    EXPECT_EQ(c->enWdrMode, 0u);
    EXPECT_EQ(c->u32FrameLinesStd, vsensor::kFrameLinesStd);
    EXPECT_EQ(c->au32FrameLines[0], vsensor::kFrameLinesStd);
    EXPECT_EQ(c->au32FrameLines[1], vsensor::kFrameLinesStd);
    for (uint32_t w : c->au32WdrIntTime) {
        EXPECT_EQ(w, 0xA5A5A5A5u);
    }
    // Only the data of the current list's entries is set.
    SnsRegsInfo expect = defaults_list();
    EXPECT_EQ(std::memcmp(&c->astRegsList[0], &expect, sizeof(expect)), 0);
    // The reference list is cleared but gets no default data. Defaults go into the current list
    // only, and the reference is first filled by a hand-over.
    EXPECT_TRUE(all_zero(&c->astRegsList[1], sizeof(SnsRegsInfo)));
}

TEST_F(CoreTest, GlobalInitWithoutContextOnlyReports)
{
    setup_pipe(0);
    Output o = capture([&] { isp(0).pfnSnsGlobalInit(1); });
    EXPECT_EQ(reports(o.err), std::vector<Report>{report("sensor_global_init", "Null Pointer!")});
    EXPECT_EQ(ctx(1), nullptr);
}

// ---- Register update list -------------------------------------------------------

// The oracle the list tests and the fuzzer judge by: a list as handed over
// passes, and each single departure from the fixed content is named.
TEST_F(CoreTest, ListOracleNamesEachDeparture)
{
    setup_pipe(0);
    const SnsRegsInfo good = fetch_regs(0, false);
    ASSERT_EQ(list_fault(good, ListForm::Built), "");
    // After a reset the list holds data but no count or addresses yet. That is a valid state only
    // where an empty list is allowed, so the same list has to fail as Built.
    EXPECT_EQ(list_fault(defaults_list(), ListForm::EmptyOrBuilt), "");
    EXPECT_NE(list_fault(defaults_list(), ListForm::Built), "");
    struct Row {
        const char *name;
        // The lambdas below capture nothing, which lets them convert to plain function pointers.
        void (*spoil)(SnsRegsInfo &);
        const char *named; // part of the fault's text
    };
    const Row rows[] = {
        {"count", [](SnsRegsInfo &l) { l.u32RegNum = 16; }, "u32RegNum 16"},
        {"depth", [](SnsRegsInfo &l) { l.u8DelayDepth = 1; }, "u8DelayDepth 1"},
        {"incremental", [](SnsRegsInfo &l) { l.bIncremental = 1; }, "bIncremental 1"},
        {"reserved", [](SnsRegsInfo &l) { l.au8Reserved1[631] = 1; }, "reserved bytes"},
        {"second 0x3812", [](SnsRegsInfo &l) { l.astI2cEntry[vsensor::kE3812Second].u32RegAddr = 0x3813; },
         "entry 16 fixed parts {addr 0x3813"},
        {"delay", [](SnsRegsInfo &l) { l.astI2cEntry[vsensor::kE320f].u8DelayFrames = 1; }, "entry 8 fixed"},
        {"device", [](SnsRegsInfo &l) { l.astI2cEntry[0].u8DevAddr = 0x30; }, "dev 0x30"},
        {"widths", [](SnsRegsInfo &l) { l.astI2cEntry[3].u32DataBytes = 2; }, "widths 2/2"},
        {"flag", [](SnsRegsInfo &l) { l.astI2cEntry[5].bUpdate = 2; }, "update 2"},
        {"data", [](SnsRegsInfo &l) { l.astI2cEntry[12].u32Data = 0x100; }, "entry 12 data 0x100"},
    };
    for (const Row &r : rows) {
        // Each row spoils a fresh copy, so the reported fault can come only from that row's
        // departure.
        SnsRegsInfo l = good;
        r.spoil(l);
        // Only a part of the text is looked for, so the rest of the oracle's wording may change
        // without breaking this test.
        EXPECT_NE(list_fault(l, ListForm::Built).find(r.named), std::string::npos)
            << r.name << ": " << list_fault(l, ListForm::Built);
    }
}

TEST_F(CoreTest, FullHandOverBuildsTheWholeList)
{
    obj().pfnSetBusInfo(0, SnsBusInfo{5});
    setup_pipe(0);
    // A frame length unlike the default is put in slot 0, so that its copy in slot 1 after the
    // hand-over can be recognised.
    ctx(0)->au32FrameLines[0] = 3000;
    SnsRegsInfo regs;
    std::memset(&regs, 0xEE, sizeof(regs));
    regs.bIncremental = 1; // ignored: the list has not been built yet
    ASSERT_EQ(isp(0).pfnGetSnsRegsInfo(0, &regs), 0);

    // Header, reserved bytes and every entry's fixed parts.
    EXPECT_EQ(list_fault(regs, ListForm::Built), "");
    EXPECT_EQ(regs.unBusInfo.u8I2cBus, 5);
    for (int i = 0; i < vsensor::kEntryCount; ++i) {
        const SnsI2cEntry &e = regs.astI2cEntry[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.bUpdate, 1u);
        EXPECT_EQ(e.u32Data, vsensor::kListEntries[i].dflt);
    }
    EXPECT_EQ(ctx(0)->bRegsReady, 1u);
    // The record, the current list and the reference must be identical byte for byte, flags
    // included. Later hand-overs compare their data against this reference.
    EXPECT_EQ(std::memcmp(&ctx(0)->astRegsList[1], &regs, sizeof(regs)), 0);
    EXPECT_EQ(std::memcmp(&ctx(0)->astRegsList[0], &regs, sizeof(regs)), 0);
    EXPECT_EQ(ctx(0)->au32FrameLines[1], 3000u);

    // Asked for the full list, the platform gets every entry flagged again.
    ctx(0)->astRegsList[0].astI2cEntry[3].u32Data = 0x01;
    SnsRegsInfo again = fetch_regs(0, false);
    for (const SnsI2cEntry &e : again.astI2cEntry) {
        EXPECT_EQ(e.bUpdate, 1u);
    }
}

TEST_F(CoreTest, HandOverRefusesNullRecordAndMissingContext)
{
    setup_pipe(0);
    SnsRegsInfo regs;
    // The record is filled with a pattern and copied, so that any write before the missing context
    // is noticed would be visible.
    std::memset(&regs, 0x5A, sizeof(regs));
    SnsRegsInfo copy = regs;
    Output o = capture([&] {
        EXPECT_EQ(isp(0).pfnGetSnsRegsInfo(0, nullptr), kNullPtr);
        EXPECT_EQ(isp(0).pfnGetSnsRegsInfo(2, &regs), kNullPtr);
    });
    EXPECT_EQ(reports(o.err), (std::vector<Report>{report("cmos_get_sns_regs_info", "Null Pointer!"),
                                                   report("cmos_get_sns_regs_info", "Null Pointer!")}));
    EXPECT_EQ(std::memcmp(&regs, &copy, sizeof(regs)), 0);
    // A refused hand-over must not mark the list as ready, or the next request for changes only
    // would be compared against a reference that was never filled.
    EXPECT_EQ(ctx(0)->bRegsReady, 0u);
}

// One case: data written straight into the current list, the entries then expected to be flagged
// in ascending order, and the exact line expected on standard output, empty for none.
struct ChangeRow {
    std::vector<std::pair<int, uint32_t>> writes; // entry, new data
    std::vector<int> flagged;
    const char *printed;
};

class ChangesOnlyTest : public Sc2335Test, public ::testing::WithParamInterface<ChangeRow> {};

// Changes only: the entries whose data changed, and both 0x3812 entries
// exactly when 0x363c, 0x5787 or 0x5799 changed, with one line about it.
TEST_P(ChangesOnlyTest, FlagsWhatChanged)
{
    const ChangeRow &row = GetParam();
    setup_pipe(0);
    // This full hand-over creates the reference. Without it the next one would flag every entry,
    // whatever had been asked for.
    fetch_regs(0, false);
    for (auto [entry, data] : row.writes) {
        ctx(0)->astRegsList[0].astI2cEntry[entry].u32Data = data;
    }
    SnsRegsInfo regs{};
    Output o = capture([&] { regs = fetch_regs(0, true); });
    EXPECT_EQ(flagged(regs), row.flagged);
    EXPECT_EQ(o.out, row.printed);
    EXPECT_EQ(o.err, "");
    // The request flag is an input only. The record is overwritten with the list, whose own flag
    // is 0, so a caller has to set it again before each request for changes.
    EXPECT_EQ(regs.bIncremental, 0u);
    EXPECT_EQ(std::memcmp(&ctx(0)->astRegsList[1], &regs, sizeof(regs)), 0);

    // Nothing changed since: nothing flagged, nothing printed.
    o = capture([&] { regs = fetch_regs(0, true); });
    EXPECT_EQ(flagged(regs), std::vector<int>{});
    EXPECT_EQ(o.out, "");
}

// Entries 9 and 16 are the two for 0x3812, while 10, 11 and 15 are 0x363c, 0x5787 and 0x5799.
// Setting entry 15 to 0x07 flags 9, 15 and 16 and prints 0x5787 at its unchanged 0x10 beside the
// new 0x7. Entry 12 triggers nothing beyond its own flag.
INSTANTIATE_TEST_SUITE_P(
    Entries, ChangesOnlyTest,
    ::testing::Values(ChangeRow{{}, {}, ""}, ChangeRow{{{0, 0x01}, {8, 0x66}}, {0, 8}, ""},
                      ChangeRow{{{12, 0x00}}, {12}, ""}, ChangeRow{{{13, 0x00}, {14, 0x00}}, {13, 14}, ""},
                      ChangeRow{{{10, 0x07}}, {9, 10, 16}, "R5787 = 0x10, R5799 = 0x0\n"},
                      ChangeRow{{{11, 0x00}, {12, 0x00}}, {9, 11, 12, 16}, "R5787 = 0x0, R5799 = 0x0\n"},
                      ChangeRow{{{15, 0x07}}, {9, 15, 16}, "R5787 = 0x10, R5799 = 0x7\n"},
                      // A change of the 0x3812 data alone is not handed over.
                      ChangeRow{{{9, 0x01}, {16, 0x31}}, {}, ""},
                      ChangeRow{{{9, 0x01}, {5, 0x07}}, {5}, ""}));

TEST_F(CoreTest, ChangesOnlyComparesAgainstThePreviousHandOver)
{
    setup_pipe(0);
    fetch_regs(0, false);
    ctx(0)->astRegsList[0].astI2cEntry[3].u32Data = 0x01;
    // This hand-over also makes the new value of entry 3 the reference, which is why the next one
    // flags entry 4 alone and not both.
    EXPECT_EQ(flagged(fetch_regs(0, true)), std::vector<int>{3});
    ctx(0)->astRegsList[0].astI2cEntry[4].u32Data = 0x90;
    EXPECT_EQ(flagged(fetch_regs(0, true)), std::vector<int>{4});
    ctx(0)->astRegsList[0].astI2cEntry[3].u32Data = 0x00;
    // Entry 3 has gone back to its old value, and the full hand-over takes that into the reference
    // too. The request for changes after it therefore finds nothing.
    fetch_regs(0, false);
    EXPECT_EQ(flagged(fetch_regs(0, true)), std::vector<int>{});
}

TEST_F(CoreTest, ResetClearsReadinessSoTheNextHandOverIsFull)
{
    setup_pipe(0);
    fetch_regs(0, false);
    isp(0).pfnSnsGlobalInit(0);
    // The reset empties the list as well as clearing the ready flag, so the next hand-over has to
    // rebuild it and flags all 17 entries although only changes were asked for.
    EXPECT_EQ(ctx(0)->astRegsList[0].u32RegNum, 0u);
    EXPECT_EQ(flagged(fetch_regs(0, true)).size(), 17u);
}

// One frame of a random road through the AE callbacks, with now and then a
// new frame rate, an image-mode request or a reset; true when the list must
// be rebuilt at the next hand-over.
bool random_frame(std::mt19937 &gen)
{
    // Gives a number from 0 to n - 1. The mt19937 sequence is fixed by the C++ standard, so a
    // failing frame can be reproduced from the seed, provided the draws keep their number and
    // order.
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(gen() % n); };
    const AeSnsCallbacks &ae = platform::ae(0);
    vsensor::set_reg(0x3974, pick(4) == 0 ? 0x11 : 0x10);
    vsensor::set_reg(0x3975, static_cast<uint8_t>(pick(256)));
    platform::set_exp_level(pick(4000));
    // The update is skipped in about a third of the frames, so that some hand-overs find the
    // integration time unchanged.
    if (pick(3) != 0) {
        ae.pfnInttimeUpdate(0, pick(3000));
    }
    if (pick(3) != 0) {
        // The analogue gain runs from 1024 to 16255, one short of the top step at 16256, and the
        // digital gain from 1024 to 5023.
        uint32_t again = 1024 + pick(15232), dgain = 1024 + pick(4000), againCode = 0, dgainCode = 0;
        // pfnGainsUpdate takes register codes, not gains, so both conversions must come first.
        // They also round the gain down in place: 3000 becomes 2976, with analogue code 0x075D and
        // digital code 0x01BA.
        ae.pfnAgainCalcTable(0, &again, &againCode);
        ae.pfnDgainCalcTable(0, &dgain, &dgainCode);
        ae.pfnGainsUpdate(0, againCode, dgainCode);
    }
    if (pick(10) == 0) {
        AeSnsDefault dft{};
        // Whole frame rates from 5 to 30 are drawn, in about one frame of ten.
        ae.pfnFpsSet(0, static_cast<float>(5 + pick(26)), &dft);
    }
    // About one frame in 40 makes an image-mode request and another one in 40 a reset. Both come
    // last in the frame, and both make the next hand-over a full one.
    uint32_t r = pick(40);
    if (r == 0) {
        SnsImageMode mode{1920, 1080, 30.0f};
        platform::isp(0).pfnSetImageMode(0, &mode);
    } else if (r == 1) {
        platform::isp(0).pfnSnsGlobalInit(0);
    }
    return r <= 1;
}

// The entries a hand-over must flag: all of them, or those whose data
// differ from the list before, the 0x3812 entries with the compensation.
std::vector<int> wanted_flags(const SnsRegsInfo &regs, const SnsRegsInfo &prev, bool all)
{
    std::vector<int> want;
    auto changed = [&](int i) { return regs.astI2cEntry[i].u32Data != prev.astI2cEntry[i].u32Data; };
    for (int i = 0; i < vsensor::kEntryCount; ++i) {
        bool bChanged = changed(i);
        // A change in the data of the 0x3812 entries does not count by itself. Their result is
        // replaced by whether one of the three registers they depend on has changed, and both
        // entries always get the same answer.
        if (i == vsensor::kE3812First || i == vsensor::kE3812Second) {
            bChanged = changed(vsensor::kE363c) || changed(vsensor::kE5787) || changed(vsensor::kE5799);
        }
        if (all || bChanged) {
            want.push_back(i);
        }
    }
    return want;
}

// A long frame road through the callbacks. Every hand-over overwrites the
// whole (poisoned) record with the pipe's current list, leaves an exact copy
// of it as the reference, and flags either everything (after a rebuild or
// when asked for the full list) or what differs from the record before.
TEST_F(CoreTest, EveryHandOverIsTheWholeListAndItsReference)
{
    setup_pipe(0);
    vsensor::set_reg(0x3040, 0x40);
    std::mt19937 gen(2335);
    // The zeroed record is never really compared against, because frame 0 counts as rebuilt and
    // expects every flag.
    SnsRegsInfo prev{};
    for (int frame = 0; frame < 400; ++frame) {
        SCOPED_TRACE(frame);
        // The call has to stand on the left. With the frame test first, short-circuiting would
        // skip the callbacks of frame 0 and shift all later random draws.
        bool bRebuilt = random_frame(gen) || frame == 0;
        // About one hand-over in eight asks for the full list, the others for changes only.
        bool bIncremental = gen() % 8 != 0;

        SnsRegsInfo regs;
        std::memset(&regs, 0xA5, sizeof(regs));
        regs.bIncremental = bIncremental ? 1 : 0;
        Output o = capture([&] { EXPECT_EQ(isp(0).pfnGetSnsRegsInfo(0, &regs), 0); });
        // ASSERT ends the test at the first mismatch, since a wrong record would become the
        // previous one and spoil the later frames as well.
        ASSERT_EQ(std::memcmp(&regs, &ctx(0)->astRegsList[0], sizeof(regs)), 0);
        ASSERT_EQ(std::memcmp(&regs, &ctx(0)->astRegsList[1], sizeof(regs)), 0);

        EXPECT_EQ(flagged(regs), wanted_flags(regs, prev, bRebuilt || !bIncremental));
        // A full hand-over flags the 0x3812 entries too but prints nothing. The line is expected
        // only when changes were asked for, the list was not rebuilt and the compensation is
        // flagged.
        bool bPrinted = bIncremental && !bRebuilt && regs.astI2cEntry[vsensor::kE3812First].bUpdate;
        EXPECT_EQ(o.out.empty(), !bPrinted) << o.out;
        prev = regs;
    }
}

} // namespace
} // namespace sc2335test
