// SPDX-License-Identifier: MIT
// The virtual camera's run: the platform's sequence around the plug-in, the
// AE loop, the platform's register writes and the read-back.
#include "run.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <span>

#include "ae.h"
#include "files.h"
#include "loader/plugin.h"
#include "platform/platform_fake.h"
#include "rows.h"
#include "sc2335/sns_image_mode.h"
#include "text_format.h"
#include "trace.h"
#include "vsensor/vsensor.h"

namespace sim {

std::optional<SnsInitAttr> init_attr(const Options &opt)
{
    if (!opt.initExposure && !opt.linesPer500ms && !opt.wbGains && !opt.wbCalib) {
        return std::nullopt;
    }
    SnsInitAttr attr{};
    attr.u32InitExposure = opt.initExposure.value_or(0);
    attr.u32LinesPer500ms = opt.linesPer500ms.value_or(0);
    std::array<uint16_t, 3> wb = opt.wbGains.value_or(std::array<uint16_t, 3>{});
    std::array<uint16_t, 2> cal = opt.wbCalib.value_or(std::array<uint16_t, 2>{});
    std::copy(wb.begin(), wb.end(), attr.au16InitWbGain);
    attr.u16WbCalibGain1 = cal[0];
    attr.u16WbCalibGain2 = cal[1];
    return attr;
}

namespace {

struct Slot {
    const char *name;
    bool set;
};

const char *first_empty(std::initializer_list<Slot> slots)
{
    for (const Slot &s : slots) {
        if (!s.set) {
            return s.name;
        }
    }
    return nullptr;
}

} // namespace

const char *empty_object_slot(const SnsObj &obj, bool withInit)
{
    return first_empty({{"SnsObj::pfnSetBusInfo", obj.pfnSetBusInfo != nullptr},
                        {"SnsObj::pfnSetInit", !withInit || obj.pfnSetInit != nullptr},
                        {"SnsObj::pfnRegisterCallback", obj.pfnRegisterCallback != nullptr},
                        {"SnsObj::pfnUnRegisterCallback", obj.pfnUnRegisterCallback != nullptr}});
}

const char *empty_callback_slot(const IspSnsCallbacks &isp, const AeSnsCallbacks &ae,
                                const AwbSnsCallbacks &awb, bool withDetect)
{
    return first_empty(
        {{"IspSnsCallbacks::pfnSnsInit", isp.pfnSnsInit != nullptr},
         {"IspSnsCallbacks::pfnSnsExit", isp.pfnSnsExit != nullptr},
         {"IspSnsCallbacks::pfnSnsGlobalInit", isp.pfnSnsGlobalInit != nullptr},
         {"IspSnsCallbacks::pfnSetImageMode", isp.pfnSetImageMode != nullptr},
         {"IspSnsCallbacks::pfnSetWdrMode", isp.pfnSetWdrMode != nullptr},
         {"IspSnsCallbacks::pfnGetIspDefault", isp.pfnGetIspDefault != nullptr},
         {"IspSnsCallbacks::pfnGetIspBlackLevel", isp.pfnGetIspBlackLevel != nullptr},
         {"IspSnsCallbacks::pfnGetSnsRegsInfo", isp.pfnGetSnsRegsInfo != nullptr},
         {"IspSnsCallbacks::pfnSetPixelDetect", !withDetect || isp.pfnSetPixelDetect != nullptr},
         {"AeSnsCallbacks::pfnGetAeDefault", ae.pfnGetAeDefault != nullptr},
         {"AeSnsCallbacks::pfnFpsSet", ae.pfnFpsSet != nullptr},
         {"AeSnsCallbacks::pfnSlowFramerateSet", ae.pfnSlowFramerateSet != nullptr},
         {"AeSnsCallbacks::pfnInttimeUpdate", ae.pfnInttimeUpdate != nullptr},
         {"AeSnsCallbacks::pfnGainsUpdate", ae.pfnGainsUpdate != nullptr},
         {"AeSnsCallbacks::pfnAgainCalcTable", ae.pfnAgainCalcTable != nullptr},
         {"AeSnsCallbacks::pfnDgainCalcTable", ae.pfnDgainCalcTable != nullptr},
         {"AwbSnsCallbacks::pfnGetAwbDefault", awb.pfnGetAwbDefault != nullptr}});
}

namespace {

constexpr uint16_t kMsgAddr = vsensor::kDeviceAddr; // 7-bit

// What the run takes the sensor to hold out of reset (the register update
// list's defaults, streaming off): the virtual sensor starts from these, then
// the --set-reg seeds.
using vsensor::kPowerOn;

using support::format;

struct Pending {
    uint32_t due;
    uint16_t addr;
    uint8_t data;
};

class Runner {
  public:
    Runner(const Options &opt, Result &res) : opt_(opt), res_(res), trace_(opt.trace, opt.bus), csv_(opt.csv)
    {
    }
    ~Runner() { close_bus(); }

