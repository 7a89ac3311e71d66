// SPDX-License-Identifier: MIT
// The plug-in fuzzer's model of the library, the device and the platform,
// and the checks of what one call did to them.
#include "world.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "platform/platform_fake.h"
#include "support/oracle.h"
#include "vsensor/facts.h"

namespace fuzz {

// ---- The library's state ---------------------------------------------------------

void remember(World &w)
{
    // Every pipe is copied, not just the one about to be called, so that check_other_pipes can
    // later tell whether a call for one pipe touched another.
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        w.ctxPtr[p] = g_lib.ctxs[p];
        const auto *b = reinterpret_cast<const uint8_t *>(g_lib.ctxs[p]);
        if (b != nullptr) {
            w.ctxBytes[p].assign(b, b + sizeof(SnsCtx));
        } else {
            // An empty copy stands for a pipe without a context. ctx_before must not be asked
            // about such a pipe, since there would be no bytes behind its reference.
            w.ctxBytes[p].clear();
        }
        w.bus[p] = g_lib.busInfo[p];
    }
    // The count doubles as an index: entries of the platform's call log from here on belong to the
    // coming call.
    w.platformCalls = platform::calls().size();
    // This arms check_traffic for one pass. Reach::None means that no platform call is expected,
    // so a reach that allows some has to be set after remember(), not before.
    w.trafficDone = false;
    w.reach = Reach::None;
}

bool valid_pipe(int32_t pipe) { return pipe >= 0 && pipe < SNS_PIPE_NUM; }
// The range test comes first and guards the array index; a negative or too large pipe simply has
// no context.
bool has_ctx(int32_t pipe) { return valid_pipe(pipe) && g_lib.ctxs[pipe] != nullptr; }
// The answer comes from the model, not from the device, so after a call that opens or closes it is
// current only once check_traffic has replayed the events.
bool device_open(const World &w, int32_t pipe) { return valid_pipe(pipe) && w.pipes[pipe].fd >= 0; }

bool ctx_unchanged(const World &w, int p)
{
    // The pointer is compared before the bytes. Past this test the context is either null both
    // times or present both times, so the copy holds sizeof(SnsCtx) bytes for the memcmp.
    if (g_lib.ctxs[p] != w.ctxPtr[p]) {
        return false;
    }
    return g_lib.ctxs[p] == nullptr || std::memcmp(g_lib.ctxs[p], w.ctxBytes[p].data(), sizeof(SnsCtx)) == 0;
}

// Requires that the pipe had a context at the last remember(). The reference points into the saved
// copy, so it is good only until the next remember().
const SnsCtx &ctx_before(const World &w, int p)
{
    return *reinterpret_cast<const SnsCtx *>(w.ctxBytes[p].data());
}

void check_nothing_changed(const World &w, const char *why)
{
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        CHECK(ctx_unchanged(w, p), "%s, yet the context of pipe %d changed", why, p);
        CHECK(g_lib.busInfo[p].u8I2cBus == w.bus[p].u8I2cBus, "%s, yet the bus of pipe %d changed", why, p);
    }
    // Sleeps are let through because they carry nothing to the device; an open, ioctl, read, write
    // or close fails the check.
    for (const vsensor::Event &e : vsensor::events()) {
        CHECK(e.call == vsensor::Call::Usleep, "%s, yet the device saw a call (kind %d)", why,
              static_cast<int>(e.call));
    }
    CHECK(platform::calls().size() == w.platformCalls, "%s, yet the platform was called", why);
}

void check_other_pipes(const World &w, int32_t pipe)
{
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        // The called pipe is exempt from comparison. With a pipe out of range, such as -1, no
        // index equals it, so all pipes must be unchanged.
        CHECK(p == pipe || (ctx_unchanged(w, p) && g_lib.busInfo[p].u8I2cBus == w.bus[p].u8I2cBus),
              "a call for pipe %d changed pipe %d", pipe, p);
    }
}

// ---- The device ------------------------------------------------------------------

bool is_read(const vsensor::Event &e)
{
    return e.call == vsensor::Call::Read ||
           (e.call == vsensor::Call::Ioctl && e.request == vsensor::kI2cRdwr);
}

// Both kinds of read give the same number for the same register: address 0x1234 is carried as 34
// 12 by the plain read and as 12 34 by the combined one, and either yields 0x1234.
uint32_t read_addr(const vsensor::Event &e)
{
    if (e.bytes.size() < 2) {
        // One more than the largest 16-bit address, so it can never equal a real register.
        return 0x10000; // none
    }
    // The plain read carries the address low byte first, the combined
    // transfer's write message high byte first.
    return e.call == vsensor::Call::Read ? uint32_t{e.bytes[0]} | uint32_t{e.bytes[1]} << 8
                                         : uint32_t{e.bytes[0]} << 8 | e.bytes[1];
}

