// The sleep inhibitor against a private bus with a fake logind on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SleepInhibitor.h"
#include "tests/support/PrivateSystemBus.h"

using namespace orvane;
using orvane::test::PrivateSystemBus;

namespace {

const std::string EXPECTED_INHIBIT =
    "inhibit what=sleep:shutdown who=ORVANE-12 FW-Updater why=Updating the speakerphone's "
    "firmware; an interrupted update leaves it in update mode mode=block";

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_bus.StartBus(error)) << error;
        ASSERT_TRUE(m_bus.StartLogind(ORVANE12_FAKE_LOGIND_PATH, error)) << error;
    }
    PrivateSystemBus m_bus;
};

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
