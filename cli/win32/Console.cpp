// The tool's console on Windows, set up before main runs and put back when the tool ends:
// UTF-8 output, as the tool writes it; escape sequences on, for the progress bar's line;
// line ends as written (LF), the same bytes as on Linux. A control event that nothing else
// takes ends the tool with the exit code of the signal it stands for, as the signal's own
// default does on Linux (a shell reports 128 + its number).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/Interruption.h"
#include "cli/win32/ConsoleEvents.h"

namespace {

BOOL WINAPI EndOnControlEvent(DWORD event);

class ConsoleSetup {
public:
    ConsoleSetup() : m_codePage(GetConsoleOutputCP()) {
        if (m_codePage != 0 && m_codePage != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
        for (size_t i = 0; i < 2; ++i) {
            m_handles[i] = GetStdHandle(i == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
            if (GetConsoleMode(m_handles[i], &m_modes[i])) {
                m_console[i] = true;
                SetConsoleMode(m_handles[i], m_modes[i] | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
            }
        }
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        // The first installed, so the last asked.
        SetConsoleCtrlHandler(&EndOnControlEvent, TRUE);
    }
    ~ConsoleSetup() { Restore(); }
    // Puts the console back as it was; also on the way out of a control event.
    void Restore() const {
        std::fflush(stdout);
        std::fflush(stderr);
        for (size_t i = 0; i < 2; ++i) {
            if (m_console[i]) SetConsoleMode(m_handles[i], m_modes[i]);
        }
        if (m_codePage != 0 && m_codePage != CP_UTF8) SetConsoleOutputCP(m_codePage);
    }
    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

private:
    UINT m_codePage;  // 0 without a console
    HANDLE m_handles[2] = {};
    DWORD m_modes[2] = {};
    bool m_console[2] = {};
};

const ConsoleSetup g_console;

BOOL WINAPI EndOnControlEvent(DWORD event) {
    g_console.Restore();
    ExitProcess(static_cast<UINT>(
        orvane::cli::ExitCodeForSignal(orvane::cli::SignalForConsoleEvent(event))));
}

}  // namespace
