/*
 * Builds a simulated device, applies the requested faults to it and powers it on from a second
 * thread after a delay. The constructor and that thread share the device; m_stopping, under
 * m_plugLock, lets the destructor cancel a power-on that is still waiting.
 */
#include "app/demo/DemoSpeakerphone.h"

#include <chrono>

#include "sim/SimFaults.h"

namespace orvane {

namespace {
constexpr uint32_t RESTART_MS = 2000;
constexpr uint32_t TEST_RESTART_MS = 100;
constexpr uint32_t REPORT_PACE_US = 800;

SimSpeakerphone::Options DemoOptions(bool testTimings) {
    SimSpeakerphone::Options options;
    options.restartMs = testTimings ? TEST_RESTART_MS : RESTART_MS;
    options.versions = {"0100", "1.03", "1.03", "0100", "0100"};
    return options;
}
}  // namespace

std::string DemoSpeakerphone::FaultHelp() { return SimFaultHelp(true); }

std::string DemoSpeakerphone::CheckFault(const std::string& fault) {
    return CheckSimFault(fault, true);
}

DemoSpeakerphone::DemoSpeakerphone(const std::vector<std::string>& faults, bool testTimings)
    : m_sim(DemoOptions(testTimings)) {
    if (!testTimings) {
        m_sim.Link().PaceReports(REPORT_PACE_US);
    }
    m_sim.Link().KeepLog(false);
    SimFaultTarget target{m_sim.Speakerphone(), &m_sim};
    for (const std::string& fault : faults) {
        m_error = ApplySimFault(fault, target);
        // The first fault that fails ends the constructor before the thread is started.
        if (!m_error.empty()) return;
    }
    if (target.powerOnMode == 0) return;  // "absent": never plugged in
    m_plug = std::thread([this, mode = target.powerOnMode] {
        std::unique_lock lock(m_plugLock);
        // Returns the predicate's value: false after the full delay, which powers the device on,
        // and true once m_stopping is set, even if that came before the wait began. The mode is
        // copied because target is a local of the constructor.
        if (!m_plugWake.wait_for(lock, std::chrono::milliseconds(PLUG_DELAY_MS),
                                 [this] { return m_stopping; })) {
            m_sim.Speakerphone().PowerOn(mode);
        }
    });
}

DemoSpeakerphone::~DemoSpeakerphone() {
    {
        std::lock_guard lock(m_plugLock);
        m_stopping = true;
    }
    m_plugWake.notify_all();
    // Not joinable when no thread was started. The join must come before the members go, as the
    // thread uses them.
    if (m_plug.joinable()) m_plug.join();
}

}  // namespace orvane
