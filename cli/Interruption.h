#pragma once
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/MessageTarget.h"

namespace orvane::cli {

// How the tool takes SIGINT, SIGTERM, SIGHUP and SIGPIPE around an update.
//
// Before the update starts, SIGINT, SIGTERM and SIGHUP end the tool at once, as they
// would without this (exit 128 + the signal), with nothing of an update sent. From the
// mode switch on, stopping would leave the speakerphone in update mode: SIGHUP (the
// terminal closed) is ignored, the first SIGINT or SIGTERM only earns a warning, and a
// second one asks the update to stop at its next request boundary. SIGPIPE is ignored
// throughout, so a closed standard output never ends an update.
//
// Build it before any other thread: the signals are blocked in every thread made after
// it and taken by a thread of its own with sigwait, so no handler runs in signal context.
class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // The update has started: signals count from now on, and each wakes target.
    void EnterUpdate(MessageTarget* target);
    // The update has ended: signals end the tool at once again.
    void LeaveUpdate();

    // SIGINT and SIGTERM received during the update, and the last of them.
    int Requests() const { return m_requests.load(); }
    int LastSignal() const { return m_lastSignal.load(); }

private:
    void Watch();

    sigset_t m_signals{};
    std::thread m_thread;
    // Held while a wake-up is posted, so that LeaveUpdate never returns while the target
    // (the update's own queue, about to go) is being posted to.
    std::mutex m_targetLock;
    std::atomic<bool> m_updating{false};
    MessageTarget* m_target = nullptr;  // guarded by m_targetLock
    std::atomic<int> m_requests{0};
    std::atomic<int> m_lastSignal{0};
};

// The exit code of a tool ended by that signal: 128 + its number.
constexpr int ExitCodeForSignal(int signal) { return 128 + signal; }

}  // namespace orvane::cli
