#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WaitHandle.h"

namespace orvane {

// Interfaces are named by the backend's paths (Enumerate, Open): a hidraw node such as
// "/dev/hidraw3", a Windows device interface path, "virtual/1" on the virtual bus.

// What an open interface tells about itself. Report lengths have the meaning the
// rest of the system expects: the longest report of that kind plus one byte for
// the report ID, also when the device uses no IDs.
struct HidInterfaceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint8_t outputReportId = 0;
    // Where the interface is plugged in, as the system names it (the HID phys string
    // "usb-0000:00:14.0-2/input0" on Linux, the USB location path on Windows); may be empty.
    std::string location;
};

// What the platform tells of an interface without opening it.
struct HidInterfaceProperties {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string location;  // as HidInterfaceInfo's
    // Which device is behind the interface: another device that takes the interface's
    // path over, as a restarted speakerphone may, has another. Empty where the platform
    // cannot tell.
    std::string device;
};

enum class HidInterfaceChange {
    Added,          // an interface appeared (or changed so much that it counts as new)
    Removed,        // an interface is gone
    AccessChanged,  // who may open a watched interface changed
    Overflow,       // announcements were lost (the platform's queue overflowed): look at
                    // every interface again; the event names none
};

struct HidInterfaceEvent {
    HidInterfaceChange change = HidInterfaceChange::Added;
    std::string path;
};

// Tells of interfaces coming and going as the platform announces them. Used by one thread.
class HidMonitor {
public:
    virtual ~HidMonitor() = default;
    // Ready (WaitReady) while events wait to be taken.
    virtual WaitHandle Handle() const = 0;
    // The events that wait, oldest first; never blocks.
    virtual std::vector<HidInterfaceEvent> TakeEvents() = 0;
    // Tell AccessChanged when who may open the interface changes, until it is removed or
    // UnwatchAccess. False when this monitor cannot tell.
    virtual bool WatchAccess(const std::string& path) = 0;
    virtual void UnwatchAccess(const std::string& path) = 0;
};

// A speakerphone's physical path: its interface's location without a trailing
// "/input<N>" ("usb-0000:00:14.0-2/input0" gives "usb-0000:00:14.0-2"). It stays the same
// while the device restarts under another product ID on the same port.
std::string PhysicalPath(std::string_view location);

// Why an open failed, in the same words on every platform.
enum class HidOpenError {
    None,          // it opened
    AccessDenied,  // this user may not open it (yet)
    Busy,          // another program holds it for itself alone
    Gone,          // no such interface (any more)
    Other,         // anything else, another vendor's interface included
};

enum class HidReadStatus { Ok, Timeout, Failed };

// One open interface. Reads and writes always carry the report ID byte first.
// One reader thread and one writer thread may use it at the same time; Abort
// may come from any thread.
class HidHandle {
public:
    virtual ~HidHandle() = default;
    virtual bool Query(HidInterfaceInfo& info) = 0;
    // Reads one whole report into buf (at most len bytes, ID byte first).
    // timeoutMs < 0 waits without limit; Abort ends such a wait with Failed.
    virtual HidReadStatus Read(uint8_t* buf, size_t len, int32_t timeoutMs) = 0;
    // Writes one whole report (ID byte first), waiting at most timeoutMs (< 0: no limit).
    virtual bool Write(const uint8_t* buf, size_t len, int32_t timeoutMs) = 0;
    // Wakes a blocked Read at once; later reads fail.
    virtual void Abort() = 0;
    // True once a write or read failed because the device has left.
    virtual bool Gone() const { return false; }
    // A descriptor of the open node that the speakerphone's lock may hold (DeviceLock): only
    // a user who may open the device has one. -1 where the backend has no such node.
    virtual int LockDescriptor() const { return -1; }
};

// The platform's set of HID interfaces.
class HidBackend {
public:
    virtual ~HidBackend() = default;
    // "hidraw", "hidclass" or "virtual": which mechanism answers, for diagnostics.
    virtual const char* Name() const = 0;
    // Paths of the present interfaces, in enumeration order.
    virtual std::vector<std::string> Enumerate() = 0;
    // Opens for reading and writing with shared access; on failure returns null and says
    // why in error (None when it opened).
    virtual std::unique_ptr<HidHandle> Open(const std::string& path, HidOpenError& error) = 0;
    // The vendor and product IDs of an interface without opening it, where the
    // platform can tell them (used only to explain a failed open).
    virtual bool ProbeIds(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
        HidInterfaceProperties properties;
        if (!InterfaceProperties(path, properties)) return false;
        vendorId = properties.vendorId;
        productId = properties.productId;
        return true;
    }
    // The interface's IDs and location without opening it; false where the platform
    // cannot tell them.
    virtual bool InterfaceProperties(const std::string& path, HidInterfaceProperties& properties) {
        return false;
    }
    // A monitor of interfaces coming and going, or null when none can be made here (then
    // only enumerating again tells of changes).
    virtual std::unique_ptr<HidMonitor> CreateMonitor() { return nullptr; }
    // Where a physical path names one device: empty for the whole machine; a bus that
    // lives in one process names that bus, since another process's bus has other devices
    // under the same paths. Part of the key of a speakerphone's lock.
    virtual std::string LockScope() const { return {}; }
};

// Chosen once at program start; the system's own backend when nothing was chosen.
void SelectHidBackend(HidBackend* backend);
HidBackend& CurrentHidBackend();
// The system's own backend: hidraw on Linux, SetupAPI and the HID class driver on Windows.
HidBackend& SystemHidBackend();

}  // namespace orvane
