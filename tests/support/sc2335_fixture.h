// SPDX-License-Identifier: MIT
// The test fixture: a fresh copy of the plug-in per test, loaded as the
// camera application loads it, with the platform stand-in and the virtual
// sensor reset around it.
#ifndef SC2335_TESTS_SC2335_FIXTURE_H
#define SC2335_TESTS_SC2335_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "loader/plugin.h"
#include "platform/platform_fake.h"
#include "sc2335/sc2335.h"
#include "vsensor/facts.h"

namespace sc2335test {

// One load of libsc2335.so for one test: the support loader, with its
// failures turned into test failures (a library that cannot be loaded ends
// the program; one that stays loaded after dlclose fails the test, since
// the next test would not see a fresh process-wide state).
class Library : public support::Plugin {
  public:
    explicit Library(const char *path);
    ~Library();
};

// Standard output and standard error of one piece of code.
struct Output {
    std::string out;
    std::string err;
};
Output capture(const std::function<void()> &fn);

// One report line on standard error.
struct Report {
    std::string func;
    int line;
    std::string info; // the message after "[Info]:", without the newline
};
bool operator==(const Report &a, const Report &b); // compares func and info only
std::ostream &operator<<(std::ostream &os, const Report &r);
// Every line of `err` must be a report; a malformed line fails the test.
std::vector<Report> reports(const std::string &err);
// A report as tests expect it (the line field is not compared).
Report report(const std::string &func, const std::string &info);

// The data of one entry of the pipe's current register update list.
inline uint32_t &reg_data(SnsCtx *c, vsensor::Entry e) { return c->astRegsList[0].astI2cEntry[e].u32Data; }

// The entries of a hand-over flagged for update, in order.
std::vector<int> flagged(const SnsRegsInfo &regs);

// The banner a successful start-up prints on standard output.
extern const std::string kBanner;

// The fixture. SetUp loads the plug-in (library_path() chooses the build)
// and resets the platform and the virtual sensor.
class Sc2335Test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual const char *library_path() const { return SC2335_LIB_PLAIN_PATH; }

    Library &lib() { return *lib_; }
    // Unloads the plug-in and loads it again, with a fresh process-wide state.
    void reload();
    const SnsObj &obj() { return *lib_->obj; }
    SnsCtx *ctx(int32_t pipe = 0) { return lib_->ctxs[pipe]; }

    // Registration through the sensor object with this fixture's descriptors.
    int32_t register_pipe(int32_t pipe = 0);
    int32_t unregister_pipe(int32_t pipe = 0);
    // Registration and sensor_global_init; fails the test on error.
    void setup_pipe(int32_t pipe = 0);

    // The tables the platform received for the pipe.
    const IspSnsCallbacks &isp(int32_t pipe = 0) { return platform::isp(pipe); }
    const AeSnsCallbacks &ae(int32_t pipe = 0) { return platform::ae(pipe); }
    const AwbSnsCallbacks &awb(int32_t pipe = 0) { return platform::awb(pipe); }

    // One hand-over of the register update list through ISP slot 7.
    SnsRegsInfo fetch_regs(int32_t pipe, bool incremental);

    // Initial attributes through the sensor object.
    int32_t set_init(int32_t pipe, const SnsInitAttr &attr);

    LibDesc aeLib_{1, "ae"};
    LibDesc awbLib_{2, "awb"};

  private:
    std::unique_ptr<Library> lib_;
};

} // namespace sc2335test

#endif // SC2335_TESTS_SC2335_FIXTURE_H