namespace {

// The open of /dev/i2c-<bus>; `pending` is the descriptor opened, not yet bound.
void traffic_open(const World &w, int32_t pipe, const vsensor::Event &e, int &pending)
{
    char path[32];
    // The bus number is the one remembered before the call, so the path must match the bus the
    // pipe already had when the call began.
    std::snprintf(path, sizeof(path), "/dev/i2c-%u", w.bus[pipe].u8I2cBus);
    // A pipe holds at most one descriptor, and a second open may not start while an earlier one
    // still waits for its bind.
    CHECK(w.pipes[pipe].fd < 0 && pending < 0, "open of %s while the pipe's device is open", e.path.c_str());
    CHECK(e.path == path && e.flags == O_RDWR, "opened %s flags 0x%x, wanted %s O_RDWR", e.path.c_str(),
          e.flags, path);
    // A failed open leaves nothing pending, so a bind or close that follows it in the same call
    // fails its own check.
    pending = e.result >= 0 ? static_cast<int>(e.result) : -1;
}

// The bind of the descriptor just opened to the sensor, or a combined read.
void traffic_ioctl(PipeModel &m, const vsensor::Event &e, int &pending)
{
    // This test has to come first: a combined read is an ioctl too and would otherwise be judged
    // as a bind.
    if (is_read(e)) {
        CHECK(m.fd >= 0 && e.fd == m.fd, "read on descriptor %d; the pipe's is %d", e.fd, m.fd);
        // Two address bytes go out and one value byte comes back.
        CHECK(e.bytes.size() == 2 && e.after.size() == 1, "combined read of %zu bytes for %zu",
              e.bytes.size(), e.after.size());
        return;
    }
    CHECK(pending >= 0 && e.fd == pending, "ioctl on descriptor %d, not one just opened", e.fd);
    CHECK(e.request == vsensor::kI2cSlaveForce && e.arg == vsensor::kDeviceAddr,
          "ioctl request 0x%lx arg 0x%lx", e.request, e.arg);
    // Only a successful bind hands the descriptor to the pipe. After a failed one it stays
    // pending, and check_traffic then insists that the same call closes it.
    if (e.result >= 0) {
        m.fd = pending;
        pending = -1;
    }
}

void traffic_close(PipeModel &m, const vsensor::Event &e, int &pending)
{
    // This is the close after a failed bind. The pipe never owned the descriptor, so its model
    // stays as it is.
    if (pending >= 0 && e.fd == pending) {
        pending = -1;
        return;
    }
    CHECK(m.fd >= 0 && e.fd == m.fd, "close of descriptor %d; the pipe's is %d", e.fd, m.fd);
    // The model lets go of the descriptor whatever the close returned; a later read or write on it
    // then fails.
    m.fd = -1;
}

void traffic_event(World &w, int32_t pipe, const vsensor::Event &e, int &pending)
{
    // Must precede the index into w.pipes below.
    CHECK(valid_pipe(pipe), "the device saw a call for pipe %d", pipe);
    PipeModel &m = w.pipes[pipe];
    switch (e.call) {
    case vsensor::Call::Open: traffic_open(w, pipe, e, pending); break;
    case vsensor::Call::Ioctl: traffic_ioctl(m, e, pending); break;
    case vsensor::Call::Write:
        CHECK(m.fd >= 0 && e.fd == m.fd, "write on descriptor %d; the pipe's is %d", e.fd, m.fd);
        CHECK(e.count == 3, "write of %zu bytes", e.count);
        break;
    case vsensor::Call::Read:
        CHECK(m.fd >= 0 && e.fd == m.fd, "read on descriptor %d; the pipe's is %d", e.fd, m.fd);
        // The first two bytes of the buffer are the address that read_addr decodes; the third must
        // be handed in as zero.
        CHECK(e.count == 3 && e.bytes[2] == 0, "read of %zu bytes, byte 2 0x%02x", e.count, e.bytes[2]);
        break;
    case vsensor::Call::Close: traffic_close(m, e, pending); break;
    case vsensor::Call::Usleep: break;
    }
}

} // namespace

