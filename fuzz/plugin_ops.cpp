// SPDX-License-Identifier: MIT
// The plug-in fuzzer's operations: one table of {name, handler}, in the
// order that gives each operation its number in the inputs (the seed corpus
// depends on it). A handler decodes its arguments, makes its call and checks
// what the call must have done; the checks every call shares follow in
// run_call.
#include "plugin_ops.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform_fake.h"
#include "sc2335/ae_default.h"
#include "sc2335/awb_default.h"
#include "sc2335/isp_default.h"
#include "sc2335/sns_image_mode.h"
#include "support/oracle.h"
#include "vsensor/facts.h"
#include "vsensor/vsensor.h"
#include "world.h"

namespace fuzz {
namespace {

// One call: its input, the world before it, its pipe and its output.
struct Call {
    Input &in;
    World &w;
    int32_t pipe;
    bool ctx;     // the pipe has a context
    bool inRange; // the pipe names an element of the per-pipe arrays
    const char *name;
    Output o;
    template <class F> void run(F &&fn) { o = captured(fn); }
    SnsCtx *context() const { return g_lib.ctxs[pipe]; }
};

// What a handler works on: a plug-in call, or a change of the world around
// it (the device's faults and registers, the platform's answers).
enum class Kind { Plugin, World };

using Handler = void (*)(Call &);
struct Op {
    const char *name;
    Kind kind;
    Handler handler;
};

// ---- The sensor object -------------------------------------------------------------

void registration(Call &c, bool withdraw)
{
    uint8_t sel = c.in.u8();
    LibDesc *aeLib = (sel & 1) != 0 ? &g_aeLib : nullptr;
    LibDesc *awbLib = (sel & 2) != 0 ? &g_awbLib : nullptr;
    int32_t ret = 0;
    auto fn = withdraw ? g_lib.obj->pfnUnRegisterCallback : g_lib.obj->pfnRegisterCallback;
    bool reaches = c.inRange && aeLib != nullptr && awbLib != nullptr;
    c.w.reach = !reaches ? Reach::None : withdraw ? Reach::Unregister : Reach::Register;
    c.run([&] { ret = fn(c.pipe, aeLib, awbLib); });
    if (aeLib == nullptr || awbLib == nullptr) {
        CHECK(ret == SNS_ERR_NULL_PTR, "result %d for a null descriptor", ret);
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {c.name, "sensor_ctx_init"});
    if (!c.inRange) {
        check_nothing_changed(c.w, "pipe out of range");
    } else if (!withdraw) {
        CHECK(c.context() != nullptr && sc2335test::all_zero(c.context(), sizeof(SnsCtx)),
              "registration left no zeroed context");
        CHECK(c.w.ctxPtr[c.pipe] == nullptr || c.w.ctxPtr[c.pipe] == c.context(),
              "registration of a registered pipe moved its context");
        if (ret == 0) {
            check_tables(c.pipe);
        }
    } else if (ret == 0) {
        CHECK(c.context() == nullptr, "successful unregistration kept the context");
    } else {
        CHECK(ctx_unchanged(c.w, c.pipe), "failed unregistration changed the context");
    }
}
void op_register(Call &c) { registration(c, false); }
void op_unregister(Call &c) { registration(c, true); }

void op_set_bus_info(Call &c)
{
    SnsBusInfo bus{c.in.u8()};
    int32_t ret = 0;
    c.run([&] { ret = g_lib.obj->pfnSetBusInfo(c.pipe, bus); });
    check_reports(c.o.err, {});
    if (!c.inRange) {
        check_nothing_changed(c.w, "pipe out of range");
    } else {
        CHECK(ret == 0 && g_lib.busInfo[c.pipe].u8I2cBus == bus.u8I2cBus, "bus not stored (result %d)", ret);
    }
}

void empty_operation(Call &c, void (*fn)(int32_t))
{
    c.run([&] { fn(c.pipe); });
    check_reports(c.o.err, {});
    check_nothing_changed(c.w, "an empty operation");
}
void op_standby(Call &c) { empty_operation(c, g_lib.obj->pfnStandby); }
void op_restart(Call &c) { empty_operation(c, g_lib.obj->pfnRestart); }

void op_write_reg(Call &c)
{
    uint32_t addr = c.in.u32();
    uint32_t data = c.in.u32();
    int32_t ret = 0;
    c.run([&] { ret = g_lib.obj->pfnWriteReg(c.pipe, addr, data); });
    check_reports(c.o.err, {c.name});
    CHECK(ret == 0 || ret == -1, "result %d", ret);
    if (!device_open(c.w, c.pipe)) {
        CHECK(ret == (c.inRange ? 0 : -1), "result %d with no device open", ret);
        return;
    }
    const auto &ev = vsensor::events();
    CHECK(ev.size() == 1 && ev[0].call == vsensor::Call::Write && ev[0].bytes.size() == 3 &&
              ev[0].bytes[0] == ((addr >> 8) & 0xFF) && ev[0].bytes[1] == (addr & 0xFF) &&
              ev[0].bytes[2] == (data & 0xFF),
          "not one write of address 0x%x data 0x%x", addr, data);
    CHECK((ret == -1) == (ev[0].result < 0), "result %d for a write that gave %ld", ret, ev[0].result);
}

void op_read_reg(Call &c)
{
    uint32_t addr = c.in.u32();
    int32_t ret = 0;
    c.run([&] { ret = g_lib.obj->pfnReadReg(c.pipe, addr); });
    check_reports(c.o.err, {c.name});
    CHECK(ret >= -1 && ret <= 255, "result %d", ret);
    if (!device_open(c.w, c.pipe)) {
        CHECK(ret == -1, "result %d with no device open", ret);
        return;
    }
    const auto &ev = vsensor::events();
    CHECK(ev.size() == 1 && is_read(ev[0]) && read_addr(ev[0]) == (addr & 0xFFFF),
          "not one read of address 0x%x", addr);
    CHECK(ret == (ev[0].result < 0 ? -1 : ev[0].after[0]), "result %d, the device gave %ld/0x%02x", ret,
          ev[0].result, ev[0].after[0]);
}

void op_set_init(Call &c)
{
    Record rec = record(c.in, sizeof(SnsInitAttr));
    if (!rec.null()) {
        for (size_t off : {20u, 28u}) {
            rec.put(off, c.in.u32());
        }
        for (size_t off = 36; off < 46; off += 2) {
            rec.put(off, c.in.u16());
        }
    }
    rec.keep();
    int32_t ret = 0;
    c.run([&] { ret = g_lib.obj->pfnSetInit(c.pipe, rec.get<SnsInitAttr>()); });
    rec.check_bounds("SnsInitAttr");
    if (rec.null()) {
        CHECK(ret == SNS_ERR_NULL_PTR, "result %d for a null record", ret);
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    rec.check_unchanged("SnsInitAttr");
    check_reports(c.o.err, {});
    CHECK(ret == (c.inRange ? 0 : -1), "result %d", ret);
}

// ---- The exported sensor-control functions ------------------------------------------

void i2c_open_close(Call &c, bool open)
{
    int32_t ret = 0;
    c.run([&] { ret = (open ? g_lib.i2c_init : g_lib.i2c_exit)(c.pipe); });
    check_reports(c.o.err, {c.name});
    bool wasOpen = device_open(c.w, c.pipe);
    check_traffic(c.w, c.pipe);
    bool isOpen = device_open(c.w, c.pipe);
    if (open) {
        CHECK((ret == 0) == isOpen, "result %d, device %s", ret, isOpen ? "open" : "not open");
    } else {
        CHECK(ret == (wasOpen ? 0 : -1) && !isOpen, "close gave %d, device %s", ret,
              isOpen ? "open" : "closed");
    }
}
void op_i2c_init(Call &c) { i2c_open_close(c, true); }
void op_i2c_exit(Call &c) { i2c_open_close(c, false); }

// The start-up table, and for sc2335_init the list's replay, on an open
// device; the banner in any case.
void start_up(Call &c, bool withList)
{
    c.run([&] { (withList ? g_isp.pfnSnsInit : g_lib.linear_1080p30_init)(c.pipe); });
    check_reports(c.o.err, {"sc2335_i2c_init", "sc2335_write_register"});
    check_stdout(c.o.out);
    check_traffic(c.w, c.pipe);
    if (!c.inRange) {
        check_nothing_changed(c.w, "pipe out of range");
        return;
    }
    size_t writes = 0;
    for (const vsensor::Event &e : vsensor::events()) {
        writes += e.call == vsensor::Call::Write;
    }
    bool open = device_open(c.w, c.pipe);
    size_t listed = withList && c.ctx ? c.context()->astRegsList[0].u32RegNum : 0;
    CHECK(open ? writes == vsensor::kStartupWrites + listed : writes == 0, "%zu writes, device %s", writes,
          open ? "open" : "not open");
    CHECK(c.o.out == sc2335test::banner(), "banner not printed once");
    if (withList && c.ctx) {
        CHECK(c.context()->bStarted == 1, "start-up left bStarted %u", c.context()->bStarted);
    }
}
void op_linear_init(Call &c) { start_up(c, false); }
void op_sns_init(Call &c) { start_up(c, true); }

void op_sns_exit(Call &c)
{
    int32_t ret = 0;
    c.run([&] { ret = g_isp.pfnSnsExit(c.pipe); });
    check_reports(c.o.err, {});
    bool wasOpen = device_open(c.w, c.pipe);
    check_traffic(c.w, c.pipe);
    CHECK(ret == (wasOpen ? 0 : -1), "exit gave %d", ret);
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        CHECK(ctx_unchanged(c.w, p), "exit changed the context of pipe %d", p);
    }
}

// ---- The ISP callbacks ------------------------------------------------------------------

void op_global_init(Call &c)
{
    c.run([&] { g_isp.pfnSnsGlobalInit(c.pipe); });
    if (!c.ctx) {
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {});
    const SnsCtx *x = c.context();
    constexpr uint32_t kStd = vsensor::kFrameLinesStd;
    CHECK(x->bStarted == 0 && x->bRegsReady == 0 && x->u32FrameLinesStd == kStd &&
              x->au32FrameLines[0] == kStd && x->au32FrameLines[1] == kStd &&
              x->astRegsList[0].u32RegNum == 0 &&
              sc2335test::all_zero(&x->astRegsList[1], sizeof(SnsRegsInfo)),
          "context not at its defaults");
    for (int i = 0; i < vsensor::kEntryCount; ++i) {
        CHECK(x->astRegsList[0].astI2cEntry[i].u32Data == vsensor::kListEntries[i].dflt, "entry %d data 0x%x",
              i, x->astRegsList[0].astI2cEntry[i].u32Data);
    }
}

void op_set_image_mode(Call &c)
{
    Record rec = record(c.in, sizeof(SnsImageMode));
    if (!rec.null()) {
        uint16_t wd = c.in.u16(), ht = c.in.u16();
        float fps = c.in.f32();
        rec.put(0, wd);
        rec.put(2, ht);
        rec.put(4, fps);
    }
    rec.keep();
    int32_t ret = 0;
    c.run([&] { ret = g_isp.pfnSetImageMode(c.pipe, rec.get<SnsImageMode>()); });
    rec.check_bounds("SnsImageMode");
    rec.check_unchanged("SnsImageMode");
    if (!c.ctx || rec.null()) {
        CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {c.name});
    CHECK(ret == 0 || ret == -1 || ret == -2, "result %d", ret);
    CHECK(c.context()->bRegsReady == 0, "image mode left the list ready");
}

void op_set_wdr_mode(Call &c)
{
    uint32_t mode = c.in.u8() < 0xC0 ? 0 : c.in.u32();
    int32_t ret = 0;
    c.run([&] { ret = g_isp.pfnSetWdrMode(c.pipe, mode); });
    if (!c.ctx) {
        CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {c.name});
    check_stdout(c.o.out);
    CHECK(ret == (mode == 0 ? 0 : -1), "result %d for mode %u", ret, mode);
    CHECK(c.context()->bRegsReady == 0, "WDR mode left the list ready");
}

// The bytes of AeSnsDefault that cmos_get_ae_default writes.
constexpr Span kAeDefaultFields[] = {field(0, 5),     field(8, 8),    field(24, 4),   field(36, 12),
                                     field(48, 28),   field(76, 24),  field(104, 24), field(132, 12),
                                     field(156, 268), field(3556, 12)};

// A record of defaults filled for one of the libraries: `fill` makes the call.
template <class T> void get_defaults(Call &c, int32_t (*fill)(int32_t, T *))
{
    Record rec = record(c.in, sizeof(T));
    rec.keep();
    int32_t ret = 0;
    c.run([&] { ret = fill(c.pipe, rec.get<T>()); });
    rec.check_bounds(c.name);
    if (!c.ctx || rec.null()) {
        CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
        check_refused(c.w, c.o.err, c.name, &rec);
        return;
    }
    check_reports(c.o.err, {});
    CHECK(ret == 0, "result %d", ret);
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        CHECK(ctx_unchanged(c.w, p), "fetching defaults changed the context of pipe %d", p);
    }
    if constexpr (std::is_same_v<T, AeSnsDefault>) {
        rec.check_unchanged("AeSnsDefault reserved bytes", kAeDefaultFields);
    }
}
void op_get_isp_default(Call &c) { get_defaults<IspCmosDefault>(c, g_isp.pfnGetIspDefault); }
void op_get_black_level(Call &c) { get_defaults<IspBlackLevel>(c, g_isp.pfnGetIspBlackLevel); }
void op_get_ae_default(Call &c) { get_defaults<AeSnsDefault>(c, g_ae.pfnGetAeDefault); }
void op_get_awb_default(Call &c) { get_defaults<AwbSnsDefault>(c, g_awb.pfnGetAwbDefault); }

// The flags of a hand-over: all for a full list; for changes only, the
// entries whose data changed, and both 0x3812 entries with any of the
// entries that open the compensation.
void check_flags(const SnsRegsInfo &got, const SnsCtx &before, bool incremental)
{
    using namespace vsensor;
    const SnsI2cEntry *e = got.astI2cEntry;
    bool comp = e[kE363c].bUpdate || e[kE5787].bUpdate || e[kE5799].bUpdate;
    for (int i = 0; i < kEntryCount; ++i) {
        CHECK(e[i].u32Data == before.astRegsList[0].astI2cEntry[i].u32Data, "hand-over changed entry %d data",
              i);
        bool changed = e[i].u32Data != before.astRegsList[1].astI2cEntry[i].u32Data;
        bool want = !incremental || (i == kE3812First || i == kE3812Second ? comp : changed);
        CHECK(e[i].bUpdate == (want ? 1u : 0u), "entry %d flagged %u (%s)", i, e[i].bUpdate,
              incremental ? "changes only" : "full");
    }
}

void check_hand_over(Call &c, const SnsRegsInfo &got, bool askedIncremental)
{
    const SnsCtx *x = c.context();
    check_list(got, "handed-over list", true);
    CHECK(std::memcmp(&got, &x->astRegsList[1], sizeof(got)) == 0, "kept copy differs from the hand-over");
    CHECK(x->bRegsReady == 1 && x->au32FrameLines[1] == x->au32FrameLines[0], "hand-over bookkeeping");
    const SnsCtx &before = ctx_before(c.w, c.pipe);
    bool incremental = before.bRegsReady && askedIncremental;
    // The header is built with the full list; changes only keep it.
    uint8_t bus = incremental ? before.astRegsList[0].unBusInfo.u8I2cBus : g_lib.busInfo[c.pipe].u8I2cBus;
    CHECK(got.unBusInfo.u8I2cBus == bus, "list carries bus %u, wanted %u", got.unBusInfo.u8I2cBus, bus);
    check_flags(got, before, incremental);
    bool printed = incremental && got.astI2cEntry[vsensor::kE3812First].bUpdate;
    CHECK(c.o.out.empty() != printed, "compensation line %s", printed ? "missing" : "printed on a full list");
}

void op_get_regs_info(Call &c)
{
    Record rec = record(c.in, sizeof(SnsRegsInfo));
    uint8_t inc = c.in.u8();
    rec.put<SnsBool>(offsetof(SnsRegsInfo, bIncremental), inc & 1);
    rec.keep();
    int32_t ret = 0;
    c.run([&] { ret = g_isp.pfnGetSnsRegsInfo(c.pipe, rec.get<SnsRegsInfo>()); });
    rec.check_bounds("SnsRegsInfo");
    if (!c.ctx || rec.null()) {
        CHECK(ret == SNS_ERR_NULL_PTR, "result %d", ret);
        check_refused(c.w, c.o.err, c.name, &rec);
        return;
    }
    check_reports(c.o.err, {});
    check_stdout(c.o.out);
    CHECK(ret == 0, "result %d", ret);
    check_hand_over(c, *rec.get<SnsRegsInfo>(), (inc & 1) != 0);
}

void op_set_pixel_detect(Call &c)
{
    SnsBool enable = c.in.u8() & 1;
    c.run([&] { g_isp.pfnSetPixelDetect(c.pipe, enable); });
    if (!c.ctx) {
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {"sc2335_write_register"});
    check_traffic(c.w, c.pipe);
    if (!enable) {
        CHECK(c.context()->bRegsReady == 0, "end of detection left the list ready");
    }
}

// ---- The AE callbacks ---------------------------------------------------------------------

// The bytes of AeSnsDefault that the frame-rate callbacks may write.
constexpr Span kFpsFields[] = {
    field(offsetof(AeSnsDefault, f32Fps), 4), field(offsetof(AeSnsDefault, u32FrameLenStd), 4),
    field(offsetof(AeSnsDefault, u32FrameLen), 4), field(offsetof(AeSnsDefault, stIntTimeRange), 4)};

// A frame length set: in the record, in the context and in the frame-length
// entries, with the integration time's margin below it.
void check_frame_length(Call &c, const AeSnsDefault &d, bool slow)
{
    using namespace vsensor;
    const SnsCtx *x = c.context();
    CHECK(d.u32FrameLen == x->au32FrameLines[0] && d.stIntTimeRange.u32Max + kIntTimeMargin == d.u32FrameLen,
          "record frame %u int max %u, context frame %u", d.u32FrameLen, d.stIntTimeRange.u32Max,
          x->au32FrameLines[0]);
    const SnsI2cEntry *e = x->astRegsList[0].astI2cEntry;
    uint32_t reg = e[kE320e].u32Data << 8 | e[kE320f].u32Data;
    CHECK(2 * reg == x->au32FrameLines[0], "frame registers 0x%x for %u lines", reg, x->au32FrameLines[0]);
    CHECK(!slow || d.u32FrameLen <= kSlowFrameLinesMax, "slow frame of %u lines", d.u32FrameLen);
}

void frame_rate(Call &c, bool slow)
{
    Record rec = record(c.in, sizeof(AeSnsDefault));
    float fps = 0;
    uint32_t lines = 0;
    if (!slow) {
        // Mostly a rate near the range, else any bit pattern.
        uint8_t kind = c.in.u8();
        fps = kind < 0x80 ? static_cast<float>(c.in.u16()) / 1024.0f : c.in.f32();
    } else {
        lines = c.in.u32();
    }
    rec.keep();
    c.run([&] {
        if (slow) {
            g_ae.pfnSlowFramerateSet(c.pipe, lines, rec.get<AeSnsDefault>());
        } else {
            g_ae.pfnFpsSet(c.pipe, fps, rec.get<AeSnsDefault>());
        }
    });
    rec.check_bounds(c.name);
    if (!c.ctx || rec.null()) {
        check_refused(c.w, c.o.err, c.name, &rec);
        return;
    }
    check_reports(c.o.err, {c.name});
    rec.check_unchanged("AeSnsDefault beyond the frame-rate fields", kFpsFields);
    bool refused = !slow && !(fps >= 1.5f && fps <= static_cast<float>(vsensor::kStdFps));
    if (refused) {
        CHECK(ctx_unchanged(c.w, c.pipe), "a refused rate changed the context");
        rec.check_unchanged("AeSnsDefault for a refused rate");
    } else {
        check_frame_length(c, *rec.get<AeSnsDefault>(), slow);
    }
}
void op_fps_set(Call &c) { frame_rate(c, false); }
void op_slow_framerate_set(Call &c) { frame_rate(c, true); }

void op_inttime_update(Call &c)
{
    using namespace vsensor;
    uint32_t t = c.in.small_or_any();
    c.run([&] { g_ae.pfnInttimeUpdate(c.pipe, t); });
    if (!c.ctx) {
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {});
    const SnsI2cEntry *e = c.context()->astRegsList[0].astI2cEntry;
    uint32_t got = e[kE3e00].u32Data << 16 | e[kE3e01].u32Data << 8 | e[kE3e02].u32Data;
    uint32_t want = std::min<uint32_t>(t, kIntTimeMax) << 4;
    CHECK(got == want, "integration time %u gave 0x%05x", t, got);
}

void op_gains_update(Call &c)
{
    using namespace vsensor;
    uint32_t again = c.in.small_or_any();
    uint32_t dgain = c.in.small_or_any();
    c.w.reach = c.ctx ? Reach::ExpQuery : Reach::None;
    c.run([&] { g_ae.pfnGainsUpdate(c.pipe, again, dgain); });
    if (!c.ctx) {
        check_refused(c.w, c.o.err, c.name);
        return;
    }
    check_reports(c.o.err, {"sc2335_read_register"});
    check_traffic(c.w, c.pipe);
    const SnsI2cEntry *e = c.context()->astRegsList[0].astI2cEntry;
    CHECK(e[kE3e08].u32Data == ((again >> 8) & 0xFF) && e[kE3e09].u32Data == (again & 0xFF) &&
              e[kE3e06].u32Data == ((dgain >> 8) & 0xFF) && e[kE3e07].u32Data == (dgain & 0xFF),
          "gain entries for 0x%x/0x%x", again, dgain);
    CHECK(e[kE3812First].u32Data == kListEntries[kE3812First].dflt &&
              e[kE3812Second].u32Data == kListEntries[kE3812Second].dflt,
          "0x3812 entries 0x%x 0x%x", e[kE3812First].u32Data, e[kE3812Second].u32Data);
    uint32_t v363c = e[kE363c].u32Data;
    CHECK(v363c == 0x07 || v363c == 0x0E || v363c == 0x0F, "0x363c 0x%x", v363c);
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        CHECK(p == c.pipe || ctx_unchanged(c.w, p), "gain update changed the context of pipe %d", p);
    }
}

