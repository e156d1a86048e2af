#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "firmware/FirmwareImageSlots.h"
#include "platform/MessageQueue.h"
#include "protocol/ResultCodes.h"
#include "protocol/Timeouts.h"
#include "sim/SimBusDevice.h"
#include "sim/SimFirmwareReceiver.h"
#include "tools/ImageGen.h"
#include "workers/CDeviceCommApp.h"
#include "workers/CDeviceWatcher.h"
#include "workers/CFirmUpdater.h"
#include "workers/DeviceConnection.h"
#include "workers/UpdatePlan.h"

using namespace orvane;

namespace {

constexpr uint8_t KIND_CODE_UAMC = 3;
constexpr uint8_t KIND_CODE_FWUP = 2;

// The main window's part of an update, on the test's thread: mode reports open and
// close the connection, the result ends the run.
class UpdateSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAnswerTimeoutCapForTesting(1000);
        SimDevice::Options options;
        options.restartMs = 30;
        m_sim = std::make_unique<SimBusDevice>(options);
        m_watcher.SetIntervalForTesting(5);
        m_updater.m_timings.pollIntervalMs = 5;
        m_updater.m_timings.settleStepMs = 1;
        m_updater.m_timings.firstWaitPolls = 200;

        // A small image of this build's shape: UAMC then FWUP, both "1.04".
        std::vector<uint8_t> image =
            imagegen::MakeImage({imagegen::MakeComponent(FIRM_KIND_UAMC, 20000, "1.04", true),
                                 imagegen::MakeComponent(FIRM_KIND_FWUP, 9000, "1.04", true)});
        ASSERT_EQ(m_image.SplitFirmwareImage(image.data(), static_cast<uint32_t>(image.size())), 1);
    }

    void TearDown() override {
        m_updater.Release();
        m_watcher.Stop(THREAD_STOP_TIMEOUT_MS);
        m_connection.CloseDeviceConnection();
        m_sim.reset();
        SetAnswerTimeoutCapForTesting(0);
    }

    static void OnProgress(int32_t value, intptr_t user) {
        auto* self = reinterpret_cast<UpdateSequenceTest*>(user);
        std::lock_guard lock(self->m_progressMutex);
        self->m_progress[self->m_updater.m_currentIndex].push_back(value);
    }

    void Pump(const Message& m) {
        if (m.message == WM_APP_DEVICE_MODE) {
            m_modes.push_back(static_cast<int32_t>(m.wparam));
            if (m.wparam == DEVICE_MODE_ABSENT) {
                m_connection.CloseDeviceConnection();
            } else {
                m_connection.OpenDeviceConnection(static_cast<int32_t>(m.wparam));
            }
        } else if (m.message == WM_APP_UPDATE_RESULT) {
            m_results.push_back(static_cast<int32_t>(m.wparam));
        }
    }

    // Handles messages until the predicate holds or a generous limit passes.
    template <typename Done>
    bool PumpUntil(Done done, int limitMs = 20000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        Message m;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (m_queue.Wait(m, 10)) Pump(m);
        }
        return true;
    }

    void StartWatcherAndSettle(size_t reports) {
        ASSERT_TRUE(m_connection.StartDeviceWatcher(&m_queue));
        ASSERT_TRUE(PumpUntil([&] { return m_modes.size() >= reports; }));
    }

    // Starts the update and handles messages until its result; then releases it as
    // the main window does.
    int32_t RunUpdate() {
        m_updater.m_commApp = &m_commApp;
        m_updater.m_settings = BuildUpdateSettings(
            m_image, &OnProgress, reinterpret_cast<intptr_t>(this), &m_queue, WM_APP_UPDATE_RESULT);
        EXPECT_TRUE(m_updater.Start("CFirmUpdater", 0));
        EXPECT_TRUE(PumpUntil([&] { return !m_results.empty(); }, 60000));
        m_updater.Release();
        m_connection.CloseDeviceConnection();
        // A second result would show up here.
        PumpUntil([] { return false; }, 50);
        return m_results.empty() ? 1 : m_results.front();
    }

    std::vector<uint8_t> ImageBytes(int slot) const {
        return {m_image.m_imageData[slot].get(),
                m_image.m_imageData[slot].get() + m_image.m_imageSizes[slot]};
    }

    size_t SwitchRequests(uint8_t value) {
        size_t n = 0;
        for (const auto& r : m_sim->Link().Requests()) n += (r.code == 0x0001 && r.value == value);
        return n;
    }

    std::unique_ptr<SimBusDevice> m_sim;
    MessageQueue m_queue;
    CDeviceCommApp m_commApp;
    CDeviceWatcher m_watcher;
    DeviceConnection m_connection{m_commApp, m_watcher};
    CFirmUpdater m_updater;
    FirmwareImageSlots m_image;
    std::vector<int32_t> m_modes;
    std::vector<int32_t> m_results;
    std::mutex m_progressMutex;
    std::vector<int32_t> m_progress[5];
};

