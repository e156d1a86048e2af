#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/virtual/VirtualHidBus.h"
#include "platform/Event.h"
#include "platform/MessageQueue.h"
#include "platform/Tick.h"
#include "tests/support/WaitUntil.h"
#include "workers/CDeviceWatcher.h"

using namespace orvane;

namespace {

constexpr uint32_t INTERVAL = 10;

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
        self->m_log.push_back("mode " + std::to_string(mode));
        self->m_reported.Set();
    }

    static void OnAccess(int32_t noPermission, intptr_t user) {
        auto* self = reinterpret_cast<WatcherTest*>(user);
        std::lock_guard lock(self->m_mutex);
        self->m_log.push_back("access " + std::to_string(noPermission));
    }

    // The watcher with what a test needs of it.
    class TestWatcher : public CDeviceWatcher {
    public:
        // Ended before this class's part goes, which the thread's virtual calls still see.
        ~TestWatcher() override { StopWatching(); }
        // Its queue takes no more messages, as a queue past its quota refuses them: not
        // even the quit message of a stop request.
        void RefuseMessages() { Queue().SetLimit(0); }
    };

    void StartWatcher(const std::string& followed = {}) {
        m_watcher = std::make_unique<TestWatcher>();
        m_watcher->SetIntervalForTesting(INTERVAL);
        m_watcher->m_callback = &WatcherTest::OnMode;
        m_watcher->m_callbackUser = reinterpret_cast<intptr_t>(this);
        m_watcher->m_accessCallback = &WatcherTest::OnAccess;
        m_watcher->m_accessCallbackUser = reinterpret_cast<intptr_t>(this);
        m_watcher->FollowPath(followed);
        g_deviceMode.store(DEVICE_MODE_UNKNOWN);
        ASSERT_TRUE(m_watcher->Start("CDeviceWatcher", 0));
    }

    std::shared_ptr<VirtualHidDevice> Plug(uint16_t productId) {
        VirtualHidDeviceConfig config;
        config.vendorId = VENDOR_ID;
        config.productId = productId;
        return m_bus.Plug(config, nullptr);
    }

    std::shared_ptr<VirtualHidDevice> Plug(uint16_t vendorId, uint16_t productId,
                                           const std::string& phys,
                                           HidOpenError openError = HidOpenError::None,
                                           uint32_t accessDelayMs = 0) {
        VirtualHidDeviceConfig config;
        config.vendorId = vendorId;
        config.productId = productId;
        config.phys = phys;
        config.openError = openError;
        config.accessDelayMs = accessDelayMs;
        return m_bus.Plug(config, nullptr);
    }

    // Mode and access reports in the order they came, once `count` of them came (or a
    // generous limit passed) and a few intervals more.
    std::vector<std::string> LogAfter(size_t count) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_log.size() >= count) break;
            }
            SleepMs(INTERVAL);
        }
        SleepMs(INTERVAL * 5);
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    // Waits until `count` reports arrived (or a generous limit passed).
    std::vector<int32_t> ReportsAfter(size_t count) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_reports.size() >= count) break;
            }
            SleepMs(INTERVAL);
        }
        // A few more polls, to catch reports that should not come.
        SleepMs(INTERVAL * 5);
        std::lock_guard lock(m_mutex);
        return m_reports;
    }

    VirtualHidBus m_bus;
    std::unique_ptr<TestWatcher> m_watcher;
    std::mutex m_mutex;
    std::vector<int32_t> m_reports;
    std::vector<std::string> m_log;
    Event m_reported;
};

using Log = std::vector<std::string>;

// Passes everything to the bus but offers no monitor, as where no uevent socket can be made.
class MonitorlessBackend : public HidBackend {
public:
    explicit MonitorlessBackend(VirtualHidBus& bus) : m_bus(bus) {}
    const char* Name() const override { return "monitorless"; }
    std::vector<std::string> Enumerate() override { return m_bus.Enumerate(); }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) override {
        return m_bus.Open(path, error);
    }
    bool InterfaceProperties(const std::string& path, HidInterfaceProperties& properties) override {
        return m_bus.InterfaceProperties(path, properties);
    }

private:
    VirtualHidBus& m_bus;
};

