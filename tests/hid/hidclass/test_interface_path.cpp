// What a HID interface's path and a device's location path tell, as Windows spells them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hid/hidclass/InterfacePath.h"

using namespace orvane;

namespace {

// One path and what IdsFromInterfacePath must make of it. The two IDs count only where named is
// true; the zeros in the other rows are fillers that the test doesn't compare.
struct PathCase {
    const char* name;
    const char* path;
    bool named;
    uint16_t vendorId;
    uint16_t productId;
};

// The rows pin the accepted form from both sides: "vid_4f52" gives 0x4F52 in either letter case,
// while three digits, five digits or a "g" among them refuse the whole path. So does a missing
// product ID, even with a good vendor ID before it, and "xvid_", where the name doesn't start its
// field.
const PathCase PATHS[] = {
    {"UsbInterface",
     "\\\\?\\hid#vid_4f52&pid_0c12&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
     true, 0x4F52, 0x0C12},
    {"UpperCase",
     "\\\\?\\HID#VID_4F52&PID_0D12#6&2F0E1A2B&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}", true,
     0x4F52, 0x0D12},
    {"OneOfSeveralCollections",
     "\\\\?\\hid#vid_046d&pid_c52b&mi_02&col01#8&3a2b1c0d&0&0000#{4d1e55b2-f16f-11cf-88cb-"
     "001111000030}",
     true, 0x046D, 0xC52B},
    {"WinesVirtualMouse",
     "\\\\?\\hid#vid_845e&pid_0001#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}", true, 0x845E,
     0x0001},
    // Bluetooth LE: "vid&02045e" is another spelling of other fields; the IDs are not told.
    {"BluetoothLowEnergy",
     "\\\\?\\hid#{00001812-0000-1000-8000-00805f9b34fb}_dev_vid&02045e_pid&0b13_rev&0509#9&1&0000#"
     "{4d1e55b2-f16f-11cf-88cb-001111000030}",
     false, 0, 0},
    {"ThreeDigits", "\\\\?\\hid#vid_4f5&pid_0c12#x", false, 0, 0},
    {"FiveDigits", "\\\\?\\hid#vid_4f521&pid_0c12#x", false, 0, 0},
    {"NotHexadecimal", "\\\\?\\hid#vid_4g52&pid_0c12#x", false, 0, 0},
    {"NoProductId", "\\\\?\\hid#vid_4f52&mi_00#x", false, 0, 0},
    {"InsideAnotherWord", "\\\\?\\hid#xvid_4f52&xpid_0c12#x", false, 0, 0},
    {"CutShort", "\\\\?\\hid#vid_4f52&pid_0c", false, 0, 0},
    {"Empty", "", false, 0, 0},
};

TEST(IdsFromInterfacePath, ReadsTheIdsTheSystemWroteIntoThePath) {
    for (const PathCase& c : PATHS) {
        SCOPED_TRACE(c.name);
        // No row expects 0xFFFF, so an ID that the call reports as found but leaves unset fails
        // the comparison below.
        uint16_t vendorId = 0xFFFF;
        uint16_t productId = 0xFFFF;
        // A wrong answer here ends the whole test, leaving the later rows unchecked; a wrong ID
        // below lets the loop go on.
        ASSERT_EQ(IdsFromInterfacePath(c.path, vendorId, productId), c.named);
        if (!c.named) continue;
        EXPECT_EQ(vendorId, c.vendorId);
        EXPECT_EQ(productId, c.productId);
    }
}

struct LocationCase {
    const char* name;
    const char* locationPath;
    const char* device;
};

// Only a complete "#USBMI(n)" at the end is cut off: "...#USB(2)#USBMI(12)" becomes "...#USB(2)",
// but a final "#USB(4)" is a port behind a hub and stays. Without the closing bracket, or with
// nothing before "USBMI(0)", the text comes back unchanged.
const LocationCase LOCATIONS[] = {
    {"Device", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
    {"InterfaceOfTheDevice", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)",
     "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
    {"SecondInterface", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(12)",
     "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"},
    {"BehindAHub", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)#USBMI(0)",
     "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)"},
    {"PortNotInterface", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)",
     "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4)"},
    {"Unfinished", "PCIROOT(0)#USB(2)#USBMI(0", "PCIROOT(0)#USB(2)#USBMI(0"},
    {"InterfaceAlone", "USBMI(0)", "USBMI(0)"},
    {"PortInformation", "Port_#0002.Hub_#0001", "Port_#0002.Hub_#0001"},
    {"Empty", "", ""},
};

TEST(DeviceLocation, IsTheSameForEveryInterfaceOfTheDevice) {
    for (const LocationCase& c : LOCATIONS) {
        SCOPED_TRACE(c.name);
        // The std::string makes this compare characters rather than pointers.
        EXPECT_EQ(std::string(DeviceLocation(c.locationPath)), c.device);
    }
}

}  // namespace