// The open of /dev/i2c-<bus> bound to 0x30, then 3-byte writes and reads on
// the pipe's own descriptor, and its close.
void check_traffic(World &w, int32_t pipe)
{
    // Replaying moves the model forward, so a second pass over the same events would fail: an
    // open, for instance, would find the pipe's descriptor already set.
    if (w.trafficDone) {
        return;
    }
    w.trafficDone = true;
    // Starts afresh with each call, because a descriptor may not stay between open and bind from
    // one call to the next.
    int pending = -1;
    for (const vsensor::Event &e : vsensor::events()) {
        // Sleeps are dropped here rather than in traffic_event, which rejects an invalid pipe at
        // once; a call for such a pipe may therefore still sleep.
        if (e.call != vsensor::Call::Usleep) {
            traffic_event(w, pipe, e, pending);
        }
    }
    CHECK(pending < 0, "descriptor %d opened and left unbound and open", pending);
    // The count spans all pipes, so a descriptor that leaked or was closed behind the model's back
    // shows up even if it belongs to a pipe other than the called one.
    int open = 0;
    for (const PipeModel &m : w.pipes) {
        open += m.fd >= 0;
    }
    CHECK(vsensor::open_descriptors() == open, "%d descriptors open on the device, %d held by pipes",
          vsensor::open_descriptors(), open);
}

// ---- The platform --------------------------------------------------------------------

void check_tables(int32_t pipe)
{
    // The tables are compared byte for byte over their full size, so a difference in any member
    // counts.
    CHECK(std::memcmp(&platform::isp(pipe), &g_isp, sizeof(g_isp)) == 0, "pipe %d got another ISP table",
          pipe);
    CHECK(std::memcmp(&platform::ae(pipe), &g_ae, sizeof(g_ae)) == 0, "pipe %d got another AE table", pipe);
    CHECK(std::memcmp(&platform::awb(pipe), &g_awb, sizeof(g_awb)) == 0, "pipe %d got another AWB table",
          pipe);
}

namespace {

// Registrations and withdrawals go in the order ISP, AE, AWB, up to the
// first that fails; the gain update queries the exposure once.
std::vector<platform::Fn> wanted_platform_calls(Reach reach)
{
    using platform::Fn;
    std::vector<Fn> want;
    if (reach == Reach::Register || reach == Reach::Unregister) {
        const Fn order[2][3] = {{Fn::IspReg, Fn::AeReg, Fn::AwbReg},
                                {Fn::IspUnReg, Fn::AeUnReg, Fn::AwbUnReg}};
        // The comparison serves as the row index: false picks the registrations, true the
        // withdrawals.
        for (Fn f : order[reach == Reach::Unregister]) {
            // The function is added before its status is looked at, since a failing call is still
            // made. If AeReg has a non-zero status, the result is IspReg, AeReg and no AwbReg.
            want.push_back(f);
            if (g_status[static_cast<int>(f)] != 0) {
                break;
            }
        }
    } else if (reach == Reach::ExpQuery) {
        want.push_back(Fn::QueryExpInfo);
    }
    return want;
}

} // namespace

// Each call is for the pipe, with the right library descriptor and the
// sensor's ID; nothing else calls the platform.
void check_platform_calls(const World &w, int32_t pipe)
{
    using platform::Fn;
    std::vector<Fn> want = wanted_platform_calls(w.reach);
    const std::vector<platform::Call> &calls = platform::calls();
    // The total is checked before the log is indexed. With 5 calls remembered and 2 wanted the log
    // must hold 7, and entries 5 and 6 are compared below.
    CHECK(calls.size() == w.platformCalls + want.size(), "%zu platform calls, wanted %zu",
          calls.size() - w.platformCalls, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const platform::Call &c = calls[w.platformCalls + i];
        // The descriptor is compared by address, so an equal copy elsewhere does not pass. ISP
        // calls and the exposure query are not held to one.
        bool lib = c.fn == Fn::AeReg || c.fn == Fn::AeUnReg     ? c.lib == &g_aeLib
                   : c.fn == Fn::AwbReg || c.fn == Fn::AwbUnReg ? c.lib == &g_awbLib
                                                                : true;
        // The exposure query is excused from the sensor ID; registrations and withdrawals must
        // carry it.
        bool id = c.fn == Fn::QueryExpInfo || c.sensorId == SC2335_ID;
        CHECK(c.fn == want[i] && c.pipe == pipe && lib && id, "platform call %zu: function %d pipe %d id %u",
              i, static_cast<int>(c.fn), c.pipe, c.sensorId);
    }
}

// ---- The lists and the contexts -------------------------------------------------------

