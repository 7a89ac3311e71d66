// SPDX-License-Identifier: MIT
// A long life of the plug-in: many cycles of registration, defaults,
// hand-over, start-up, exit and unregistration on all four pipes, with the
// heap and the open descriptors where they were at the start.
#include <dirent.h>
#include <malloc.h>

#include "support/sc2335_fixture.h"
#include "vsensor/vsensor.h"

#if defined(__SANITIZE_ADDRESS__)
#define SC2335_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SC2335_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef SC2335_HEAP_FROM_SANITIZER
// The sanitizer runtime's count of bytes in use.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace sc2335test {
namespace {

constexpr int kCycles = 1000;

// Bytes in use on the heap: the sanitizer's count when it owns the
// allocator (and LeakSanitizer checks at exit), else the C library's.
size_t heap_in_use()
{
#ifdef SC2335_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Open descriptors of this process.
int open_fds()
{
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) {
        return -1;
    }
    int n = 0;
    while (readdir(d) != nullptr) {
        ++n;
    }
    closedir(d);
    return n;
}

// One cycle on every pipe; returns false (and fails the test) at the first
// step that went wrong. No per-step assertions: the loop stays fast enough
// for the emulator.
bool cycle(const SnsObj &obj, support::Plugin &lib, LibDesc *ae, LibDesc *awb, int n)
{
    for (int32_t pipe = 0; pipe < SNS_PIPE_NUM; ++pipe) {
        const char *step = nullptr;
        if (obj.pfnSetBusInfo(pipe, SnsBusInfo{static_cast<uint8_t>(pipe)}) != 0) {
            step = "bus";
        } else if (obj.pfnRegisterCallback(pipe, ae, awb) != 0 || lib.ctxs[pipe] == nullptr) {
            step = "registration";
        } else {
            const IspSnsCallbacks &isp = platform::isp(pipe);
            isp.pfnSnsGlobalInit(pipe);
            SnsRegsInfo regs{};
            if (isp.pfnGetSnsRegsInfo(pipe, &regs) != 0 || regs.u32RegNum != SNS_REG_ENTRY_NUM) {
                step = "hand-over";
            } else {
                isp.pfnSnsInit(pipe);
                if (lib.ctxs[pipe]->bStarted != 1) {
                    step = "start-up";
                } else if (isp.pfnSnsExit(pipe) != 0) {
                    step = "exit";
                } else if (obj.pfnUnRegisterCallback(pipe, ae, awb) != 0 || lib.ctxs[pipe] != nullptr) {
                    step = "unregistration";
                }
            }
        }
        if (step != nullptr) {
            ADD_FAILURE() << "cycle " << n << ", pipe " << pipe << ": " << step << " failed";
            return false;
        }
    }
    // The stand-ins' logs, emptied the same way at the end of every cycle.
    platform::reset();
    vsensor::clear_log();
    return true;
}

using LifetimeTest = Sc2335Test;

TEST_F(LifetimeTest, ThousandCyclesOnEveryPipeLeaveHeapAndDescriptorsAsTheyWere)
{
    size_t heapBefore = 0, heapAfter = 0;
    int fdsBefore = 0, fdsAfter = 0;
    int done = 0;
    // The banners go to the capture, not the test log; the heap and the
    // descriptors are counted inside it, so that the capture's own counts
    // are the same at both ends. The first cycle brings the stand-ins'
    // lazily made state into being.
    Output o = capture([&] {
        if (!cycle(obj(), lib(), &aeLib_, &awbLib_, 0)) {
            return;
        }
        heapBefore = heap_in_use();
        fdsBefore = open_fds();
        for (done = 1; done <= kCycles; ++done) {
            if (!cycle(obj(), lib(), &aeLib_, &awbLib_, done)) {
                return;
            }
        }
        heapAfter = heap_in_use();
        fdsAfter = open_fds();
    });
    ASSERT_EQ(done, kCycles + 1);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.size(), kBanner.size() * SNS_PIPE_NUM * (kCycles + 1));
    EXPECT_EQ(o.out.substr(0, kBanner.size()), kBanner);
    EXPECT_GT(fdsBefore, 0);
    EXPECT_EQ(heapAfter, heapBefore) << "bytes in use on the heap";
    EXPECT_EQ(fdsAfter, fdsBefore) << "open descriptors";
    EXPECT_EQ(vsensor::open_descriptors(), 0);
    EXPECT_EQ(vsensor::open_count(), 0) << "the log was emptied after the last cycle";
    for (int32_t pipe = 0; pipe < SNS_PIPE_NUM; ++pipe) {
        EXPECT_EQ(ctx(pipe), nullptr);
    }
}

} // namespace
} // namespace sc2335test
