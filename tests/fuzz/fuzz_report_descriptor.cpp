// Report descriptors come from the device: any bytes must parse without a fault,
// and the lengths must stay within what the kernel's buffer takes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hid/hidraw/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > orvane::REPORT_DESCRIPTOR_MAX_BYTES) return -1;
    const orvane::ReportDescriptorInfo info =
        orvane::ParseReportDescriptor(std::span<const uint8_t>(data, size));
    for (uint16_t length :
         {info.inputReportByteLength, info.outputReportByteLength, info.featureReportByteLength}) {
        if (length == 1 || length > orvane::REPORT_MAX_BYTE_LENGTH) std::abort();
    }
    if (!info.usesReportIds && info.outputReportId != 0) std::abort();
    return 0;
}
