#include "cli/Interruption.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include "hid/ReportTrace.h"

namespace orvane::cli {

namespace {
// Wakes the watching thread to end it. Anybody may send it; it ends the watching only
// when the tool itself is going.
constexpr int STOP_WATCHING = SIGUSR2;

sigset_t WatchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, STOP_WATCHING}) sigaddset(&signals, signal);
    return signals;
}

void WriteError(const char* text) {
    // Plain write: the main thread may be inside stdio.
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}
}  // namespace

Interruption::Interruption() {
    const sigset_t signals = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    m_thread = std::thread([this] { Watch(); });
}

Interruption::~Interruption() {
    m_stopping.store(true);
    pthread_kill(m_thread.native_handle(), STOP_WATCHING);
    m_thread.join();
}

void Interruption::EnterUpdate(MessageTarget* target) {
    std::lock_guard lock(m_lock);
    m_counting = true;
    m_target = target;
}

void Interruption::LeaveUpdate() {
    std::lock_guard lock(m_lock);
    m_target = nullptr;
}

void Interruption::Watch() {
    const sigset_t signals = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal == STOP_WATCHING) {
            if (m_stopping.load()) return;
            continue;
        }
        std::lock_guard lock(m_lock);
        if (!m_counting) {
            // Nothing of an update has gone out: end at once, as the signal would, with
            // what the trace holds so far.
            WriteError(STOPPED_BEFORE_UPDATE_TEXT);
            (void)StopReportTrace();
            _exit(ExitCodeForSignal(signal));
        }
        if (signal == SIGHUP) continue;  // the terminal went; the update must not
        m_lastSignal.store(signal);
        m_requests.fetch_add(1);
        if (m_target != nullptr) m_target->Post(WM_APP_INTERRUPT, signal, 0);
    }
}

}  // namespace orvane::cli