using GainCalc = void (*)(int32_t, uint32_t *, uint32_t *);

// A snapped gain is a step within the range, no higher than the gain asked
// (or the lowest step); snapping a step keeps it and its code.
void check_snap(GainCalc fn, int32_t pipe, uint32_t wanted, uint32_t snapped, uint32_t code)
{
    using vsensor::kGainMin;
    CHECK(snapped >= kGainMin && snapped <= vsensor::kGainMax && snapped <= std::max(wanted, kGainMin),
          "gain %u snapped to %u", wanted, snapped);
    uint32_t again = snapped, code2 = 0;
    fn(pipe, &again, &code2);
    CHECK(again == snapped && code2 == code, "step %u snaps to %u code 0x%x, was 0x%x", snapped, again, code2,
          code);
    CHECK(code2 <= 0xFFFF, "gain code 0x%x", code2);
}

void gain_snap(Call &c, GainCalc fn)
{
    Record lin = record(c.in, 4);
    Record code = record(c.in, 4);
    uint32_t wanted = c.in.small_or_any();
    lin.put(0, wanted);
    lin.keep();
    code.keep();
    c.run([&] { fn(c.pipe, lin.get<uint32_t>(), code.get<uint32_t>()); });
    lin.check_bounds("gain");
    code.check_bounds("gain code");
    if (lin.null() || code.null()) {
        check_refused(c.w, c.o.err, c.name, &lin);
        code.check_unchanged("gain code on a null-pointer path");
        return;
    }
    check_reports(c.o.err, {});
    check_nothing_changed(c.w, "a gain snap");
    check_snap(fn, c.pipe, wanted, *lin.get<uint32_t>(), *code.get<uint32_t>());
}
void op_again_calc(Call &c) { gain_snap(c, g_ae.pfnAgainCalcTable); }
void op_dgain_calc(Call &c) { gain_snap(c, g_ae.pfnDgainCalcTable); }

