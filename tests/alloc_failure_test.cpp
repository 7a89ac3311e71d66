// SPDX-License-Identifier: MIT
// Registration when the pipe's context cannot be allocated. This program
// stands in for the C library's malloc so that one allocation of a context
// can be made to fail.
#include "support/sc2335_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define SC2335_OWN_MALLOC 0 // the sanitizer owns the allocator
#else
#define SC2335_OWN_MALLOC 1
#endif

namespace {
size_t g_failSize = 0; // the next allocation of this size fails
}

#if SC2335_OWN_MALLOC
extern "C" void *__libc_malloc(size_t n);
extern "C" void *malloc(size_t n)
{
    if (n != 0 && n == g_failSize) {
        g_failSize = 0;
        return nullptr;
    }
    return __libc_malloc(n);
}
#endif

namespace sc2335test {
namespace {

using AllocFailureTest = Sc2335Test;

TEST_F(AllocFailureTest, RegistrationReportsAndKeepsThePipeWithoutContext)
{
    if (!SC2335_OWN_MALLOC) {
        GTEST_SKIP() << "the sanitizer's allocator cannot be replaced";
    }
    int32_t ret = 0;
    Output o = capture([&] {
        g_failSize = sizeof(SnsCtx);
        ret = register_pipe(2);
        g_failSize = 0;
    });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(reports(o.err),
              std::vector<Report>{report("sensor_ctx_init", "Isp[2] SnsCtx malloc memory failed!")});
    EXPECT_EQ(ctx(2), nullptr);
    EXPECT_TRUE(platform::calls().empty());

    // The next attempt succeeds.
    EXPECT_EQ(register_pipe(2), 0);
    EXPECT_NE(ctx(2), nullptr);
}

} // namespace
} // namespace sc2335test
