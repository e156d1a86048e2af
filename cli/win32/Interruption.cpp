// The console's control events in the signals' places. Windows runs a control handler on a
// thread it makes for each event; the handler only queues the event for the watching
// thread, which applies the same rule as on Linux.
#include "cli/Interruption.h"

#include <io.h>
#include <windows.h>

#include <cstring>
#include <deque>

#include "cli/win32/ConsoleEvents.h"
#include "platform/Event.h"

namespace orvane::cli {

namespace {

// Ends the watching thread; no control event has this number.
constexpr DWORD STOP_WATCHING = 0xFFFFFFFF;

// The control events not yet taken, from the system's threads to the watching thread.
class ControlEvents {
public:
    // False, and nothing queued, while no watching thread takes them.
    bool Push(DWORD event) {
        std::lock_guard lock(m_mutex);
        if (!m_open) return false;
        m_events.push_back(event);
        m_ready.Set();
        return true;
    }
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    // The last event the watching thread takes.
    void Close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
        m_events.push_back(STOP_WATCHING);
        m_ready.Set();
    }
    DWORD Take() {
        for (;;) {
            m_ready.Wait(-1);
            std::lock_guard lock(m_mutex);
            if (!m_events.empty()) {
                const DWORD event = m_events.front();
                m_events.pop_front();
                if (m_events.empty()) m_ready.Reset();
                return event;
            }
            m_ready.Reset();
        }
    }

private:
    std::mutex m_mutex;
    bool m_open = false;
    std::deque<DWORD> m_events;
    Event m_ready;
};

ControlEvents g_controlEvents;

// Stays installed for the rest of the program: Windows calls the handlers holding a lock
// that SetConsoleCtrlHandler takes too, so a tool that removed it while the handler waits
// below would never end. Without an Interruption it leaves the event to the next handler.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (!g_controlEvents.Push(event)) return FALSE;
    // Windows ends the program once this returns, or some seconds after the event if it
    // does not: waiting here gives the tool that time to stop the update and end itself.
    if (ConsoleEventEndsTheProgram(event)) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void Interruption::WriteError(const char* text) {
    const int ignored = _write(2, text, static_cast<unsigned>(std::strlen(text)));
    (void)ignored;
}

int SignalForConsoleEvent(DWORD event) {
    // POSIX's number of SIGHUP, which Windows lacks: the same exit code (129) as on Linux.
    constexpr int SIGNAL_HANGUP = 1;
    if (event == CTRL_C_EVENT) return SIGINT;
    if (event == CTRL_BREAK_EVENT) return SIGTERM;
    return SIGNAL_HANGUP;
}

bool ConsoleEventEndsTheProgram(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

Interruption::Interruption() {
    g_controlEvents.Open();
    m_thread = std::thread([this] { Watch(); });
    static const bool installed = SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != FALSE;
    (void)installed;
}

Interruption::~Interruption() {
    m_stopping.store(true);
    g_controlEvents.Close();
    m_thread.join();
}

void Interruption::Watch() {
    for (;;) {
        const DWORD event = g_controlEvents.Take();
        if (event == STOP_WATCHING) return;
        const int signal = SignalForConsoleEvent(event);
        // The program is ending anyway: no warning first, the update stops at once.
        Act(signal, ConsoleEventEndsTheProgram(event) ? 2 : 1);
    }
}

}  // namespace orvane::cli
