#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SimBusDevice.h"

namespace orvane {

// The demo's simulated speakerphone, for both front ends: firmware older than the image, a
// restart in update mode in about two seconds, reports at a pace close to a full-speed USB
// link's, so that a whole update takes about a minute. It is plugged in a second after it
// is made, in the mode its faults leave (or not at all). Selected as the HID backend for
// as long as it lives.
class DemoSpeakerphone {
public:
    static constexpr int PLUG_DELAY_MS = 1000;

    // faults: the --sim-fault values, each NAME or NAME=VALUE of the simulated faults.
    // testTimings: no pace and a quick restart, as orvane12-cli --simulate has with
    // ORVANE12_TEST_TIMINGS, so that tests that drive the windows run a whole update in
    // seconds.
    explicit DemoSpeakerphone(const std::vector<std::string>& faults, bool testTimings = false);
    // Stops the plugging first if it has not happened yet.
    ~DemoSpeakerphone();
    DemoSpeakerphone(const DemoSpeakerphone&) = delete;
    DemoSpeakerphone& operator=(const DemoSpeakerphone&) = delete;

    // The --sim-fault values it takes (those of a speakerphone on the virtual bus): their
    // help, and why a value does not fit (empty when it does).
    static std::string FaultHelp();
    static std::string CheckFault(const std::string& fault);

    // Empty when every fault was applied; otherwise why one was not, and nothing will be
    // plugged in.
    const std::string& Error() const { return m_error; }
    SimBusDevice& Bus() { return m_sim; }

private:
    SimBusDevice m_sim;
    std::string m_error;
    // The plug a second later, on a thread of its own, which the destructor ends.
    std::mutex m_plugLock;
    std::condition_variable m_plugWake;
    bool m_stopping = false;  // guarded by m_plugLock
    std::thread m_plug;
};

}  // namespace orvane
