#include "support/sc2335_fixture.h"

#include <dlfcn.h>

#include <regex>
#include <sstream>

#include "vsensor/vsensor.h"

namespace sc2335test {

Library::Library(const char *path) : path_(path)
{
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
        std::abort();
    }
    obj = static_cast<const SnsObj *>(sym("stSnsSC2335Obj"));
    ctxs = static_cast<SnsCtx **>(sym("g_pastSc2335"));
    busInfo = static_cast<SnsBusInfo *>(sym("g_aunSc2335BusInfo"));
    i2cAddr = static_cast<const uint8_t *>(sym("sc2335_i2c_addr"));
    addrByte = static_cast<const uint32_t *>(sym("sc2335_addr_byte"));
    dataByte = static_cast<const uint32_t *>(sym("sc2335_data_byte"));
    i2c_init = reinterpret_cast<int32_t (*)(int32_t)>(sym("sc2335_i2c_init"));
    i2c_exit = reinterpret_cast<int32_t (*)(int32_t)>(sym("sc2335_i2c_exit"));
    read_register = reinterpret_cast<int32_t (*)(int32_t, uint32_t)>(sym("sc2335_read_register"));
    write_register = reinterpret_cast<int32_t (*)(int32_t, uint32_t, uint32_t)>(sym("sc2335_write_register"));
    init = reinterpret_cast<void (*)(int32_t)>(sym("sc2335_init"));
    exit = reinterpret_cast<int32_t (*)(int32_t)>(sym("sc2335_exit"));
    linear_1080p30_init = reinterpret_cast<void (*)(int32_t)>(sym("sc2335_linear_1080P30_init"));
    standby = reinterpret_cast<void (*)(int32_t)>(sym("sc2335_standby"));
    restart = reinterpret_cast<void (*)(int32_t)>(sym("sc2335_restart"));
}

Library::~Library()
{
    // Contexts left behind by a test are the test's own business; free them
    // so that sanitizer builds see no leak.
    for (int i = 0; i < SNS_PIPE_NUM; ++i) {
        std::free(ctxs[i]);
        ctxs[i] = nullptr;
    }
    dlclose(handle_);
    if (void *again = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(again);
        ADD_FAILURE() << path_ << " stayed loaded after dlclose";
    }
}

void *Library::sym(const char *name) const
{
    void *p = dlsym(handle_, name);
    if (p == nullptr) {
        ADD_FAILURE() << "missing symbol " << name;
    }
    return p;
}

Output capture(const std::function<void()> &fn)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    fn();
    Output o;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
}

bool operator==(const Report &a, const Report &b) { return a.func == b.func && a.info == b.info; }

std::ostream &operator<<(std::ostream &os, const Report &r)
{
    return os << "[Func]:" << r.func << " [Line]:" << r.line << " [Info]:" << r.info;
}

std::vector<Report> reports(const std::string &err)
{
    static const std::regex kLine(R"(^\[Func\]:(\S+) \[Line\]:(\d+) \[Info\]:(.*)$)");
    std::vector<Report> v;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) {
            ADD_FAILURE() << "not a report line: \"" << line << "\"";
            continue;
        }
        int n = std::stoi(m[2]);
        EXPECT_GT(n, 0) << line;
        v.push_back({m[1], n, m[3]});
    }
    return v;
}

Report report(const std::string &func, const std::string &info) { return {func, 0, info}; }

void Sc2335Test::SetUp()
{
    platform::reset();
    vsensor::reset();
    lib_ = std::make_unique<Library>(library_path());
}

void Sc2335Test::reload()
{
    lib_.reset();
    lib_ = std::make_unique<Library>(library_path());
}

void Sc2335Test::TearDown()
{
    lib_.reset();
    vsensor::reset();
}

int32_t Sc2335Test::register_pipe(int32_t pipe) { return obj().pfnRegisterCallback(pipe, &aeLib_, &awbLib_); }

int32_t Sc2335Test::unregister_pipe(int32_t pipe)
{
    return obj().pfnUnRegisterCallback(pipe, &aeLib_, &awbLib_);
}

void Sc2335Test::setup_pipe(int32_t pipe)
{
    ASSERT_EQ(register_pipe(pipe), 0);
    ASSERT_NE(isp(pipe).pfnSnsGlobalInit, nullptr);
    isp(pipe).pfnSnsGlobalInit(pipe);
}

SnsRegsInfo Sc2335Test::fetch_regs(int32_t pipe, bool incremental)
{
    SnsRegsInfo regs{};
    regs.bIncremental = incremental ? 1 : 0;
    EXPECT_EQ(isp(pipe).pfnGetSnsRegsInfo(pipe, &regs), 0);
    return regs;
}

int32_t Sc2335Test::set_init(int32_t pipe, const SnsInitAttr &attr) { return obj().pfnSetInit(pipe, &attr); }

} // namespace sc2335test
