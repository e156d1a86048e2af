/*
 * Plugs a simulated device into its link by a one-shot timer, started only once the requested
 * faults have been applied.
 */
#include "app/qt/DemoSpeakerphone.h"

#include "sim/SimFaults.h"

namespace orvane {

namespace {
constexpr uint32_t RESTART_MS = 2000;
constexpr uint32_t REPORT_PACE_US = 800;

SimDevice::Options DemoOptions() {
    SimDevice::Options options;
    options.restartMs = RESTART_MS;
    options.versions = {"0100", "1.03", "1.03", "0100", "0100"};
    return options;
}
}  // namespace

DemoSpeakerphone::DemoSpeakerphone(const std::vector<std::string>& faults) : m_sim(DemoOptions()) {
    m_sim.Link().PaceReports(REPORT_PACE_US);
    m_sim.Link().KeepLog(false);
    SimFaultTarget target{m_sim.Device(), &m_sim};
    for (const std::string& fault : faults) {
        // The first fault refused ends construction with its message in m_error and the timer
        // never started.
        m_error = ApplySimFault(fault, target);
        if (!m_error.empty()) return;
    }
    if (target.powerOnMode == 0) return;  // "absent": never plugged in
    m_plug.setSingleShot(true);
    // The mode is captured by value because target is gone when the timer fires.
    QObject::connect(&m_plug, &QTimer::timeout,
                     [this, mode = target.powerOnMode] { m_sim.Device().PowerOn(mode); });
    m_plug.start(PLUG_DELAY_MS);
}

}  // namespace orvane
