#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
        return false;
    }
};

// Chosen once at program start; the hidraw backend when nothing was chosen.
void SelectHidBackend(HidBackend* backend);
HidBackend& CurrentHidBackend();

}  // namespace orvane