// Callbacks with no effect; the attribute setter reports a null record.
template <class Arg> void no_effect(Call &c, void (*fn)(int32_t, Arg *), bool reportsNull)
{
    Record rec = record(c.in, 64);
    rec.keep();
    c.run([&] { fn(c.pipe, rec.get<Arg>()); });
    rec.check_bounds(c.name);
    rec.check_unchanged(c.name);
    check_nothing_changed(c.w, "an operation with no effect");
    size_t n = check_reports(c.o.err, {c.name});
    CHECK(n == (reportsNull && rec.null() ? 1u : 0u), "%zu reports", n);
}
void op_ae_nop(Call &c) { no_effect(c, g_ae.pfnAeNop, false); }
void op_fswdr_attr_set(Call &c) { no_effect(c, g_ae.pfnFswdrAttrSet, true); }

// ---- The world around the plug-in ---------------------------------------------------------

void op_fault(Call &c)
{
    // Bits 0-1: open, bind, write or read; bit 3 instead: close. Bit 2:
    // only the n-th call fails, else the next n (or all).
    static const vsensor::Fault kFaults[4] = {vsensor::Fault::Open, vsensor::Fault::Ioctl,
                                              vsensor::Fault::Write, vsensor::Fault::Read};
    uint8_t b = c.in.u8();
    int8_t times = static_cast<int8_t>(c.in.u8());
    vsensor::Fault f = (b & 8) != 0 ? vsensor::Fault::Close : kFaults[b & 3];
    if ((b & 4) != 0) {
        vsensor::fail_nth(f, times & 0x1F);
    } else {
        vsensor::fail(f, times < 0 ? -1 : times & 0x0F);
    }
}

