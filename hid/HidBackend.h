#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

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
    // The HID phys string (HIDIOCGRAWPHYS), e.g. "usb-0000:00:14.0-2/input0"; may be empty.
    std::string phys;
};

// What the platform tells of an interface's node without opening it (udev's properties
// of the node's HID parent: HID_ID and HID_PHYS).
struct HidNodeProperties {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string phys;
    // The device behind the node (its HID device in sysfs): another device that takes the
    // node's name over, as a restarted speakerphone may, has another.
    std::string device;
};

enum class HidNodeChange {
    Added,          // a node appeared (or changed so much that it counts as new)
    Removed,        // a node is gone
    AccessChanged,  // the mode, owner or access list of a watched node changed
    Overflow,       // announcements were lost (the platform's queue overflowed): look at
                    // every node again; the event names no node
};

struct HidNodeEvent {
    HidNodeChange change = HidNodeChange::Added;
    std::string node;
};

// Tells of nodes coming and going as the platform announces them. Used by one thread.
class HidMonitor {
public:
    virtual ~HidMonitor() = default;
    // Ready (WaitReady) while events wait to be taken.
    virtual int Fd() const = 0;
    // The events that wait, oldest first; never blocks.
    virtual std::vector<HidNodeEvent> TakeEvents() = 0;
    // Tell AccessChanged when the node's mode, owner or access list changes, until it is
    // removed or Unwatch. False when this monitor cannot tell.
    virtual bool WatchAccess(const std::string& node) = 0;
    virtual void UnwatchAccess(const std::string& node) = 0;
};

// A speakerphone's physical path: its phys string without a trailing "/input<N>"
// ("usb-0000:00:14.0-2/input0" gives "usb-0000:00:14.0-2"). It stays the same while the
// device restarts under another product ID on the same port.
std::string PhysicalPath(std::string_view phys);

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
    // "hidraw" or "virtual": which layer answers, for diagnostics.
    virtual const char* Name() const = 0;
    // Paths of the present interfaces, in enumeration order.
    virtual std::vector<std::string> Enumerate() = 0;
    // Opens for reading and writing with shared access; on failure returns null
    // and sets errorCode to an errno value.
    virtual std::unique_ptr<HidHandle> Open(const std::string& path, int& errorCode) = 0;
    // The vendor and product IDs of an interface without opening it, where the
    // platform can tell them (used only to explain a failed open).
    virtual bool ProbeIds(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
        HidNodeProperties properties;
        if (!NodeProperties(path, properties)) return false;
        vendorId = properties.vendorId;
        productId = properties.productId;
        return true;
    }
    // The node's IDs and phys string without opening it; false where the platform
    // cannot tell them.
    virtual bool NodeProperties(const std::string& path, HidNodeProperties& properties) {
        return false;
    }
    // A monitor of nodes coming and going, or null when none can be made here (then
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
