// Sleep held off on Windows: the thread's execution state, as the system keeps it.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include "platform/SleepInhibitor.h"

using namespace orvane;

namespace {

// What this thread asks of the system now: setting a state gives back the one before.
EXECUTION_STATE CurrentState() {
    const EXECUTION_STATE state = SetThreadExecutionState(ES_CONTINUOUS);
    SetThreadExecutionState(state);
    return state;
}

constexpr EXECUTION_STATE AWAKE = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

TEST(SleepInhibitor, KeepsTheSystemAwakeUntilReleased) {
    SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.Acquire()) << inhibitor.Error();
    EXPECT_TRUE(inhibitor.IsHeld());
    EXPECT_EQ(CurrentState() & AWAKE, AWAKE);
    EXPECT_TRUE(inhibitor.Acquire()) << "again while held: harmless";
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    EXPECT_EQ(CurrentState() & ES_SYSTEM_REQUIRED, 0u);
    ASSERT_TRUE(inhibitor.Acquire());
    EXPECT_EQ(CurrentState() & AWAKE, AWAKE);
}

TEST(SleepInhibitor, DestructionReleases) {
    {
        SleepInhibitor inhibitor;
        ASSERT_TRUE(inhibitor.Acquire());
    }
    EXPECT_EQ(CurrentState() & ES_SYSTEM_REQUIRED, 0u);
}

}  // namespace
