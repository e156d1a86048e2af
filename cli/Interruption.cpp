// What the tool does with a signal, the same on every system; how signals (Linux) or the
// console's control events (Windows) reach the watching thread is each system's own.
#include "cli/Interruption.h"

#include <cstdlib>
#include <utility>

#include "hid/ReportTrace.h"

namespace orvane::cli {

void Interruption::EnterUpdate(MessageTarget* target, OnRequest onRequest) {
    std::lock_guard lock(m_lock);
    m_counting = true;
    m_target = target;
    m_onRequest = std::move(onRequest);
}

void Interruption::LeaveUpdate() {
    std::lock_guard lock(m_lock);
    m_target = nullptr;
    m_onRequest = nullptr;
}

void Interruption::Act(int signal, int requests) {
    std::lock_guard lock(m_lock);
    if (!m_counting) {
        // Nothing of an update has gone out: end at once, as the signal would, with what
        // the trace holds so far.
        WriteError(STOPPED_BEFORE_UPDATE_TEXT);
        (void)StopReportTrace();
        std::_Exit(ExitCodeForSignal(signal));
    }
    if (requests == 0) return;
    m_lastSignal.store(signal);
    const int counted = m_requests.fetch_add(requests) + requests;
    // Here rather than on the owner's thread, which may wait on a request for seconds.
    if (m_onRequest) m_onRequest(counted);
    if (m_target != nullptr) m_target->Post(WM_APP_INTERRUPT, signal, 0);
}

}  // namespace orvane::cli