void op_reg_value(Call &c)
{
    static const uint16_t kRegs[4] = {0x3040, 0x3974, 0x3975, 0x3040};
    uint8_t b = c.in.u8();
    uint16_t addr = (b & 4) != 0 ? c.in.u16() : kRegs[b & 3];
    vsensor::set_reg(addr, c.in.u8());
}

void op_reg_script(Call &c)
{
    static const uint16_t kRegs[4] = {0x3040, 0x3974, 0x3975, 0x3974};
    uint8_t b = c.in.u8();
    std::vector<int> values;
    for (int i = 0; i < (b >> 2 & 7); ++i) {
        uint8_t v = c.in.u8();
        values.push_back(v == 0xEE ? -1 : v);
    }
    vsensor::script(kRegs[b & 3], values);
}

void op_platform_status(Call &c)
{
    uint8_t b = c.in.u8();
    uint8_t s = c.in.u8();
    int32_t status = s < 0xC0 ? 0 : s < 0xE0 ? -1 : static_cast<int32_t>(0xA01C8000u | s);
    platform::set_status(static_cast<platform::Fn>(b % kPlatformFns), status);
    g_status[b % kPlatformFns] = status;
}

void op_exp_level(Call &c)
{
    uint8_t b = c.in.u8();
    platform::set_exp_fill((b & 1) != 0);
    platform::set_exp_level((b & 2) != 0 ? c.in.u32() : c.in.u16());
}

