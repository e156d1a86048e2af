#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "hid/virtual/VirtualHidBus.h"
#include "platform/Event.h"
#include "platform/Tick.h"
#include "workers/CDeviceWatcher.h"

using namespace orvane;

namespace {

constexpr uint32_t kInterval = 10;

class WatcherTest : public ::testing::Test {
protected:
    void SetUp() override { SelectHidBackend(&m_bus); }
    void TearDown() override {
        m_watcher.reset();
        SelectHidBackend(nullptr);
    }

    static void OnMode(int32_t mode, intptr_t user) {
        auto* self = reinterpret_cast<WatcherTest*>(user);
        std::lock_guard lock(self->m_mutex);
        self->m_reports.push_back(mode);
        self->m_reported.Set();
    }

    void StartWatcher() {
        m_watcher = std::make_unique<CDeviceWatcher>();
        m_watcher->SetIntervalForTesting(kInterval);
        m_watcher->m_callback = &WatcherTest::OnMode;
        m_watcher->m_callbackUser = reinterpret_cast<intptr_t>(this);
        g_deviceMode.store(DEVICE_MODE_UNKNOWN);
        ASSERT_TRUE(m_watcher->Start("CDeviceWatcher", 0));
    }

    std::shared_ptr<VirtualHidDevice> Plug(uint16_t productId) {
        VirtualHidDeviceConfig config;
        config.vendorId = VENDOR_ID;
        config.productId = productId;
        return m_bus.Plug(config, nullptr);
    }

    // Waits until `count` reports arrived (or a generous limit passed).
    std::vector<int32_t> ReportsAfter(size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_reports.size() >= count) break;
            }
            SleepMs(kInterval);
        }
        // A few more polls, to catch reports that should not come.
        SleepMs(kInterval * 5);
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    VirtualHidBus m_bus;
    std::unique_ptr<CDeviceWatcher> m_watcher;
    std::mutex m_mutex;
    std::vector<int32_t> m_reports;
    Event m_reported;
};

}  // namespace

TEST_F(WatcherTest, NoDeviceReportsAbsentOnceThenNothing) {
    StartWatcher();
    EXPECT_EQ(ReportsAfter(1), std::vector<int32_t>{DEVICE_MODE_ABSENT});
    EXPECT_EQ(g_deviceMode.load(), DEVICE_MODE_ABSENT);
}

TEST_F(WatcherTest, PluggedNormalDeviceIsReportedOnceAndUnplugReportsAbsent) {
    StartWatcher();
    ReportsAfter(1);
    auto device = Plug(PRODUCT_ID_NORMAL);
    EXPECT_EQ(ReportsAfter(2), (std::vector<int32_t>{0, 1}));
    device->Unplug();
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{0, 1, 0}));
}

TEST_F(WatcherTest, DeviceAnsweringToBothIdsIsNormal) {
    Plug(PRODUCT_ID_UPDATE);
    Plug(PRODUCT_ID_NORMAL);
    StartWatcher();
    EXPECT_EQ(ReportsAfter(1), std::vector<int32_t>{DEVICE_MODE_NORMAL});
}

TEST_F(WatcherTest, ChangeFromNormalToUpdateModePassesThroughAbsent) {
    auto normal = Plug(PRODUCT_ID_NORMAL);
    StartWatcher();
    ReportsAfter(1);
    // Swap product IDs between two polls, never absent in between.
    auto update = Plug(PRODUCT_ID_UPDATE);
    normal->Unplug();
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{1, 0, 2}));
    update->Unplug();
    EXPECT_EQ(ReportsAfter(4), (std::vector<int32_t>{1, 0, 2, 0}));
}

TEST_F(WatcherTest, StopWhileWaitingReturnsPromptlyAndLeavesAbsentWithoutCallback) {
    auto normal = Plug(PRODUCT_ID_NORMAL);
    m_watcher = std::make_unique<CDeviceWatcher>();
    m_watcher->SetIntervalForTesting(60000);  // the thread sits in its wait
    m_watcher->m_callback = &WatcherTest::OnMode;
    m_watcher->m_callbackUser = reinterpret_cast<intptr_t>(this);
    ASSERT_TRUE(m_watcher->Start("CDeviceWatcher", 0));
    const uint32_t start = GetTickCount32();
    m_watcher.reset();
    EXPECT_LT(TicksSince(start, GetTickCount32()), 20000u);  // not the stop time-out
    EXPECT_EQ(g_deviceMode.load(), DEVICE_MODE_ABSENT);
    std::lock_guard lock(m_mutex);
    EXPECT_TRUE(m_reports.empty());
}
