#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvane {

// The kernel hands out report descriptors of at most this many bytes.
constexpr size_t REPORT_DESCRIPTOR_MAX_BYTES = 4096;
// Longest report the kernel's hidraw buffer takes, report ID byte included.
constexpr size_t REPORT_MAX_BYTE_LENGTH = 16384;

enum class ReportDescriptorError {
    None,
    Truncated,            // an item runs past the end
    PushOverflow,         // more nested Push items than we keep
    PopUnderflow,         // Pop without Push
    CollectionUnderflow,  // End Collection without Collection
    UnclosedCollection,
    BadReportId,    // Report ID 0 or above 255
    ReportTooLong,  // a report longer than REPORT_MAX_BYTE_LENGTH
};

// What the rest of the system needs to know about an interface's reports.
struct ReportDescriptorInfo {
    // Parsing stops at the first fault; the fields below then describe the items before it.
    ReportDescriptorError error = ReportDescriptorError::None;
    bool usesReportIds = false;
    // The longest report of the kind in bytes plus one byte for the report ID, also
    // when the device uses no IDs; 0 when there is no report of the kind.
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
    // The ID written in front of every output report: that of the first output
    // button field, else of the first output value field; 0 without IDs or outputs.
    uint8_t outputReportId = 0;

    bool Valid() const { return error == ReportDescriptorError::None; }
};

// Reads only inside the span and takes time linear in its length, whatever it holds.
ReportDescriptorInfo ParseReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace orvane
