#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "protocol/CommandParams.h"

namespace orvane {

class ProtocolEngine;

// Told of every command that ran through a front end: its number, its result and how
// long it took, on the commanding thread, once the command has ended. For diagnostics
// (the tool's --verbose); it must return quickly.
using CommandObserver = void (*)(int32_t number, int32_t result, uint32_t microseconds);

// The one door through which device commands run. Owns the engine of the open
// device (or none) and the record that every command shares. Locks: m_lock first,
// then the engine's m_engineLock, released in the reverse order.
//
// A caller keeps m_lock from writing its command's arguments until it has read the
// results, so that another thread's command cannot come in between:
//
//     auto lock = commApp.Lock();
//     commApp.Params().SetU8(PARAM_VALUE, 0);
//     const int32_t result = commApp.Execute(1);
class CDeviceCommApp {
public:
    CDeviceCommApp();
    virtual ~CDeviceCommApp();
    CDeviceCommApp(const CDeviceCommApp&) = delete;
    CDeviceCommApp& operator=(const CDeviceCommApp&) = delete;

    // 0 on success; ERR_STOPPED once stopped (nothing is sent); ERR_NO_ENGINE without an
    // engine; ERR_UNKNOWN_COMMAND for a number not in the command table; otherwise the
    // handler's own result.
    int32_t Execute(int32_t number);
    // Shuts the engine down and frees it, after any running command; returns 0.
    int32_t Close();
    // Stops every request through this front end for good, from any thread and also while
    // a command runs (which holds m_lock for its whole length): the attached engine writes
    // not one more report and a command waiting for its answer ends at once (a firmware
    // transfer with ERR_STOPPED); from then on Execute sends nothing and returns
    // ERR_STOPPED, whichever engine is attached later (a speakerphone that comes back).
    void Stop();
    // How many requests went out to the device through this front end (their first report
    // was written), on whichever engine. Read it under Lock(): compared around an Execute,
    // it tells whether that command sent anything.
    uint64_t RequestsSent();

    // One observer for the whole program; null (the default) removes it. Costs nothing
    // while none is set.
    static void SetCommandObserver(CommandObserver observer);

    // The front end's lock (recursive: Execute takes it again on the same thread).
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() {
        return std::unique_lock<std::recursive_mutex>(m_lock);
    }
    // The shared record; read and write it only while holding Lock().
    CommandParams& Params() { return m_params; }

    // For the device connection, which builds and starts the engine. Takes the engine
    // (leaving the argument null) and returns true, or returns false and leaves it
    // with the caller when an engine is attached already. Does not touch m_ready.
    bool AttachEngine(std::unique_ptr<ProtocolEngine>& engine);
    bool HasEngine();
    // 1 while an engine is attached, else 0.
    int32_t State();

    // Set by the connection once the attached engine may be used, with the device mode
    // it was opened for (1 normal, 2 update; 0 unsaid), and cleared before it closes;
    // read without the lock by the update sequence.
    void SetReady(int32_t ready, int32_t mode = 0) {
        m_readyMode.store(ready != 0 ? mode : 0);
        m_ready.store(ready);
    }
    int32_t Ready() const { return m_ready.load(); }
    // The mode the ready engine was opened for; 0 while none is ready. The watcher reports
    // a device's return in the other mode before the owner has closed the engine of its
    // old mode: that engine is still ready then, but for the device that left.
    int32_t ReadyMode() const { return m_ready.load() != 0 ? m_readyMode.load() : 0; }

private:
    void FreeEngine();
    int32_t Run(int32_t number);

    std::recursive_mutex m_lock;
    // Taken after m_lock, never before it: guards only m_stoppable, so Stop never waits
    // for a running command.
    std::mutex m_stopLock;
    ProtocolEngine* m_stoppable = nullptr;
    // Set before the attached engine is stopped; Run reads it under m_lock.
    std::atomic<bool> m_stopped{false};
    uint64_t m_requestsSent = 0;  // guarded by m_lock
    int32_t m_state = 0;
    std::atomic<int32_t> m_ready{0};
    std::atomic<int32_t> m_readyMode{0};  // stored before m_ready is set
    std::unique_ptr<ProtocolEngine> m_engine;
    CommandParams m_params{};
};

}  // namespace orvane
