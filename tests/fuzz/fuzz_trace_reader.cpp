// Feeds arbitrary bytes to the simulated device's reader of recorded traces, which reads
// files from outside (a user's recording). It must reject what is not a trace without
// reading out of bounds, and what it accepts must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "sim/SimTrace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane::SimTrace trace;
    std::string error;
    if (!orvane::SimTrace::Parse(std::span<const uint8_t>(data, size), trace, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    uint32_t frame = 0;
    for (const orvane::SimTracePacket& packet : trace.packets) {
        if (packet.interfaceIndex >= trace.interfaces.size()) std::abort();
        if (packet.frame != ++frame) std::abort();
        if (packet.bytes.size() > size) std::abort();
        if (packet.fromDevice && packet.writeFailed) std::abort();
    }
    return 0;
}