// Empty (count 0, nothing but data) or built (count 17 with the fixed parts
// of the entry table); a list handed over is built.
void check_list(const SnsRegsInfo &l, const char *what, bool handedOver)
{
    // An empty string from list_fault means the list is good; otherwise the text names the fault
    // and ends up in the failure message.
    std::string fault = sc2335test::list_fault(l, handedOver ? sc2335test::ListForm::Built
                                                             : sc2335test::ListForm::EmptyOrBuilt);
    CHECK(fault.empty(), "%s: %s%s", what, handedOver ? "handed over with " : "", fault.c_str());
}

void check_state()
{
    for (int p = 0; p < SNS_PIPE_NUM; ++p) {
        const SnsCtx *c = g_lib.ctxs[p];
        if (c == nullptr) {
            continue;
        }
        char what[48];
        std::snprintf(what, sizeof(what), "pipe %d current list", p);
        // Lists held in a context are checked in the looser form, as an empty one is acceptable
        // there.
        check_list(c->astRegsList[0], what, false);
        std::snprintf(what, sizeof(what), "pipe %d last list", p);
        check_list(c->astRegsList[1], what, false);
        CHECK(c->bStarted <= 1 && c->bRegsReady <= 1, "pipe %d: bStarted %u bRegsReady %u", p, c->bStarted,
              c->bRegsReady);
        CHECK(c->u8ImgMode == 0 && c->enWdrMode == 0, "pipe %d: image mode %u WDR mode %u", p, c->u8ImgMode,
              c->enWdrMode);
        // The rule runs one way only: ready requires a built list, but a built list need not be
        // marked ready.
        CHECK(!c->bRegsReady || c->astRegsList[0].u32RegNum == vsensor::kEntryCount,
              "pipe %d: ready, but the list is not built", p);
        for (uint32_t lines : {c->au32FrameLines[0], c->au32FrameLines[1], c->u32FrameLinesStd}) {
            // Zero passes both tests; an odd length such as 2251 fails even though it is below the
            // maximum.
            CHECK(lines % 2 == 0 && lines <= vsensor::kFrameLinesMax, "pipe %d: frame length %u", p, lines);
        }
    }
}

// ---- Output ----------------------------------------------------------------------------