    bool start(std::string &error);
    bool setup(std::string &error);
    void frames();
    bool finish(std::string &error);

    // The steps of setup() that the defaults alone also need.
    bool load(std::string &error);
    bool register_pipe(std::string &error);
    bool modes(bool wdr, std::string &error);
    bool get_defaults(IspCmosDefault &ispDft, IspBlackLevel &black, AeSnsDefault &aeRec,
                      AwbSnsDefault &awbDft, std::string &error);
    int32_t unregister();

    support::Plugin lib;
    IspSnsCallbacks isp{};
    AeSnsCallbacks ae{};
    AwbSnsCallbacks awb{};
    AeSnsDefault aeDft{};

  private:
    // The steps of start().
    void power_on();
    bool open_bus(std::string &error);
    bool seed_over_bus(std::string &error);

    void stage(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void trace(std::string_view line)
    {
        if (!seeding_) {
            trace_.line(line);
        }
    }
    void drain();
    bool bus_write(uint16_t addr, uint8_t data);
    bool bus_read(uint16_t addr, uint8_t &value);
    void close_bus()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            drain();
        }
    }
    vsensor::SensorState shadow_state() const
    {
        return vsensor::decode(std::span<const uint8_t, 65536>(shadow_.data(), shadow_.size()));
    }
    bool returned(const char *call, int32_t status, std::string &error) const;
    void ae_setup();
    void ae_frame(Frame &f);
    void frame_start(uint32_t n);
    void frame_end(Frame &f);
    void write_reg_list(uint32_t nextFrame);

    const Options &opt_;
    Result &res_;
    TraceWriter trace_;
    TextOut csv_;
    int fd_ = -1;
    std::string busPath_;
    std::vector<uint8_t> shadow_ = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> written_ = std::vector<uint8_t>(65536, 0); // 1: written in the run
    std::vector<Pending> pending_;
    bool seeding_ = false;
    bool readback_ = false;
    uint32_t frameWrites_ = 0;
    AeLimits lim_;
    uint64_t elapsedLines_ = 0; // AE lines of the frames so far: the trace's clock
    LibDesc aeLib_{1, "sc2335-sim AE"};
    LibDesc awbLib_{2, "sc2335-sim AWB"};
};

// One line per stage, flushed at once, so that a run that hangs shows where;
// the trace gets it as a comment.
void Runner::stage(const char *fmt, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (trace_.on()) {
        trace(std::string("# ") + line);
    }
    if (opt_.out != nullptr) {
        std::fprintf(opt_.out, "[sim] %s\n", line);
        std::fflush(opt_.out);
    }
}

// Takes in what went over the bus since the last call, read in place in the
// virtual sensor's log: the trace, the run's copy of the register file, the
// counts. Then forgets the log, so that a long run stays small.
void Runner::drain()
{
    using vsensor::Call;
    for (const vsensor::Event &e : vsensor::events()) {
        if (trace_.on() && !seeding_) {
            trace_.event(e, readback_);
        }
        if (e.call == Call::Write && e.result == 3 && e.count == 3) {
            uint16_t a = static_cast<uint16_t>(e.bytes[0] << 8 | e.bytes[1]);
            shadow_[a] = e.bytes[2];
            if (!seeding_) {
                written_[a] = 1;
                ++frameWrites_;
                ++res_.writes;
            }
        }
        bool isRead = e.call == Call::Read || (e.call == Call::Ioctl && e.request == vsensor::kI2cRdwr);
        if (isRead && !seeding_ && !readback_) {
            ++res_.reads;
        }
    }
    vsensor::clear_log();
}

// One register write on the platform's descriptor, bound to the sensor's
// address (the entries all carry it).
bool Runner::bus_write(uint16_t addr, uint8_t data)
{
    uint8_t buf[3] = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr & 0xff), data};
    return ::write(fd_, buf, 3) == 3;
}

