// The system's own SetupAPI, class driver and device notifications: under Wine they list
// Wine's own virtual HID devices, which are not speakerphones.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// An interface unplugged while the list is read: SetupAPI still lists it, but its details
// cannot be had any more, the size asked first or the details themselves.
struct LostInterface {
    DWORD index = 0;
    bool sizeToo = false;
};
LostInterface g_lost;
DWORD g_listing = 0;  // the index SetupAPI was last asked for

BOOL WINAPI EnumerateNoting(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* interfaceClass,
                            DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
    g_listing = index;
    return SetupDiEnumDeviceInterfaces(set, device, interfaceClass, index, data);
}

BOOL WINAPI DetailLosingOne(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                            PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                            PSP_DEVINFO_DATA device) {
    if (g_listing == g_lost.index && (detail != nullptr || g_lost.sizeToo)) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    return SetupDiGetDeviceInterfaceDetailW(set, data, detail, size, required, device);
}

std::vector<std::string> Paths(const std::vector<HidInterfaceEntry>& entries) {
    std::vector<std::string> paths;
    for (const HidInterfaceEntry& entry : entries) paths.push_back(entry.path);
    return paths;
}

// The interface that cannot be read is passed over, and the ones after it are still listed:
// a speakerphone listed after one unplugged mid-scan is found.
TEST(SystemHidClassDriver, AnInterfaceLostMidScanIsPassedOverAndTheRestListed) {
    const std::vector<std::string> all = Paths(ListHidInterfaces());
    ASSERT_GE(all.size(), 2u) << "the system lists at least two HID interfaces (Wine: its "
                                 "virtual mouse and keyboard)";
    EXPECT_EQ(Paths(SystemHidClassDriver().Interfaces()), all);
    for (const DWORD index : {DWORD{0}, static_cast<DWORD>(all.size() - 1)}) {
        for (const bool sizeToo : {false, true}) {
            SCOPED_TRACE("lost: " + std::to_string(index) + (sizeToo ? ", its size too" : ""));
            g_lost = {index, sizeToo};
            std::vector<std::string> expected = all;
            expected.erase(expected.begin() + index);
            EXPECT_EQ(Paths(ListHidInterfaces({&EnumerateNoting, &DetailLosingOne})), expected);
        }
    }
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