// Passes everything to the bus, with a monitor or without one (as where no uevent socket
// can be made). While the test holds the gate, the watcher cannot look at the bus: what
// the test does meanwhile happens between two of its looks.
class GatedBackend : public HidBackend {
public:
    GatedBackend(VirtualHidBus& bus, bool monitor) : m_bus(bus), m_monitor(monitor) {}
    const char* Name() const override { return "gated"; }
    std::vector<std::string> Enumerate() override {
        std::lock_guard lock(m_gate);
        return m_bus.Enumerate();
    }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) override {
        std::lock_guard lock(m_gate);
        return m_bus.Open(path, error);
    }
    bool InterfaceProperties(const std::string& path, HidInterfaceProperties& properties) override {
        std::lock_guard lock(m_gate);
        return m_bus.InterfaceProperties(path, properties);
    }
    std::unique_ptr<HidMonitor> CreateMonitor() override {
        return m_monitor ? m_bus.CreateMonitor() : nullptr;
    }
    // While the lock lives, the watcher cannot look.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(m_gate); }

private:
    VirtualHidBus& m_bus;
    const bool m_monitor;
    std::mutex m_gate;
};

}  // namespace

// ---- The watcher never goes stale, waking on events or polling.

enum class Looking { Events, Polling };

enum class Happening {
    // The speakerphone restarts in update mode between two looks, and the kernel gives its
    // new node the name the old one had.
    RestartUnderTheSameName,
    // The first open of a new speakerphone fails with an error that passes.
    PassingOpenFailure,
    // The speakerphone restarts while the platform's announcements are lost (a uevent
    // socket that overflowed).
    RestartWhileEventsAreLost,
    // The quit message of a stop request cannot be posted while the thread waits.
    UnpostableQuit,
};

struct StaleCase {
    const char* name;
    Looking looking;
    Happening happening;
    std::vector<int32_t> reports;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

const StaleCase STALE_CASES[] = {
    {"RestartUnderTheSameNameWhilePolling",
     Looking::Polling,
     Happening::RestartUnderTheSameName,
     {1, 0, 2}},
    {"RestartUnderTheSameNameOnEvents",
     Looking::Events,
     Happening::RestartUnderTheSameName,
     {1, 0, 2}},
    {"PassingOpenFailureWhilePolling", Looking::Polling, Happening::PassingOpenFailure, {0, 1}},
    {"PassingOpenFailureOnEvents", Looking::Events, Happening::PassingOpenFailure, {0, 1}},
    {"LostEventsMeanEveryNodeIsLookedAtAgain",
     Looking::Events,
     Happening::RestartWhileEventsAreLost,
     {1, 0, 2}},
    {"UnpostableQuitStillEndsWhilePolling", Looking::Polling, Happening::UnpostableQuit, {1}},
    {"UnpostableQuitStillEndsOnEvents", Looking::Events, Happening::UnpostableQuit, {1}},
};

class WatcherStaleness : public WatcherTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(WatcherStaleness, FollowsTheSpeakerphone) {
    const StaleCase& c = GetParam();
    // Node names come back, as hidraw numbers do.
    m_bus.SetReuseNodeNames(true);
    GatedBackend backend(m_bus, c.looking == Looking::Events);
    SelectHidBackend(&backend);
    constexpr const char* PORT = "usb-3/input0";

    std::vector<int32_t> reports;
    switch (c.happening) {
        case Happening::RestartUnderTheSameName:
        case Happening::RestartWhileEventsAreLost: {
            auto normal = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, PORT);
            StartWatcher();
            ASSERT_EQ(ReportsAfter(1), std::vector<int32_t>{DEVICE_MODE_NORMAL});
            if (c.happening == Happening::RestartWhileEventsAreLost) m_bus.SetMonitorQueueLimit(0);
            std::shared_ptr<VirtualHidDevice> restarted;
            {
                auto held = backend.Hold();
                normal->Unplug();
                restarted = Plug(VENDOR_ID, PRODUCT_ID_UPDATE, PORT);
            }
            ASSERT_EQ(restarted->Path(), normal->Path()) << "the node's name came back";
            reports = ReportsAfter(3);
            EXPECT_EQ(m_watcher->ReportedDevice().node, restarted->Path());
            break;
        }
        case Happening::PassingOpenFailure: {
            StartWatcher();
            ASSERT_EQ(ReportsAfter(1), std::vector<int32_t>{DEVICE_MODE_ABSENT});
            VirtualHidDeviceConfig config;
            config.vendorId = VENDOR_ID;
            config.productId = PRODUCT_ID_NORMAL;
            config.phys = PORT;
            config.passingOpenFailures = 1;
            auto phone = m_bus.Plug(config, nullptr);
            reports = ReportsAfter(2);
            EXPECT_EQ(phone->TotalOpens(), 1u) << "opened once, when it could be";
            break;
        }
        case Happening::UnpostableQuit: {
            Plug(VENDOR_ID, PRODUCT_ID_NORMAL, PORT);
            StartWatcher();
            reports = ReportsAfter(1);
            // Nothing to do: on events the thread now waits without a time limit.
            m_watcher->RefuseMessages();
            EXPECT_FALSE(m_watcher->PostToThread(WM_QUIT, 0, 0));
            std::atomic<bool> ended{false};
            std::thread stopper([&] {
                m_watcher.reset();
                ended.store(true);
            });
            // Only a bound on how long a broken watcher keeps the test: its stop time-out
            // (20 s) and then a join without end.
            const bool endedInTime =
                test::WaitUntil([&] { return ended.load(); }, std::chrono::seconds(60));
            if (!endedInTime) {
                // The watcher cannot be freed under its thread, nor the test go on.
                ADD_FAILURE() << "the watcher's thread never ended";
                std::fflush(stdout);
                std::_Exit(1);
            }
            stopper.join();
            EXPECT_EQ(g_deviceMode.load(), DEVICE_MODE_ABSENT);
            break;
        }
    }
    EXPECT_EQ(reports, c.reports);
    m_watcher.reset();
    SelectHidBackend(&m_bus);
}