bool Runner::bus_read(uint16_t addr, uint8_t &value)
{
    uint8_t wr[2] = {static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr & 0xff)};
    uint8_t rd[1] = {0};
    i2c_msg msgs[2] = {};
    msgs[0].addr = kMsgAddr;
    msgs[0].flags = 0;
    msgs[0].len = 2;
    msgs[0].buf = wr;
    msgs[1].addr = kMsgAddr;
    msgs[1].flags = I2C_M_RD;
    msgs[1].len = 1;
    msgs[1].buf = rd;
    i2c_rdwr_ioctl_data xfer{msgs, 2};
    if (::ioctl(fd_, I2C_RDWR, &xfer) < 0) {
        return false;
    }
    value = rd[0];
    return true;
}

bool Runner::start(std::string &error)
{
    power_on();
    if (!load(error)) {
        return false;
    }
    stage("plug-in loaded, sensor object stSnsSC2335Obj found");
    return open_bus(error) && seed_over_bus(error);
}

// The registers as the sensor powers on, in the shadow and (virtual bus) in
// the sensor with the --set values over them; a real sensor is only watched.
void Runner::power_on()
{
    vsensor::reset();
    platform::reset();
    for (const auto &r : kPowerOn) {
        shadow_[r.first] = r.second;
    }
    if (opt_.realI2c) {
        vsensor::set_enabled(false);
        vsensor::set_watch(true);
        return;
    }
    for (const auto &r : kPowerOn) {
        vsensor::set_reg(r.first, r.second);
    }
    for (const auto &r : opt_.setRegs) {
        vsensor::set_reg(r.first, r.second);
        shadow_[r.first] = r.second;
    }
}

// The platform's own handle on the bus, bound to the sensor.
bool Runner::open_bus(std::string &error)
{
    busPath_ = format("/dev/i2c-%u", opt_.bus);
    stage("platform opens %s for its register writes", busPath_.c_str());
    fd_ = ::open(busPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error = "cannot open " + busPath_ + ": " + std::strerror(errno);
        drain();
        return false;
    }
    if (::ioctl(fd_, I2C_SLAVE_FORCE, static_cast<unsigned long>(kMsgAddr)) < 0) {
        error = format("cannot bind %s to the sensor at 0x%02x: %s", busPath_.c_str(), kMsgAddr,
                       std::strerror(errno));
        drain();
        return false;
    }
    drain();
    return true;
}

// A real sensor gets the --set values written over the bus.
bool Runner::seed_over_bus(std::string &error)
{
    if (!opt_.realI2c || opt_.setRegs.empty()) {
        return true;
    }
    stage("seeding %zu registers over %s", opt_.setRegs.size(), busPath_.c_str());
    seeding_ = true;
    for (const auto &r : opt_.setRegs) {
        if (!bus_write(r.first, r.second)) {
            error = format("seed write of 0x%04x over %s failed: %s", r.first, busPath_.c_str(),
                           std::strerror(errno));
            drain();
            seeding_ = false;
            return false;
        }
    }
    drain();
    seeding_ = false;
    return true;
}

// The plug-in file checked, loaded, and its sensor object's slots present.
bool Runner::load(std::string &error)
{
    // A path without a slash is taken from the current folder, not from
    // dlopen's library search, so that the file checked is the file loaded.
    std::string path = opt_.plugin.find('/') == std::string::npos ? "./" + opt_.plugin : opt_.plugin;
    if (!check_plugin_file(path, error) || !lib.load(path, error)) {
        return false;
    }
    if (const char *slot = empty_object_slot(*lib.obj, init_attr(opt_).has_value())) {
        error = "plug-in " + opt_.plugin + ": the sensor object leaves " + slot + " empty";
        return false;
    }
    return true;
}

// A platform call's status: 0, or the run fails naming the call.
bool Runner::returned(const char *call, int32_t status, std::string &error) const
{
    if (status != 0) {
        error = format("%s(pipe %d) failed: returned %d", call, opt_.pipe, status);
        return false;
    }
    return true;
}

