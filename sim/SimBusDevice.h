#pragma once
#include <memory>
#include <string>
#include <vector>

#include "hid/virtual/VirtualHidBus.h"
#include "sim/SimLink.h"
#include "sim/SimReplay.h"
#include "sim/SimSpeakerphone.h"
#include "sim/SimVirtualAdapter.h"

namespace orvane {

// The simulated speakerphone on an in-process virtual bus of its own, selected as the
// program's HID backend for as long as this object lives. The command-line tool's
// --simulate and the demo application run on it. More speakerphones can join it on the
// same bus, each on a port (phys string) of its own.
class SimBusDevice {
public:
    explicit SimBusDevice(SimSpeakerphone::Options options = {}, bool reportIdOne = false);
    ~SimBusDevice();
    SimBusDevice(const SimBusDevice&) = delete;
    SimBusDevice& operator=(const SimBusDevice&) = delete;

    // The first speakerphone.
    SimSpeakerphone& Speakerphone() { return *m_phones.front().speakerphone; }
    SimLink& Link() { return *m_phones.front().link; }
    // The first speakerphone answers from a recorded trace instead of its model from now
    // on, and shows up under the recording's first product ID. In place of
    // Speakerphone().PowerOn().
    SimReplay& StartReplay(SimTrace trace, SimReplay::Options options = {});
    // The replay, or null.
    SimReplay* Replay() { return m_replay.get(); }
    VirtualHidBus& Bus() { return m_bus; }
    // Its physical path, as the program sees it.
    std::string Path() const { return PathOf(0); }

    // Another speakerphone on the bus, not plugged in yet (PowerOn plugs it). Returns its
    // index for the accessors below; the first has index 0.
    size_t AddSpeakerphone(SimSpeakerphone::Options options = {});
    SimSpeakerphone& Speakerphone(size_t index) { return *m_phones.at(index).speakerphone; }
    SimLink& Link(size_t index) { return *m_phones.at(index).link; }
    std::string PathOf(size_t index) const;
    // Its interface fails opens so (AccessDenied: refuses this user) now and after every
    // restart (None: no more).
    void SetOpenError(size_t index, HidOpenError error) {
        m_phones.at(index).adapter->SetOpenError(error);
    }
    // After every later plug, its interface refuses this user for so long, as before udev
    // gives access to a new node.
    void SetAccessDelay(size_t index, uint32_t ms) {
        m_phones.at(index).adapter->SetAccessDelay(ms);
    }
    // Its interface on the bus while plugged, else null.
    std::shared_ptr<VirtualHidDevice> Interface(size_t index) const {
        return m_phones.at(index).adapter->Interface();
    }

private:
    struct Phone {
        std::shared_ptr<SimLink> link;
        std::unique_ptr<SimVirtualAdapter> adapter;
        std::unique_ptr<SimSpeakerphone> speakerphone;
    };
    void Add(SimSpeakerphone::Options options, bool reportIdOne);

    VirtualHidBus m_bus;
    std::vector<Phone> m_phones;
    std::unique_ptr<SimReplay> m_replay;
};

}  // namespace orvane
