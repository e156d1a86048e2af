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
//
// On Windows the console's control events stand for the signals, with the same exit
// codes: Ctrl-C for SIGINT, Ctrl-Break for SIGTERM, and the console closed, log-off and
// shut-down for SIGHUP. Windows ends a program soon after those three whatever it does, so
// during an update they stop it before its next request, as a second Ctrl-C would, and the
// tool ends with 129; the system is held off meanwhile. The handler only queues the event
// for the same kind of thread.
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

// Said on standard error when a signal ends the tool before the update began.
inline constexpr const char* STOPPED_BEFORE_UPDATE_TEXT =
    "\nStopped before the update began; nothing was written.\n";
// Posted to the update's queue for each signal that counts; it only wakes the owner.
constexpr uint32_t WM_APP_INTERRUPT = WM_APP + 0x40;

}  // namespace orvane::cli