// ---- The table ----------------------------------------------------------------------------

// An input's byte picks the operation by its place here: keep the order.
constexpr Op kOps[] = {
    {"sensor_register_callback", Kind::Plugin, op_register},
    {"sensor_unregister_callback", Kind::Plugin, op_unregister},
    {"sensor_set_bus_info", Kind::Plugin, op_set_bus_info},
    {"sc2335_standby", Kind::Plugin, op_standby},
    {"sc2335_restart", Kind::Plugin, op_restart},
    {"sc2335_write_register", Kind::Plugin, op_write_reg},
    {"sc2335_read_register", Kind::Plugin, op_read_reg},
    {"sensor_set_init", Kind::Plugin, op_set_init},
    {"sc2335_i2c_init", Kind::Plugin, op_i2c_init},
    {"sc2335_i2c_exit", Kind::Plugin, op_i2c_exit},
    {"sc2335_linear_1080P30_init", Kind::Plugin, op_linear_init},
    {"sc2335_init", Kind::Plugin, op_sns_init},
    {"sc2335_exit", Kind::Plugin, op_sns_exit},
    {"sensor_global_init", Kind::Plugin, op_global_init},
    {"cmos_set_image_mode", Kind::Plugin, op_set_image_mode},
    {"cmos_set_wdr_mode", Kind::Plugin, op_set_wdr_mode},
    {"cmos_get_isp_default", Kind::Plugin, op_get_isp_default},
    {"cmos_get_isp_black_level", Kind::Plugin, op_get_black_level},
    {"cmos_get_sns_regs_info", Kind::Plugin, op_get_regs_info},
    {"cmos_set_pixel_detect", Kind::Plugin, op_set_pixel_detect},
    {"cmos_get_ae_default", Kind::Plugin, op_get_ae_default},
    {"cmos_fps_set", Kind::Plugin, op_fps_set},
    {"cmos_slow_framerate_set", Kind::Plugin, op_slow_framerate_set},
    {"cmos_inttime_update", Kind::Plugin, op_inttime_update},
    {"cmos_gains_update", Kind::Plugin, op_gains_update},
    {"cmos_again_calc_table", Kind::Plugin, op_again_calc},
    {"cmos_dgain_calc_table", Kind::Plugin, op_dgain_calc},
    {"cmos_ae_nop", Kind::Plugin, op_ae_nop},
    {"cmos_ae_fswdr_attr_set", Kind::Plugin, op_fswdr_attr_set},
    {"cmos_get_awb_default", Kind::Plugin, op_get_awb_default},
    {"device fault", Kind::World, op_fault},
    {"register value", Kind::World, op_reg_value},
    {"register script", Kind::World, op_reg_script},
    {"platform status", Kind::World, op_platform_status},
    {"exposure level", Kind::World, op_exp_level},
};
constexpr size_t kOpCount = sizeof(kOps) / sizeof(kOps[0]);
static_assert(kOpCount == 35, "the seed corpus numbers 35 operations");

// Whatever the plug-in call, its output is well-formed, its device traffic
// and platform calls are the pipe's own, and other pipes are untouched.
void check_any_call(Call &c)
{
    check_stdout(c.o.out);
    check_reports(c.o.err, {"sensor_register_callback", "sensor_unregister_callback", "sensor_ctx_init",
                            "sensor_set_init", "sensor_global_init", "sc2335_i2c_init",
                            "sc2335_write_register", "sc2335_read_register", c.name});
    check_traffic(c.w, c.pipe);
    check_platform_calls(c.w, c.pipe);
    check_other_pipes(c.w, c.pipe);
}

} // namespace

void run_call(Input &in, World &w)
{
    const Op &op = kOps[in.u8() % kOpCount];
    int32_t pipe = op.kind == Kind::Plugin ? in.pipe() : 0;
    begin_call(op.name, pipe);
    remember(w);
    vsensor::clear_log();
    Call c{in, w, pipe, has_ctx(pipe), valid_pipe(pipe), op.name, {}};
    op.handler(c);
    if (op.kind == Kind::Plugin) {
        check_any_call(c);
    }
    check_state();
}

} // namespace fuzz
