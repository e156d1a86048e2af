// A thread that asks for prompt wake-ups gets the shortest slice, and nothing else about
// its scheduling changes: a niced or idle thread must not be raised by the request.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "platform/ThreadLatency.h"
#include "platform/linux/SchedAttr.h"

namespace orvane {
namespace {

SchedAttr CurrentAttr() {
    SchedAttr attr{};
    EXPECT_EQ(syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0), 0);
    return attr;
}

struct Case {
    const char* name;
    int policy;
    int niceAbove;  // the test's own niceness, which an unprivileged run cannot go below
    bool resetOnFork;
    bool sliceShortened;
};

class ThreadLatencyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadLatencyTest, OnlyTheSliceOfANormalThreadChanges) {
    const Case c = GetParam();
    const int nice = std::min(getpriority(PRIO_PROCESS, 0) + c.niceAbove, 19);
    SchedAttr before{};
    SchedAttr after{};
    std::thread([&] {
        sched_param none{};
        ASSERT_EQ(
            sched_setscheduler(0, c.policy | (c.resetOnFork ? SCHED_RESET_ON_FORK : 0), &none), 0);
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice), 0);
        before = CurrentAttr();
        PreferPromptWakeUps();
        after = CurrentAttr();
    }).join();

    EXPECT_EQ(after.policy, static_cast<uint32_t>(c.policy));
    EXPECT_EQ(after.nice, nice);
    EXPECT_EQ(after.flags & SCHED_ATTR_RESET_ON_FORK, c.resetOnFork ? 1U : 0U);
    // A kernel that has no slice of its own for a thread (before 6.12) reports none.
    if (before.runtime == 0) GTEST_SKIP() << "this kernel gives normal threads no slice";
    EXPECT_EQ(after.runtime, c.sliceShortened ? 100'000U : before.runtime);
}

INSTANTIATE_TEST_SUITE_P(Policies, ThreadLatencyTest,
                         ::testing::Values(Case{"Normal", SCHED_OTHER, 0, false, true},
                                           Case{"Niced", SCHED_OTHER, 7, false, true},
                                           Case{"ResetOnFork", SCHED_OTHER, 0, true, true},
                                           Case{"Batch", SCHED_BATCH, 3, false, true},
                                           Case{"Idle", SCHED_IDLE, 0, false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane
