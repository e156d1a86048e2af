#include "cli/Interruption.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace

void Interruption::WriteError(const char* text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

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

void Interruption::Watch() {
    const sigset_t signals = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal == STOP_WATCHING) {
            if (m_stopping.load()) return;
            continue;
        }
        // SIGHUP: the terminal went; the update must not.
        Act(signal, signal == SIGHUP ? 0 : 1);
    }
}

}  // namespace orvane::cli
