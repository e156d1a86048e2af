#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid/HidBackend.h"
#include "hid/ReportTrace.h"

namespace orvane {

constexpr int32_t MAX_REPORT_PAYLOAD = 256;
constexpr int32_t WAIT_FOREVER = -1;

struct HidCaps {
    uint16_t InputReportByteLength = 0;
    uint16_t OutputReportByteLength = 0;
};

struct HidAttributes {
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
};

// One open HID interface.
struct HidDeviceRecord {
    std::unique_ptr<HidHandle> handle;
    HidCaps caps;
    HidAttributes attributes;
    std::vector<uint8_t> inputReport;   // one whole input report, ID byte first
    std::vector<uint8_t> outputReport;  // one whole output report, ID byte first
    uint8_t outputReportId = 0;
    // What a trace says of this device, and its interface in the running trace.
    TraceInterface traceInterface;
    TraceBinding traceBinding;
    std::string interfacePath;  // the backend's path of the interface, e.g. "/dev/hidraw3"
    std::string path;           // its physical path (PhysicalPath), empty when it names none
};

// The HID transport object. Owners close it themselves: destruction does not.
class CHidDevice {
public:
    CHidDevice() = default;
    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    // Interfaces whose properties name other IDs are passed over without being opened.
    HidDeviceRecord* OpenDevice(int32_t vendorId, int32_t productId, int32_t inputPayloadLength,
                                int32_t outputPayloadLength, int32_t matchIndex);
    void CloseDevice();
    // The same, but only an interface at this physical path counts; those whose properties
    // name another path are not opened either.
    HidDeviceRecord* OpenDeviceAtPath(int32_t vendorId, int32_t productId,
                                      int32_t inputPayloadLength, int32_t outputPayloadLength,
                                      const std::string& path);

    // 1 when a report was read and its payload copied into buffer, else 0.
    int ReadReport(uint8_t* buffer, int32_t timeoutMs);
    // 1 when the report was written, else 0.
    int WriteReport(const uint8_t* buffer, int32_t timeoutMs);
    void AbortRead();
    // True once the open device has left the bus.
    bool DeviceGone() const;

    bool IsOpen() const { return m_isOpen.load() == 1; }
    HidDeviceRecord* Record() const { return m_device.get(); }
    // Why the last failed open of a matching interface failed (AccessDenied: present but
    // not permitted), None when none failed; does not change OpenDevice's result.
    HidOpenError LastOpenError() const { return m_lastOpenError; }

private:
    HidDeviceRecord* Open(int32_t vendorId, int32_t productId, int32_t inputPayloadLength,
                          int32_t outputPayloadLength, int32_t matchIndex, const std::string* path);

    std::unique_ptr<HidDeviceRecord> m_device;
    std::atomic<int> m_isOpen{0};
    HidOpenError m_lastOpenError = HidOpenError::None;
};

}  // namespace orvane