TEST_F(UpdateSequenceTest, WholeUpdateSwitchesWritesBothComponentsAndComesBack) {
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    StartWatcherAndSettle(1);
    EXPECT_EQ(m_connection.DeviceVersions()[1], "1.03");

    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(m_results.size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return m_modes.size() >= 5; }));
    EXPECT_EQ(m_modes, (std::vector<int32_t>{1, 0, 2, 0, 1}));

    EXPECT_EQ(m_sim->Device().Firmware().Written(KIND_CODE_UAMC), ImageBytes(FIRM_KIND_UAMC));
    EXPECT_EQ(m_sim->Device().Firmware().Written(KIND_CODE_FWUP), ImageBytes(FIRM_KIND_FWUP));
    EXPECT_EQ(SwitchRequests(0), 1u);
    EXPECT_EQ(SwitchRequests(1), 1u);

    // Settling reports 1 to 20 to the first component only; then each its transfer.
    std::vector<int32_t> settling(m_progress[0].begin(), m_progress[0].begin() + 20);
    std::vector<int32_t> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i + 1;
    EXPECT_EQ(settling, expected);
    EXPECT_EQ(m_progress[0][20], 21);
    EXPECT_EQ(m_progress[0].back(), 100);
    EXPECT_EQ(m_progress[1].front(), 21);
    EXPECT_EQ(m_progress[1].back(), 100);

    // Back in normal mode with the written versions.
    EXPECT_EQ(m_connection.DeviceVersions()[1], "1.04");
    EXPECT_EQ(m_connection.DeviceVersions()[2], "1.04");
}

TEST_F(UpdateSequenceTest, DeviceAlreadyInUpdateModeGetsNoSwitch) {
    m_sim->Device().PowerOn(DEVICE_MODE_UPDATE);
    StartWatcherAndSettle(1);
    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(SwitchRequests(0), 0u);
    EXPECT_EQ(SwitchRequests(1), 1u);
}

TEST_F(UpdateSequenceTest, AbsentDeviceGivesModeTimeoutAndNothingIsSent) {
    StartWatcherAndSettle(1);
    EXPECT_EQ(RunUpdate(), ERR_UPDATE_MODE_TIMEOUT);
    EXPECT_EQ(m_progress[0].size(), 20u);  // the settling still reports
    EXPECT_EQ(m_sim->Link().RequestCount(), 0u);
}

TEST_F(UpdateSequenceTest, DeviceNeverBackAfterTheSwitchGivesModeTimeout) {
    m_sim->Device().NeverComeBack();
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    StartWatcherAndSettle(1);
    m_updater.m_timings.firstWaitPolls = 20;
    EXPECT_EQ(RunUpdate(), ERR_UPDATE_MODE_TIMEOUT);
    EXPECT_TRUE(m_progress[0].empty());
}

TEST_F(UpdateSequenceTest, SwitchRefusedThreeTimesThenAcceptedGivesANormalUpdate) {
    m_sim->Device().RefuseModeSwitch(3, 2);
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    StartWatcherAndSettle(1);
    EXPECT_EQ(RunUpdate(), ERR_OK);
    EXPECT_EQ(SwitchRequests(0), 4u);
}

TEST_F(UpdateSequenceTest, SwitchRefusedFourTimesGivesTheLastCodeAndNothingElse) {
    m_sim->Device().RefuseModeSwitch(4, 2);
    m_sim->Device().PowerOn(DEVICE_MODE_NORMAL);
    StartWatcherAndSettle(1);
    EXPECT_EQ(RunUpdate(), ERR_DEVICE_STATUS);
    EXPECT_EQ(SwitchRequests(0), 4u);
    EXPECT_EQ(SwitchRequests(1), 0u);
    EXPECT_TRUE(m_progress[0].empty());
}

TEST_F(UpdateSequenceTest, FirstComponentFailingStopsWritingButSwitchesBack) {
    m_sim->Device().PowerOn(DEVICE_MODE_UPDATE);
    m_sim->Link().DropAnswers(SimScope::ForCode(0x0900));  // no begin is ever answered
    StartWatcherAndSettle(1);
    EXPECT_EQ(RunUpdate(), ERR_TRANSFER_FAILED);
    EXPECT_TRUE(m_sim->Device().Firmware().Written(KIND_CODE_FWUP).empty());
    EXPECT_EQ(SwitchRequests(1), 1u);
}

TEST_F(UpdateSequenceTest, DeviceVanishingMidTransferEndsPromptlyWithTheEngineClosed) {
    m_sim->Device().PowerOn(DEVICE_MODE_UPDATE);
    StartWatcherAndSettle(1);
    m_sim->Link().VanishAfterReports(100);
    const int32_t result = RunUpdate();
    EXPECT_LT(result, 0);
    EXPECT_FALSE(m_commApp.HasEngine());
    EXPECT_FALSE(m_updater.IsStarted());
}

}  // namespace
