#pragma once
#include <memory>

#include "hid/virtual/VirtualHidBus.h"
#include "sim/SimDevice.h"
#include "sim/SimReplay.h"
#include "sim/SimSpeakerphone.h"
#include "sim/SimVirtualAdapter.h"

namespace orvane {

// The simulated speakerphone on an in-process virtual bus of its own, selected as the
// program's HID backend for as long as this object lives. The command-line tool's
// --simulate and the demo application run on it.
class SimBusDevice {
public:
    explicit SimBusDevice(SimDevice::Options options = {}, bool reportIdOne = false);
    ~SimBusDevice();
    SimBusDevice(const SimBusDevice&) = delete;
    SimBusDevice& operator=(const SimBusDevice&) = delete;

    SimDevice& Device() { return *m_device; }
    // The device answers from a recorded trace instead of its model from now on, and
    // shows up under the recording's first product ID. In place of Device().PowerOn().
    SimReplay& StartReplay(SimTrace trace, SimReplay::Options options = {});
    // The replay, or null.
    SimReplay* Replay() { return m_replay.get(); }
    SimSpeakerphone& Link() { return *m_link; }
    VirtualHidBus& Bus() { return m_bus; }

private:
    VirtualHidBus m_bus;
    std::shared_ptr<SimSpeakerphone> m_link;
    std::unique_ptr<SimVirtualAdapter> m_adapter;
    std::unique_ptr<SimDevice> m_device;
    std::unique_ptr<SimReplay> m_replay;
};

}  // namespace orvane