INSTANTIATE_TEST_SUITE_P(Rows, WatcherStaleness, ::testing::ValuesIn(STALE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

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
    m_watcher = std::make_unique<TestWatcher>();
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

// A node's IDs come from its properties: a keyboard, a headset or another product of the
// same maker is never opened, and the speakerphone once per appearance, not once a poll.
TEST_F(WatcherTest, OpensNoOtherDeviceAndTheSpeakerphoneOncePerAppearance) {
    auto keyboard = Plug(0x046D, 0xC31C, "usb-1/input0");
    auto sibling = Plug(VENDOR_ID, 0x0001, "usb-2/input0");
    auto phone = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-3/input0");
    StartWatcher();
    EXPECT_EQ(ReportsAfter(1), std::vector<int32_t>{DEVICE_MODE_NORMAL});
    EXPECT_TRUE(m_watcher->EventDriven());
    auto headset = Plug(0x1395, 0x0025, "usb-4/input3");
    SleepMs(INTERVAL * 10);
    EXPECT_EQ(keyboard->TotalOpens() + sibling->TotalOpens() + headset->TotalOpens(), 0u);
    EXPECT_EQ(phone->TotalOpens(), 1u);
    EXPECT_EQ(m_watcher->ReportedDevice().path, "usb-3");
    EXPECT_EQ(m_watcher->ReportedDevice().node, phone->Path());
}

TEST_F(WatcherTest, WithoutAMonitorItPollsAndStillOpensNoOtherDevice) {
    MonitorlessBackend backend(m_bus);
    SelectHidBackend(&backend);
    auto keyboard = Plug(0x046D, 0xC31C, "usb-1/input0");
    StartWatcher();
    EXPECT_EQ(ReportsAfter(1), std::vector<int32_t>{DEVICE_MODE_ABSENT});
    EXPECT_FALSE(m_watcher->EventDriven());
    auto phone = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-3/input0");
    EXPECT_EQ(ReportsAfter(2), (std::vector<int32_t>{0, 1}));
    phone->Unplug();
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(keyboard->TotalOpens(), 0u);
    EXPECT_EQ(phone->TotalOpens(), 1u);
    m_watcher.reset();
    SelectHidBackend(&m_bus);
}

// udev gives the user access a moment after the node appears: tried again until then.
TEST_F(WatcherTest, RefusedNodeIsTriedAgainUntilAccessComes) {
    StartWatcher();
    ReportsAfter(1);
    Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-3/input0", HidOpenError::None, 300);
    EXPECT_EQ(LogAfter(2), (Log{"mode 0", "mode 1"}));
    EXPECT_FALSE(m_watcher->NoPermission());
}

// Rather than absent and then present a moment later, the first report waits.
TEST_F(WatcherTest, FirstReportWaitsForARefusedNodeToOpen) {
    Plug(VENDOR_ID, PRODUCT_ID_UPDATE, "usb-3/input0", HidOpenError::None, 300);
    StartWatcher();
    EXPECT_EQ(LogAfter(1), (Log{"mode 2"}));
}

// Refused for longer than the window: absent as a mode, but no permission told apart;
// as soon as access is granted, the device is there, and the access report follows the
// mode report.
TEST_F(WatcherTest, RefusedPastTheWindowIsNoPermissionUntilAccessIsGranted) {
    auto phone = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-3/input0", HidOpenError::AccessDenied);
    StartWatcher();
    EXPECT_EQ(LogAfter(2), (Log{"access 1", "mode 0"}));
    EXPECT_TRUE(m_watcher->NoPermission());
    EXPECT_EQ(g_deviceMode.load(), DEVICE_MODE_ABSENT);
    phone->SetOpenError(HidOpenError::None);
    EXPECT_EQ(LogAfter(4), (Log{"access 1", "mode 0", "mode 1", "access 0"}));
    EXPECT_FALSE(m_watcher->NoPermission());
    EXPECT_EQ(g_deviceMode.load(), DEVICE_MODE_NORMAL);
    phone->Unplug();
    EXPECT_EQ(LogAfter(5), (Log{"access 1", "mode 0", "mode 1", "access 0", "mode 0"}));
}

TEST_F(WatcherTest, RefusedDeviceUnpluggedIsNoLongerNoPermission) {
    auto phone = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-3/input0", HidOpenError::AccessDenied);
    StartWatcher();
    EXPECT_EQ(LogAfter(2), (Log{"access 1", "mode 0"}));
    phone->Unplug();
    EXPECT_EQ(LogAfter(3), (Log{"access 1", "mode 0", "access 0"}));
}

// The speakerphone in use leaves and one that refuses this user stays: the reason comes
// before the absent report, so that a window never shows "not connected" in between.
TEST_F(WatcherTest, NoPermissionComesBeforeTheAbsentReportItExplains) {
    auto refused = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-3/input0", HidOpenError::AccessDenied);
    auto phone = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-4/input0");
    StartWatcher();
    EXPECT_EQ(LogAfter(1), (Log{"mode 1"}));
    SleepMs(PERMISSION_WINDOW_MS + INTERVAL);  // past the refused node's window
    EXPECT_FALSE(m_watcher->NoPermission()) << "not while a speakerphone is in use";
    phone->Unplug();
    EXPECT_EQ(LogAfter(3), (Log{"mode 1", "access 1", "mode 0"}));
}

TEST_F(WatcherTest, FollowsOnlyTheSpeakerphoneAtItsPath) {
    auto first = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-1/input0");
    auto second = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-2/input0");
    StartWatcher();
    EXPECT_EQ(ReportsAfter(1), std::vector<int32_t>{1});
    EXPECT_EQ(m_watcher->ReportedDevice().path, "usb-1");
    // Another speakerphone is another device: absent in between, as between two modes.
    m_watcher->FollowPath("usb-2");
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(m_watcher->ReportedDevice().path, "usb-2");
    first->Unplug();
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{1, 0, 1}));
    m_watcher->FollowPath("usb-9");
    EXPECT_EQ(ReportsAfter(4), (std::vector<int32_t>{1, 0, 1, 0}));
}

