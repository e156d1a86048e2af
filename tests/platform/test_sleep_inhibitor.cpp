// The sleep inhibitor against a private bus with a fake logind on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SleepInhibitor.h"
#include "tests/support/PrivateSystemBus.h"

using namespace orvane;
using orvane::test::PrivateSystemBus;

namespace {

class SleepInhibitorTest : public orvane::test::LogindBusTest {};
using orvane::test::EXPECTED_INHIBIT;

TEST_F(SleepInhibitorTest, HoldsTheLockUntilReleased) {
    SleepInhibitor inhibitor(m_bus.Address());
    ASSERT_TRUE(inhibitor.Acquire()) << inhibitor.Error();
    EXPECT_TRUE(inhibitor.IsHeld());
    // Our descriptor is open, so logind cannot have seen the lock go yet.
    EXPECT_EQ(m_bus.Events(), std::vector<std::string>{EXPECTED_INHIBIT});

    inhibitor.Release();
    EXPECT_FALSE(inhibitor.IsHeld());
    ASSERT_TRUE(m_bus.WaitForLine("released"));
    EXPECT_EQ(m_bus.Events(), (std::vector<std::string>{EXPECTED_INHIBIT, "released"}));
}

TEST_F(SleepInhibitorTest, AcquiringAgainKeepsOneLockAndDestructionReleasesIt) {
    {
        SleepInhibitor inhibitor(m_bus.Address());
        ASSERT_TRUE(inhibitor.Acquire()) << inhibitor.Error();
        EXPECT_TRUE(inhibitor.Acquire());
    }
    ASSERT_TRUE(m_bus.WaitForLine("released"));
    EXPECT_EQ(m_bus.Events(), (std::vector<std::string>{EXPECTED_INHIBIT, "released"}));
}

TEST_F(SleepInhibitorTest, TakesItAgainAfterARelease) {
    SleepInhibitor inhibitor(m_bus.Address());
    ASSERT_TRUE(inhibitor.Acquire()) << inhibitor.Error();
    inhibitor.Release();
    ASSERT_TRUE(m_bus.WaitForLine("released"));
    ASSERT_TRUE(inhibitor.Acquire()) << inhibitor.Error();
    EXPECT_EQ(m_bus.Events(),
              (std::vector<std::string>{EXPECTED_INHIBIT, "released", EXPECTED_INHIBIT}));
}

// Without logind, or without any bus, the update goes on: Acquire says why it holds nothing.
TEST(SleepInhibitorWithoutLogind, FailsWithAReason) {
    PrivateSystemBus bus;
    std::string error;
    ASSERT_TRUE(bus.StartBus(error)) << error;
    for (const std::string& address : {bus.Address(), bus.DeadAddress()}) {
        SCOPED_TRACE(address);
        SleepInhibitor inhibitor(address);
        EXPECT_FALSE(inhibitor.Acquire());
        EXPECT_FALSE(inhibitor.IsHeld());
        EXPECT_FALSE(inhibitor.Error().empty());
        inhibitor.Release();  // harmless when nothing is held
    }
}

}  // namespace
