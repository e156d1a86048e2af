// The system's own SetupAPI, class driver and device notifications: under Wine they list
// Wine's own virtual HID devices, which are not speakerphones.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hid/CHidDevice.h"
#include "hid/hidclass/HidClassBackend.h"
#include "hid/hidclass/HidClassDriver.h"
#include "hid/hidclass/InterfacePath.h"
#include "platform/WaitHandle.h"

using namespace orvane;

namespace {

// What an interface's path says of its IDs is what the class driver says, asked through a
// handle without read or write access.
TEST(SystemHidClassDriver, ThePathsNameTheIdsTheClassDriverTells) {
    HidClassDriver& driver = SystemHidClassDriver();
    const std::vector<HidInterfaceEntry> entries = driver.Interfaces();
    for (const HidInterfaceEntry& entry : entries) {
        SCOPED_TRACE(entry.path);
        EXPECT_EQ(entry.path.rfind("\\\\?\\", 0), 0u);
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        if (!IdsFromInterfacePath(entry.path, vendorId, productId)) continue;
        DWORD error = 0;
        const HANDLE handle = driver.Open(entry.path, 0, error);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << error;
        HidInterfaceInfo info;
        EXPECT_TRUE(driver.Describe(handle, info));
        CloseHandle(handle);
        EXPECT_EQ(info.vendorId, vendorId);
        EXPECT_EQ(info.productId, productId);
        EXPECT_GT(info.inputReportByteLength, 0);
    }
    EXPECT_EQ(HidClassBackendInstance().Enumerate().size(), entries.size());
}

TEST(SystemHidBackend, FindsNoSpeakerphoneAmongOtherDevices) {
    CHidDevice device;
    EXPECT_EQ(device.OpenDevice(ORVANE12_VENDOR_ID, ORVANE12_PRODUCT_ID_NORMAL, 64, 64, 0),
              nullptr);
    EXPECT_EQ(device.LastOpenError(), HidOpenError::None);
    EXPECT_EQ(device.Record(), nullptr);
    EXPECT_STREQ(SystemHidBackend().Name(), "hidclass");
}

// A message-only window registered for the HID class's notifications; nothing comes while
// nothing is plugged.
TEST(SystemHidBackend, MonitorsTheHidClassThroughDeviceNotifications) {
    std::unique_ptr<HidMonitor> monitor = SystemHidBackend().CreateMonitor();
    ASSERT_NE(monitor, nullptr);
    const WaitHandle waitables[] = {monitor->Handle()};
    EXPECT_EQ(WaitReady(waitables, 0), 0);
    EXPECT_TRUE(monitor->TakeEvents().empty());
    EXPECT_FALSE(monitor->WatchAccess("x"));
    // A second one at once: the window class is registered once per process.
    EXPECT_NE(SystemHidBackend().CreateMonitor(), nullptr);
}

}  // namespace
