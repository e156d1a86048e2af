// The tool's choice among several speakerphones, run in-process, so that what each
// simulated speakerphone was sent can be counted.
#include <gtest/gtest.h>

#include "cli/Commands.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "workers/CDeviceWatcher.h"

using namespace orvane;
using namespace orvane::cli;

namespace {

// The device's number for the UAMC component in a begin request.
constexpr uint8_t KIND_CODE_UAMC = 3;

class CliDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAnswerTimeoutCapForTesting(1000);
        SimDevice::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);
        m_second = m_sim->AddSpeakerphone(options);
        m_options.testTimings = true;
    }
    void TearDown() override {
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
    }

    const Output m_out{true};
    std::unique_ptr<SimBusDevice> m_sim;
    size_t m_second = 0;
    UpdateOptions m_options;
};

TEST_F(CliDevicesTest, UpdateWithoutAChoiceAmongSeveralSendsNothing) {
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    m_sim->Device(m_second).PowerOn(DEVICE_MODE_UPDATE);
    EXPECT_EQ(RunUpdate(m_out, m_options), EXIT_BAD_ARGUMENTS);
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 0u);
}

// The other one is stuck in update mode: the update of the chosen one never touches it,
// not even after the chosen one's restart in update mode.
TEST_F(CliDevicesTest, UpdateOfTheChosenOneNeverTouchesTheOther) {
    m_sim->Device(m_second).PowerOn(DEVICE_MODE_UPDATE);
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    m_options.device = m_sim->PathOf(0);
    EXPECT_EQ(RunUpdate(m_out, m_options), EXIT_OK);
    EXPECT_FALSE(m_sim->Device().Firmware().Written(KIND_CODE_UAMC).empty());
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 0u);
    EXPECT_EQ(m_sim->Device(m_second).Mode(), DEVICE_MODE_UPDATE);

    // Then --all recovers the stuck one, and leaves the first, now up to date, alone.
    const size_t before = m_sim->Device().Firmware().Written(KIND_CODE_UAMC).size();
    const uint32_t switches = m_sim->Device().ModeSwitches();
    m_options.device.clear();
    m_options.all = true;
    EXPECT_EQ(RunUpdate(m_out, m_options), EXIT_OK);
    EXPECT_EQ(m_sim->Device(m_second).Mode(), DEVICE_MODE_NORMAL);
    EXPECT_FALSE(m_sim->Device(m_second).Firmware().Written(KIND_CODE_UAMC).empty());
    EXPECT_EQ(m_sim->Device().ModeSwitches(), switches);
    EXPECT_EQ(m_sim->Device().Firmware().Written(KIND_CODE_UAMC).size(), before);
}

TEST_F(CliDevicesTest, CommandGoesToTheChosenOneOnly) {
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    m_sim->Device(m_second).PowerOn(DEVICE_MODE_NORMAL);
    EXPECT_EQ(RunCommand(m_out, m_sim->PathOf(m_second), 11, "21", ""), EXIT_OK);
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 1u);
    // Without a choice, the first.
    EXPECT_EQ(RunCommand(m_out, "", 11, "21", ""), EXIT_OK);
    EXPECT_EQ(m_sim->Link().RequestCount(), 1u);
    EXPECT_EQ(m_sim->Link(m_second).RequestCount(), 1u);
}

}  // namespace