bool Runner::register_pipe(std::string &error)
{
    const SnsObj &obj = *lib.obj;
    int32_t p = opt_.pipe;
    SnsBusInfo bus{};
    bus.u8I2cBus = static_cast<uint8_t>(opt_.bus);
    stage("sensor_set_bus_info(pipe %d, bus %u)", p, opt_.bus);
    if (!returned("sensor_set_bus_info", obj.pfnSetBusInfo(p, bus), error)) {
        return false;
    }
    if (std::optional<SnsInitAttr> attr = init_attr(opt_)) {
        const uint16_t *wb = attr->au16InitWbGain;
        stage("sensor_set_init(pipe %d): exposure %u, lines per 500 ms %u, wb %u,%u,%u, calib %u,%u", p,
              attr->u32InitExposure, attr->u32LinesPer500ms, wb[0], wb[1], wb[2], attr->u16WbCalibGain1,
              attr->u16WbCalibGain2);
        if (!returned("sensor_set_init", obj.pfnSetInit(p, &*attr), error)) {
            return false;
        }
    }
    stage("sensor_register_callback(pipe %d)", p);
    if (!returned("sensor_register_callback", obj.pfnRegisterCallback(p, &aeLib_, &awbLib_), error)) {
        return false;
    }
    isp = platform::isp(p);
    ae = platform::ae(p);
    awb = platform::awb(p);
    if (const char *slot = empty_callback_slot(isp, ae, awb, opt_.detectFrame.has_value())) {
        error = "plug-in " + opt_.plugin + ": the callbacks registered leave " + slot + " empty";
        unregister();
        return false;
    }
    return true;
}

bool Runner::modes(bool wdr, std::string &error)
{
    int32_t p = opt_.pipe;
    stage("sensor_global_init(pipe %d)", p);
    isp.pfnSnsGlobalInit(p);
    if (wdr) {
        stage("cmos_set_wdr_mode(pipe %d, linear)", p);
        if (!returned("cmos_set_wdr_mode", isp.pfnSetWdrMode(p, 0), error)) {
            return false;
        }
    }
    SnsImageMode mode{};
    mode.u16Width = opt_.width;
    mode.u16Height = opt_.height;
    mode.f32Fps = opt_.fps;
    stage("cmos_set_image_mode(pipe %d, %ux%u at %.2f fps)", p, opt_.width, opt_.height,
          static_cast<double>(opt_.fps));
    return returned("cmos_set_image_mode", isp.pfnSetImageMode(p, &mode), error);
}

bool Runner::get_defaults(IspCmosDefault &ispDft, IspBlackLevel &black, AeSnsDefault &aeRec,
                          AwbSnsDefault &awbDft, std::string &error)
{
    int32_t p = opt_.pipe;
    stage("cmos_get_isp_default, cmos_get_isp_black_level, cmos_get_ae_default, cmos_get_awb_default");
    return returned("cmos_get_isp_default", isp.pfnGetIspDefault(p, &ispDft), error) &&
           returned("cmos_get_isp_black_level", isp.pfnGetIspBlackLevel(p, &black), error) &&
           returned("cmos_get_ae_default", ae.pfnGetAeDefault(p, &aeRec), error) &&
           returned("cmos_get_awb_default", awb.pfnGetAwbDefault(p, &awbDft), error);
}

int32_t Runner::unregister()
{
    stage("sensor_unregister_callback(pipe %d)", opt_.pipe);
    return lib.obj->pfnUnRegisterCallback(opt_.pipe, &aeLib_, &awbLib_);
}

bool Runner::setup(std::string &error)
{
    if (!register_pipe(error)) {
        return false;
    }
    auto ispDft = std::make_unique<IspCmosDefault>();
    IspBlackLevel black{};
    AwbSnsDefault awbDft{};
    if (!modes(true, error) || !get_defaults(*ispDft, black, aeDft, awbDft, error)) {
        unregister();
        drain();
        return false;
    }
    stage("AE defaults: frame %u lines, integration %u..%u lines, again %u..%u, dgain %u..%u (1024 = 1x)",
          aeDft.u32FrameLenStd, aeDft.stIntTimeRange.u32Min, aeDft.stIntTimeRange.u32Max,
          aeDft.stAgainRange.u32Min, aeDft.stAgainRange.u32Max, aeDft.stDgainRange.u32Min,
          aeDft.stDgainRange.u32Max);
    stage("sc2335_init(pipe %d)", opt_.pipe);
    isp.pfnSnsInit(opt_.pipe);
    drain();
    stage("start-up: %u register writes", res_.writes);
    return true;
}

