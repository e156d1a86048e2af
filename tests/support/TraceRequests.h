#pragma once
// What a trace says the program sent to the speakerphone in update mode, read with the
// simulated device's own reader: for tests that must see that nothing more went out.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/SimTrace.h"

namespace orvane::test {

// The trace at path as far as it is written: a trace still being recorded reads in part.
inline SimTrace TraceSoFar(const std::string& path) {
    SimTrace trace;
    std::string error;
    SimTrace::Load(path, trace, error);
    return trace;
}

// The code of each request the trace holds to a speakerphone in update mode, in order
// (the first report of each).
inline std::vector<uint16_t> UpdateModeRequests(const SimTrace& trace) {
    constexpr uint16_t UPDATE_MODE_ID = ORVANE12_PRODUCT_ID_UPDATE;
    constexpr uint8_t FIRST_REPORT = 0x80;
    std::vector<uint16_t> codes;
    for (const SimTracePacket& p : trace.packets) {
        if (p.fromDevice || p.interfaceIndex >= trace.interfaces.size() ||
            trace.interfaces[p.interfaceIndex].productId != UPDATE_MODE_ID || p.bytes.size() < 5 ||
            p.bytes[1] != FIRST_REPORT) {
            continue;
        }
        codes.push_back(static_cast<uint16_t>(p.bytes[3] | (p.bytes[4] << 8)));
    }
    return codes;
}

// What the tool says and records when a stop came while it read the versions of the
// speakerphone back in update mode, which answers none: the update stopped at once (no
// wait ran out), the switch back was not sent and the tool says so, and the speakerphone in
// update mode was sent its first version request alone.
inline void ExpectStoppedWhileTheReturnedIsRead(const std::string& out, const std::string& err,
                                                const std::string& trace) {
    EXPECT_EQ(nlohmann::json::parse(out, nullptr, false),
              nlohmann::json::parse(R"({"result":-11,"name":"ERR_STOPPED","updated":false,)"
                                    R"("interrupted":true})"))
        << out;
    EXPECT_NE(err.find("the switch back to normal mode was not sent"), std::string::npos) << err;
    EXPECT_EQ(err.find("ERR_TIMEOUT"), std::string::npos) << "a wait ran out\n" << err;
    EXPECT_NE(err.find("update result: ERR_STOPPED (-11)"), std::string::npos) << err;
    EXPECT_EQ(UpdateModeRequests(TraceSoFar(trace)), std::vector<uint16_t>{0x0006});
}

}  // namespace orvane::test
