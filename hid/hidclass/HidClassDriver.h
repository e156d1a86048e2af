#pragma once
#include <windows.h>
// After windows.h.
#include <setupapi.h>

#include <string>
#include <vector>

#include "hid/HidBackend.h"

namespace orvane {

// One present HID interface, as SetupAPI lists it.
struct HidInterfaceEntry {
    std::string path;  // its device interface path, UTF-8 ("\\?\hid#vid_4f52&pid_0c12#...")
    // The location of the USB port its device is plugged into (the device's location path,
    // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"): the same in both modes; empty when the
    // system tells none.
    std::string location;
};

// What the Windows backend asks of SetupAPI and the HID class driver, behind one interface
// so that tests can stand in for the system.
class HidClassDriver {
public:
    virtual ~HidClassDriver() = default;
    // The present interfaces of the HID interface class, in the system's order.
    virtual std::vector<HidInterfaceEntry> Interfaces() = 0;
    // CreateFileW on the path with this access (0: only to ask the class driver about it),
    // shared reading and writing, for overlapped I/O. INVALID_HANDLE_VALUE and the system's
    // error code on failure.
    virtual HANDLE Open(const std::string& path, DWORD access, DWORD& error) = 0;
    // The open interface's IDs (HidD_GetAttributes) and report lengths and output report ID
    // (HidP_GetCaps and the output capabilities); location is left alone.
    virtual bool Describe(HANDLE handle, HidInterfaceInfo& info) = 0;
};

// The system's own: SetupAPI, the configuration manager and hid.dll.
HidClassDriver& SystemHidClassDriver();

// SetupAPI's two calls that list the HID interfaces, as the system's driver makes them;
// tests wrap them to lose an interface in the middle of a scan.
struct InterfaceListCalls {
    decltype(&SetupDiEnumDeviceInterfaces) enumerate = &SetupDiEnumDeviceInterfaces;
    decltype(&SetupDiGetDeviceInterfaceDetailW) detail = &SetupDiGetDeviceInterfaceDetailW;
};

// The present HID interfaces, in the system's order, as the system's driver lists them
// through these calls. One that cannot be read (it went while the list was read) is
// passed over; the list goes on to its end.
std::vector<HidInterfaceEntry> ListHidInterfaces(const InterfaceListCalls& calls = {});

}  // namespace orvane
