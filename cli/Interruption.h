#pragma once
#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MessageTarget.h"

namespace orvane::cli {

// How the tool takes SIGINT, SIGTERM, SIGHUP and SIGPIPE around an update.
//
// Until the first update starts, SIGINT, SIGTERM and SIGHUP end the tool at once, as
// they would without this (exit 128 + the signal), with nothing of an update sent. From
// the first mode switch on, for the rest of the run, they are only counted, and the tool
// ends through its normal path, with its report and a whole trace: SIGHUP (the terminal
// closed) is ignored; during an update the first SIGINT or SIGTERM only earns a warning
// and the tool stops once the update has ended, a second one stops the update at once
// (no request goes out after it, from any thread); after an update (waiting for the speakerphone to
// come back, between two speakerphones) any one stops the tool at once. SIGPIPE is ignored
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

    // Told of each signal that counts, on the watching thread, with the number counted so
    // far: the place to stop the update at once, while the owner's thread may be inside
    // a request. It must neither block nor take long.
    using OnRequest = std::function<void(int requests)>;

    // An update is about to start: signals are counted from now on, for the rest of the
    // run; until LeaveUpdate each is handed to onRequest and then wakes target.
    void EnterUpdate(MessageTarget* target, OnRequest onRequest = {});
    // The tool no longer waits on target (the update's own queue, about to go), and
    // onRequest is not called any more.
    void LeaveUpdate();

    // SIGINT and SIGTERM received since the first update started, and the last of them.
    int Requests() const { return m_requests.load(); }
    int LastSignal() const { return m_lastSignal.load(); }

private:
    void Watch();
    // A signal (or the console event that stands for one) as the watching thread takes it:
    // before the first update the tool ends at once; after it, the signal counts as
    // requests (none: it is ignored) and wakes the update's owner.
    void Act(int signal, int requests);
    // Each system's plain write to standard error: the main thread may be inside stdio.
    static void WriteError(const char* text);

    std::thread m_thread;
    // Held while a signal is acted on: so that no update starts while the tool ends for
    // a signal that came before it, and so that LeaveUpdate never returns while target is
    // being posted to.
    std::mutex m_lock;
    bool m_counting = false;            // guarded by m_lock
    MessageTarget* m_target = nullptr;  // guarded by m_lock
    OnRequest m_onRequest;              // guarded by m_lock
    // Set by the destructor before it wakes the thread: only the tool ends its watching.
    std::atomic<bool> m_stopping{false};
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