namespace {

// The report texts: function, then the message without its arguments' values.
struct ReportForm {
    const char *func;
    // The mark has this meaning only as the last character; anywhere else it is compared
    // literally.
    const char *info; // "%" matches the rest of the line
};

// Function and text are matched as a pair, so a text listed under one function is still unknown
// when another reports it.
const ReportForm kReportForms[] = {
    {"sensor_register_callback", "Null Pointer!"},
    {"sensor_register_callback", "sensor register callback function failed!"},
    {"sensor_register_callback", "sensor register callback function to ae lib failed!"},
    {"sensor_register_callback", "sensor register callback function to awb lib failed!"},
    {"sensor_unregister_callback", "Null Pointer!"},
    {"sensor_unregister_callback", "sensor unregister callback function failed!"},
    {"sensor_unregister_callback", "sensor unregister callback function to ae lib failed!"},
    {"sensor_unregister_callback", "sensor unregister callback function to awb lib failed!"},
    {"sensor_ctx_init", "Isp[%"},
    {"sensor_set_init", "Null Pointer!"},
    {"sensor_global_init", "Null Pointer!"},
    {"sc2335_i2c_init", "Open /dev/i2c_drv-%"},
    {"sc2335_i2c_init", "I2C_SLAVE_FORCE error!"},
    {"sc2335_write_register", "I2C_WRITE error!"},
    {"sc2335_read_register", "sc2335_read_register fd not opened!"},
    {"cmos_set_image_mode", "Null Pointer!"},
    {"cmos_set_image_mode", "Not support! Width:%"},
    {"cmos_set_wdr_mode", "Null Pointer!"},
    {"cmos_set_wdr_mode", "NOT support this mode!"},
    {"cmos_get_isp_default", "Null Pointer!"},
    {"cmos_get_isp_black_level", "Null Pointer!"},
    {"cmos_get_sns_regs_info", "Null Pointer!"},
    {"cmos_set_pixel_detect", "Null Pointer!"},
    {"cmos_get_ae_default", "Null Pointer!"},
    {"cmos_fps_set", "Null Pointer!"},
    {"cmos_fps_set", "Not support Fps: %"},
    {"cmos_slow_framerate_set", "Null Pointer!"},
    {"cmos_inttime_update", "Null Pointer!"},
    {"cmos_gains_update", "Null Pointer!"},
    {"cmos_again_calc_table", "Null Pointer!"},
    {"cmos_dgain_calc_table", "Null Pointer!"},
    {"cmos_ae_fswdr_attr_set", "Null Pointer!"},
    {"cmos_get_awb_default", "Null Pointer!"},
};

bool info_matches(std::string_view info, const char *form)
{
    std::string_view f(form);
    if (!f.empty() && f.back() == '%') {
        // The form "Isp[%" compares just the four characters "Isp[". A shorter text is no problem:
        // substr clamps the length and the comparison fails.
        return info.substr(0, f.size() - 1) == f.substr(0, f.size() - 1);
    }
    return info == f;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "[Func]:<func> [Line]:<n> [Info]:<info>" with n a positive number.
bool parse_report(std::string_view l, std::string_view &func, std::string_view &info)
{
    // For "[Func]:cmos_fps_set [Line]:42 [Info]:Null Pointer!" the function is cmos_fps_set, two
    // digits are counted, and the message starts 2 + 8 characters after the start of the number.
    if (!starts_with(l, "[Func]:")) {
        return false;
    }
    l.remove_prefix(7);
    size_t sp = l.find(" [Line]:");
    if (sp == std::string_view::npos) {
        return false;
    }
    func = l.substr(0, sp);
    l.remove_prefix(sp + 8);
    size_t digits = 0;
    while (digits < l.size() && l[digits] >= '0' && l[digits] <= '9') {
        ++digits;
    }
    // Refusing a leading zero rules out both 0 and padded numbers such as 042. The test for no
    // digits comes first and keeps l[0] from being read on an empty rest.
    if (digits == 0 || l[0] == '0' || !starts_with(l.substr(digits), " [Info]:")) {
        return false;
    }
    info = l.substr(digits + 8);
    return true;
}

void check_report(std::string_view line, std::initializer_list<const char *> allowed)
{
    std::string_view func, info;
    // The views are not null-terminated, hence the printed length. func and info point into the
    // line and are filled only when parsing succeeds.
    CHECK(parse_report(line, func, info), "not a report line: \"%.*s\"", static_cast<int>(line.size()),
          line.data());
    bool known = false;
    for (const ReportForm &r : kReportForms) {
        known = known || (func == r.func && info_matches(info, r.info));
    }
    CHECK(known, "unknown report: \"%.*s\"", static_cast<int>(line.size()), line.data());
    // A known report is not enough: it must also come from a function that the current call can
    // reach.
    bool mine = false;
    for (const char *a : allowed) {
        mine = mine || func == a;
    }
    CHECK(mine, "report from a function this call does not reach: \"%.*s\"", static_cast<int>(line.size()),
          line.data());
}

} // namespace

size_t check_reports(std::string_view err, std::initializer_list<const char *> allowed)
{
    size_t n = 0;
    while (!err.empty()) {
        size_t nl = err.find('\n');
        // A report cut off before its newline fails here. A blank line gets past this test but is
        // then refused by parse_report.
        CHECK(nl != std::string_view::npos, "standard error ends without a newline: \"%.*s\"",
              static_cast<int>(err.size()), err.data());
        check_report(err.substr(0, nl), allowed);
        err.remove_prefix(nl + 1);
        ++n;
    }
    // Empty output gives 0; how many reports are right is left to the caller, as in check_refused.
    return n;
}

void check_stdout(std::string_view out)
{
    while (!out.empty()) {
        size_t nl = out.find('\n');
        CHECK(nl != std::string_view::npos, "standard output ends without a newline");
        std::string_view line = out.substr(0, nl);
        out.remove_prefix(nl + 1);
        unsigned a = 0, b = 0;
        char tail = 0;
        // sscanf needs a terminated string, which the view into the output is not.
        std::string l(line);
        // The trailing %c catches extra text: a result of exactly 2 means that nothing follows the
        // second number, while one more character would make it 3. Both values must also fit in a
        // byte.
        bool ok = line == "linear mode" || line == sc2335test::kBannerRule ||
                  line == sc2335test::kBannerText ||
                  (std::sscanf(l.c_str(), "R5787 = 0x%x, R5799 = 0x%x%c", &a, &b, &tail) == 2 && a <= 0xFF &&
                   b <= 0xFF);
        CHECK(ok, "unknown line on standard output: \"%s\"", l.c_str());
    }
}

void check_refused(const World &w, std::string_view err, const char *callee, const Record *rec)
{
    check_nothing_changed(w, "a null-pointer path");
    // Only the callee is allowed, so a report from a function further down fails even if its text
    // is a known one.
    size_t n = check_reports(err, {callee});
    CHECK(n == 1, "%zu reports for one null pointer", n);
    if (rec != nullptr) {
        rec->check_unchanged("record on a null-pointer path");
    }
}

} // namespace fuzz
