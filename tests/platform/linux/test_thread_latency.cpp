// A thread that asks for prompt wake-ups gets the shortest slice, and nothing else about
// its scheduling changes: a niced or idle thread must not be raised by the request.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    int nice;
    bool sliceShortened;
};

class ThreadLatencyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThreadLatencyTest, OnlyTheSliceOfANormalThreadChanges) {
    const Case c = GetParam();
    SchedAttr before{};
    SchedAttr after{};
    std::thread([&] {
        sched_param none{};
        ASSERT_EQ(sched_setscheduler(0, c.policy, &none), 0);
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), c.nice), 0);
        before = CurrentAttr();
        PreferPromptWakeUps();
        after = CurrentAttr();
    }).join();

    EXPECT_EQ(after.policy, static_cast<uint32_t>(c.policy));
    EXPECT_EQ(after.nice, c.nice);
    // A kernel that has no slice of its own for a thread (before 6.12) reports none.
    if (before.runtime == 0) GTEST_SKIP() << "this kernel gives normal threads no slice";
    EXPECT_EQ(after.runtime, c.sliceShortened ? 100'000U : before.runtime);
}

INSTANTIATE_TEST_SUITE_P(Policies, ThreadLatencyTest,
                         ::testing::Values(Case{"Normal", SCHED_OTHER, 0, true},
                                           Case{"Niced", SCHED_OTHER, 7, true},
                                           Case{"Batch", SCHED_BATCH, 3, true},
                                           Case{"Idle", SCHED_IDLE, 0, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orvane