// The AE stand-in's set-up, before the first frame whatever that frame
// does: the frame rate asked, the first (whole) register update list
// written, and the limits of the AE record.
void Runner::ae_setup()
{
    uint64_t slowLines = opt_.minFps < opt_.fps
                             ? static_cast<uint64_t>(static_cast<double>(vsensor::kLinesPerSecond) /
                                                     static_cast<double>(opt_.minFps)) &
                                   ~1ull
                             : 0;
    trace("# the AE set-up: cmos_fps_set, then the first register update list");
    ae.pfnFpsSet(opt_.pipe, opt_.fps, &aeDft);
    write_reg_list(0);
    lim_.intMin = aeDft.stIntTimeRange.u32Min;
    lim_.intMaxStd = aeDft.u32FrameLenStd - vsensor::kIntTimeMargin;
    lim_.againMax = aeDft.stAgainRange.u32Max;
    lim_.dgainMax = aeDft.stDgainRange.u32Max;
    uint64_t slow = std::clamp<uint64_t>(slowLines, aeDft.u32FrameLenStd, vsensor::kSlowFrameLinesMax);
    lim_.intMaxSlow = static_cast<uint32_t>(slow - vsensor::kIntTimeMargin);
}

// The AE stand-in's decision for one frame, through the plug-in's callbacks.
void Runner::ae_frame(Frame &f)
{
    int32_t p = opt_.pipe;
    uint64_t e = exposure(f.state.intTimeLines, f.state.againLin, f.state.dgainLin);
    uint64_t next = next_exposure(e, f.brightness, opt_.target);
    uint32_t intMax = wanted_int_max(next, lim_);
    if (intMax != aeDft.stIntTimeRange.u32Max) {
        ae.pfnSlowFramerateSet(p, intMax, &aeDft);
        f.reqIntMax = intMax;
    }
    Split s = split(next, aeDft.stIntTimeRange.u32Max, lim_);
    uint32_t again = s.againWant;
    uint32_t acode = 0;
    ae.pfnAgainCalcTable(p, &again, &acode);
    uint32_t dgain = dgain_wanted(s, again, lim_);
    uint32_t dcode = 0;
    ae.pfnDgainCalcTable(p, &dgain, &dcode);
    ae.pfnInttimeUpdate(p, s.lines);
    // The platform's exposure level: the whole sensor gain, 100 = 1×.
    platform::set_exp_level(static_cast<uint32_t>((uint64_t{again} * dgain >> 10) * 100 >> 10));
    ae.pfnGainsUpdate(p, acode, dcode);
    f.asked = true;
    f.reqLines = s.lines;
    f.reqAgainLin = again;
    f.reqAgainCode = acode;
    f.reqDgainLin = dgain;
    f.reqDgainCode = dcode;
}

// Start of frame n: its time in the trace, the writes due, detection.
void Runner::frame_start(uint32_t n)
{
    int32_t p = opt_.pipe;
    frameWrites_ = 0;
    uint64_t us = elapsedLines_ * 1000000 / vsensor::kLinesPerSecond;
    trace_.frame(n, us);
    // The writes due go out in the order they were asked; the others keep
    // theirs.
    size_t kept = 0;
    for (const Pending &w : pending_) {
        if (w.due > n) {
            pending_[kept++] = w;
        } else {
            bus_write(w.addr, w.data);
        }
    }
    pending_.resize(kept);
    if (opt_.detectFrame) {
        if (n == *opt_.detectFrame) {
            trace("# cmos_set_pixel_detect on");
            isp.pfnSetPixelDetect(p, 1);
        } else if (n == *opt_.detectFrame + opt_.detectLen) {
            trace("# cmos_set_pixel_detect off");
            isp.pfnSetPixelDetect(p, 0);
        }
    }
    drain();
}

// End of a frame: its count of writes, the table row, the record, and in a
// paced trace the wait for the frame's length.
void Runner::frame_end(Frame &f)
{
    f.writes = frameWrites_;
    if (opt_.out != nullptr && opt_.every != 0 && f.n % opt_.every == 0) {
        table_row(opt_.out, f);
    }
    if (csv_.on()) {
        csv_row(csv_, f);
    }
    if (opt_.each) {
        opt_.each(f);
    }
    elapsedLines_ += f.state.frameLines;
    if (opt_.tracePaced) {
        trace_.sleep(vsensor::lines_to_us(f.state.frameLines));
    }
    if (!opt_.keepFrames) {
        res_.frames.clear();
    }
    res_.frames.push_back(f);
    ++res_.frameCount;
    platform::clear_calls();
}