// The speakerphone being updated leaves to restart; one that is stuck in update mode at
// another port is not taken for it.
TEST_F(WatcherTest, AnotherSpeakerphoneInUpdateModeIsNotTakenForTheFollowedOne) {
    auto stuck = Plug(VENDOR_ID, PRODUCT_ID_UPDATE, "usb-2/input0");
    auto phone = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-1/input0");
    StartWatcher("usb-1");
    EXPECT_EQ(ReportsAfter(1), std::vector<int32_t>{1});
    phone->Unplug();
    EXPECT_EQ(ReportsAfter(2), (std::vector<int32_t>{1, 0}));
    auto restarted = Plug(VENDOR_ID, PRODUCT_ID_UPDATE, "usb-1/input0");
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(m_watcher->ReportedDevice().node, restarted->Path());
    EXPECT_EQ(stuck->TotalOpens(), 0u) << "a speakerphone at another path is not even opened";
}

TEST_F(WatcherTest, ChangeToAnotherSpeakerphoneInTheSameModePassesThroughAbsent) {
    auto first = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-1/input0");
    StartWatcher();
    ReportsAfter(1);
    auto second = Plug(VENDOR_ID, PRODUCT_ID_NORMAL, "usb-2/input0");
    first->Unplug();
    EXPECT_EQ(ReportsAfter(3), (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(m_watcher->ReportedDevice().node, second->Path());
}
