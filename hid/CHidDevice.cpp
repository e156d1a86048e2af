/*
 * Finds an HID interface by IDs and report lengths, keeps it open in one record, and moves
 * payloads through it, adding or stripping the report ID byte. Both public open methods go through
 * Open, which fills the record whose handle and buffers ReadReport and WriteReport then use.
 * m_isOpen is the flag that threads share: AbortRead clears it and wakes a blocked reader but
 * leaves the record in place, while CloseDevice destroys the record.
 */
#include "hid/CHidDevice.h"

#include <cstring>

namespace orvane {

namespace {

// A payload length of 0 wants no report of that kind at all.
bool ReportLengthMatches(uint16_t reportByteLength, int32_t payloadLength) {
    // The reported length counts the report ID byte, so a payload of 64 bytes wants 65.
    const int32_t wanted = payloadLength == 0 ? 0 : payloadLength + 1;
    return reportByteLength == wanted;
}

// Vendor and product ID both 0 want any interface.
bool IdsWanted(uint16_t vid, uint16_t pid, int32_t vendorId, int32_t productId) {
    return (vendorId == 0 && productId == 0) || (vid == vendorId && pid == productId);
}

bool Matches(const HidInterfaceInfo& info, int32_t vendorId, int32_t productId,
             int32_t inputPayloadLength, int32_t outputPayloadLength) {
    // Asking for any interface skips the length checks too; lengths count once an ID is given.
    if (vendorId == 0 && productId == 0) return true;
    return info.vendorId == vendorId && info.productId == productId &&
           ReportLengthMatches(info.inputReportByteLength, inputPayloadLength) &&
           ReportLengthMatches(info.outputReportByteLength, outputPayloadLength);
}

}  // namespace

// The search and the open are one pass: the interface kept open is the
// index-th match itself, so a device plugged or unplugged in between cannot
// make us open a different one.
HidDeviceRecord* CHidDevice::OpenDevice(int32_t vendorId, int32_t productId,
                                        int32_t inputPayloadLength, int32_t outputPayloadLength,
                                        int32_t matchIndex) {
    return Open(vendorId, productId, inputPayloadLength, outputPayloadLength, matchIndex, nullptr);
}

HidDeviceRecord* CHidDevice::OpenDeviceAtPath(int32_t vendorId, int32_t productId,
                                              int32_t inputPayloadLength,
                                              int32_t outputPayloadLength,
                                              const std::string& path) {
    // Index 0 takes the first match at that path.
    return Open(vendorId, productId, inputPayloadLength, outputPayloadLength, 0, &path);
}

HidDeviceRecord* CHidDevice::Open(int32_t vendorId, int32_t productId, int32_t inputPayloadLength,
                                  int32_t outputPayloadLength, int32_t matchIndex,
                                  const std::string* path) {
    // The earlier record goes even if this open then fails, so a pointer returned by a previous
    // open is invalid from here on.
    if (m_device) CloseDevice();
    m_lastOpenError = HidOpenError::None;
    // A length outside 0 to MAX_REPORT_PAYLOAD ends the open before anything is enumerated, with
    // LastOpenError left at None.
    if (inputPayloadLength > MAX_REPORT_PAYLOAD || outputPayloadLength > MAX_REPORT_PAYLOAD ||
        inputPayloadLength < 0 || outputPayloadLength < 0) {
        return nullptr;
    }

    HidBackend& backend = CurrentHidBackend();
    int32_t matchCount = 0;
    for (const std::string& interfacePath : backend.Enumerate()) {
        // An interface whose properties name another device, or another port than the one
        // asked for, is not opened at all: no other vendor's device is ever touched. Only
        // where the platform tells nothing without opening is an interface opened to look.
        HidInterfaceProperties properties;
        const bool known = backend.InterfaceProperties(interfacePath, properties);
        if (known && (!IdsWanted(properties.vendorId, properties.productId, vendorId, productId) ||
                      (path != nullptr && PhysicalPath(properties.location) != *path))) {
            continue;
        }
        HidOpenError openError = HidOpenError::None;
        std::unique_ptr<HidHandle> handle = backend.Open(interfacePath, openError);
        if (!handle) {
            uint16_t vid = 0;
            uint16_t pid = 0;
            // The IDs are probed so that a refusal by some unrelated interface is not reported. If
            // several wanted interfaces refuse, the last one's reason stays, and a later success
            // sets it back to None.
            if (openError != HidOpenError::None && backend.ProbeIds(interfacePath, vid, pid) &&
                IdsWanted(vid, pid, vendorId, productId)) {
                m_lastOpenError = openError;
            }
            continue;
        }
        HidInterfaceInfo info;
        // Until it is moved into the record the handle belongs to this loop pass, so each continue
        // below destroys it.
        if (!handle->Query(info)) continue;
        if (!Matches(info, vendorId, productId, inputPayloadLength, outputPayloadLength)) continue;
        // The open interface's own location settles it, should its path have been taken
        // over by another device since its properties were read.
        const std::string physicalPath =
            PhysicalPath(info.location.empty() ? properties.location : info.location);
        if (path != nullptr && physicalPath != *path) continue;
        // Counts full matches from 0: with matchIndex 1 the first match compares 0 and is passed
        // over, the second compares 1 and is kept.
        if (matchCount++ != matchIndex) continue;

        auto record = std::make_unique<HidDeviceRecord>();
        record->handle = std::move(handle);
        record->caps.InputReportByteLength = info.inputReportByteLength;
        record->caps.OutputReportByteLength = info.outputReportByteLength;
        record->attributes.VendorID = info.vendorId;
        record->attributes.ProductID = info.productId;
        record->attributes.VersionNumber = info.versionNumber;
        // Both buffers get the size of a whole report once, here. A length of 0 leaves the buffer
        // empty, which ReadReport and WriteReport answer with 0.
        record->inputReport.assign(info.inputReportByteLength, 0);
        record->outputReport.assign(info.outputReportByteLength, 0);
        record->outputReportId = info.outputReportId;
        record->traceInterface = {interfacePath,
                                  info.vendorId,
                                  info.productId,
                                  info.versionNumber,
                                  info.inputReportByteLength,
                                  info.outputReportByteLength};
        record->interfacePath = interfacePath;
        record->path = physicalPath;
        m_device = std::move(record);
        m_lastOpenError = HidOpenError::None;
        m_isOpen.store(1);
        return m_device.get();
    }
    CloseDevice();
    return nullptr;
}

void CHidDevice::CloseDevice() {
    // ReadReport and WriteReport use the record through a raw pointer without a lock, so no other
    // thread may still be inside them when it is destroyed. AbortRead is the way to get a blocked
    // reader out first.
    m_isOpen.store(0);
    m_device.reset();
}

int CHidDevice::ReadReport(uint8_t* buffer, int32_t timeoutMs) {
    HidDeviceRecord* record = m_device.get();
    if (!record || !record->handle) return 0;
    std::vector<uint8_t>& report = record->inputReport;
    if (report.empty()) return 0;
    // Bytes that a shorter report does not fill are then 0 instead of remains of the previous
    // report.
    std::memset(report.data(), 0, report.size());
    if (record->handle->Read(report.data(), report.size(), timeoutMs) != HidReadStatus::Ok) {
        return 0;
    }
    // A report that arrives after AbortRead counts as a failure.
    if (m_isOpen.load() == 0 || record->caps.InputReportByteLength < 1) return 0;
    if (ReportTraceRunning()) {
        TraceInbound(record->traceBinding, record->traceInterface, report.data(), report.size());
    }
    // The ID byte is dropped, so buffer needs room for one byte less than the report length: 64
    // bytes for a length of 65.
    std::memcpy(buffer, report.data() + 1, record->caps.InputReportByteLength - 1u);
    return 1;
}

int CHidDevice::WriteReport(const uint8_t* buffer, int32_t timeoutMs) {
    HidDeviceRecord* record = m_device.get();
    // The flag is checked before the transfer, so writes are refused after AbortRead as well.
    if (m_isOpen.load() != 1 || !record || record->caps.OutputReportByteLength < 1) return 0;
    std::vector<uint8_t>& report = record->outputReport;
    report[0] = record->outputReportId;
    // Reads a full payload from buffer whatever the caller filled in: 64 bytes for a report length
    // of 65.
    std::memcpy(report.data() + 1, buffer, record->caps.OutputReportByteLength - 1u);
    if (!ReportTraceRunning()) {
        return record->handle->Write(report.data(), report.size(), timeoutMs) ? 1 : 0;
    }
    // Recorded before the write starts, so an answer read by another thread cannot come ahead of
    // its request in the trace. TraceWriteEnded has to follow on success and failure alike,
    // because stopping the trace waits for it.
    const TraceTicket ticket =
        TraceOutbound(record->traceBinding, record->traceInterface, report.data(), report.size());
    const bool written = record->handle->Write(report.data(), report.size(), timeoutMs);
    TraceWriteEnded(ticket, written);
    return written ? 1 : 0;
}

bool CHidDevice::DeviceGone() const {
    const HidDeviceRecord* record = m_device.get();
    return record != nullptr && record->handle && record->handle->Gone();
}

void CHidDevice::AbortRead() {
    // Cleared before the wake-up, so a read that completes just now with a report still returns 0.
    // The record stays because the reader may be using it.
    m_isOpen.store(0);
    if (HidDeviceRecord* record = m_device.get(); record && record->handle) {
        record->handle->Abort();
    }
}

}  // namespace orvane