// The register update list fetched (changes only) and its flagged entries
// written: at once for delay 0, else at the start of frame
// `nextFrame` + delay - 1.
void Runner::write_reg_list(uint32_t nextFrame)
{
    SnsRegsInfo info{};
    info.bIncremental = 1;
    isp.pfnGetSnsRegsInfo(opt_.pipe, &info);
    for (uint32_t i = 0; i < info.u32RegNum && i < SNS_REG_ENTRY_NUM; ++i) {
        const SnsI2cEntry &en = info.astI2cEntry[i];
        if (en.bUpdate == 0) {
            continue;
        }
        Pending w{nextFrame + en.u8DelayFrames - 1, static_cast<uint16_t>(en.u32RegAddr),
                  static_cast<uint8_t>(en.u32Data)};
        if (en.u8DelayFrames == 0) {
            bus_write(w.addr, w.data);
        } else {
            pending_.push_back(w);
        }
    }
    drain();
}

void Runner::frames()
{
    if (opt_.out != nullptr && opt_.every != 0) {
        std::fputs(table_header().c_str(), opt_.out);
    }
    if (opt_.keepFrames) {
        res_.frames.reserve(opt_.frames);
    }
    ae_setup();
    for (uint32_t n = 0; n < opt_.frames; ++n) {
        frame_start(n);
        Frame f;
        f.n = n;
        f.detect = opt_.detectFrame && n >= *opt_.detectFrame && n - *opt_.detectFrame < opt_.detectLen;
        f.detectEnd = opt_.detectFrame && n == *opt_.detectFrame + opt_.detectLen;
        f.state = shadow_state();
        f.scene = opt_.scene.at(n, opt_.frames);
        f.brightness = measure(f.scene, f.state.intTimeLines, f.state.againLin, f.state.dgainLin);
        if (opt_.measure) {
            opt_.measure(f);
        }
        // The loop is held while detection runs and in the frame that ends
        // it, whose exposure is still the detection's.
        bool held = opt_.detectFrame && n >= *opt_.detectFrame && n - *opt_.detectFrame <= opt_.detectLen;
        if (!held) {
            ae_frame(f);
        }
        f.frameLinesAe = aeDft.u32FrameLen;

        write_reg_list(n + 1);
        frame_end(f);
    }
}

bool Runner::finish(std::string &error)
{
    int32_t p = opt_.pipe;
    trace("# end of the frames");
    stage("sc2335_exit(pipe %d)", p);
    int32_t exitStatus = isp.pfnSnsExit(p);
    int32_t st = unregister();
    drain();
    if (!returned("sc2335_exit", exitStatus, error) || !returned("sensor_unregister_callback", st, error)) {
        return false;
    }
    res_.shadow = shadow_state();
    size_t n = static_cast<size_t>(std::count(written_.begin(), written_.end(), uint8_t{1}));
    stage("reading back the %zu registers written, over %s", n, busPath_.c_str());
    trace("# read-back: one \"0xADDR 0xVALUE\" line per register written");
    readback_ = true;
    for (uint32_t a = 0; a < 65536; ++a) {
        if (written_[a] == 0) {
            continue;
        }
        uint8_t v = 0;
        if (!bus_read(static_cast<uint16_t>(a), v)) {
            error =
                format("read-back of 0x%04x over %s failed: %s", a, busPath_.c_str(), std::strerror(errno));
            drain();
            return false;
        }
        res_.dump.emplace_back(static_cast<uint16_t>(a), v);
    }
    drain();
    close_bus();
    readback_ = false;
    res_.final = vsensor::decode(res_.dump);
    return true;
}

} // namespace

bool run(const Options &opt, Result &res, std::string &error)
{
    res = Result{};
    auto r = std::make_unique<Runner>(opt, res);
    bool ok = r->start(error) && r->setup(error);
    if (ok) {
        r->frames();
        ok = r->finish(error);
    }
    r.reset();
    vsensor::reset();
    return ok;
}

bool with_defaults(const Options &opt, const std::function<void(const DefaultRecords &)> &use,
                   std::string &error)
{
    // The platform's sequence up to the defaults, with no stage lines: the
    // records go to standard output alone.
    Options quiet = opt;
    quiet.out = nullptr;
    quiet.trace = nullptr;
    Result res;
    auto r = std::make_unique<Runner>(quiet, res);
    vsensor::reset();
    platform::reset();
    if (!r->load(error) || !r->register_pipe(error)) {
        return false;
    }
    // No WDR-mode call: the one mode is the default, and its report line
    // would go into the JSON on standard output.
    auto d = std::make_unique<DefaultRecords>();
    std::memset(d.get(), 0, sizeof *d);
    if (!r->modes(false, error) || !r->get_defaults(d->isp, d->black, d->ae, d->awb, error)) {
        r->unregister();
        vsensor::reset();
        return false;
    }
    use(*d);
    r->unregister();
    vsensor::reset();
    return true;
}

} // namespace sim
