// SPDX-License-Identifier: MIT
// The test fixture: the loader's failures as test failures, output capture, report parsing.
#include "support/sc2335_fixture.h"

#include <regex>
#include <sstream>

#include "support/oracle.h"
#include "vsensor/vsensor.h"

namespace sc2335test {

Library::Library(const char *path)
{
    std::string error;
    if (!load(path, error)) {
        ADD_FAILURE() << error;
        // ADD_FAILURE only records the failure and a constructor has no result to return, so
        // without the abort a test would go on to use a library that never loaded.
        std::abort();
    }
}

Library::~Library()
{
    // Contexts left behind by a test are the test's own business; unload
    // frees them so that sanitizer builds see no leak.
    std::string p = path();
    if (!unload()) {
        ADD_FAILURE() << p << " stayed loaded after dlclose";
    }
}

Output capture(const std::function<void()> &fn)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Googletest allows one capture per stream at a time, so fn must not call capture itself.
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
            // The failure is not fatal: the bad line is left out of the result and the lines after
            // it are still parsed.
            ADD_FAILURE() << "not a report line: \"" << line << "\"";
            continue;
        }
        int n = std::stoi(m[2]);
        EXPECT_GT(n, 0) << line;
        // The matches point into line, so they are copied into the report before the next getline
        // overwrites it.
        v.push_back({m[1], n, m[3]});
    }
    return v;
}

Report report(const std::string &func, const std::string &info) { return {func, 0, info}; }

std::vector<int> flagged(const SnsRegsInfo &regs)
{
    std::vector<int> v;
    for (int i = 0; i < SNS_REG_ENTRY_NUM; ++i) {
        if (regs.astI2cEntry[i].bUpdate) {
            v.push_back(i);
        }
    }
    return v;
}

// This runs during dynamic initialisation and reads another source file's constants. That is sound
// because both are character arrays with constant initialisers, in place before any dynamic
// initialisation.
const std::string kBanner = banner();

void Sc2335Test::SetUp()
{
    platform::reset();
    vsensor::reset();
    lib_ = std::make_unique<Library>(library_path());
}

void Sc2335Test::reload()
{
    // The old copy must go first. Assigning the new pointer directly would construct the second
    // Library while the first is still loaded, and dlopen would hand back the same copy with its
    // old state.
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
    // A failed ASSERT returns from this function only; the calling test carries on with the
    // failure recorded.
    ASSERT_EQ(register_pipe(pipe), 0);
    ASSERT_NE(isp(pipe).pfnSnsGlobalInit, nullptr);
    isp(pipe).pfnSnsGlobalInit(pipe);
}

SnsRegsInfo Sc2335Test::fetch_regs(int32_t pipe, bool incremental)
{
    SnsRegsInfo regs{};
    // The flag is an input to the call, so it is set after the zeroing and before the hand-over.
    regs.bIncremental = incremental ? 1 : 0;
    EXPECT_EQ(isp(pipe).pfnGetSnsRegsInfo(pipe, &regs), 0);
    return regs;
}

int32_t Sc2335Test::set_init(int32_t pipe, const SnsInitAttr &attr) { return obj().pfnSetInit(pipe, &attr); }

} // namespace sc2335test
