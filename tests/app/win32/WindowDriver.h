#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// A program of this build started as a user would, whose windows a test finds and drives
// through their messages and control numbers, never through positions on the screen.
class ProgramRun {
public:
    // environment: variables added to (or replacing) this process's own.
    ProgramRun(const std::wstring& program, const std::vector<std::wstring>& arguments,
               const std::map<std::wstring, std::wstring>& environment = {});
    // Ends the program if it still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool Started() const { return m_process != nullptr; }
    DWORD ProcessId() const { return m_processId; }
    // The exit code once the program has ended, or nothing after timeoutMs.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs);
    // The first visible top-level window of the program that has a child with each of
    // these numbers (and, when given, none with the numbers of without), once there is
    // one; null after timeoutMs.
    HWND WaitForWindow(const std::vector<int>& withControls, DWORD timeoutMs,
                       const std::vector<int>& withoutControls = {});

private:
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
};

// Waits until check is true or timeoutMs has passed (a bound against hangs, generous:
// nothing is timed); returns check's last answer.
bool WaitUntil(const std::function<bool()>& check, DWORD timeoutMs);

// A window's or a control's text, through WM_GETTEXT (which crosses processes).
std::wstring Text(HWND window);
std::wstring ControlText(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);
// Clicks a button as the user would, with BM_CLICK.
void Click(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);

// The text of a message box: its static control that holds the message.
constexpr int MESSAGE_BOX_TEXT = 0xFFFF;

// UTF-8 to UTF-16, for the literal texts the tests expect.
std::wstring W(const std::string& utf8);

// A file of this machine as Wine shows it (drive Z: is the root).
std::wstring WindowsPath(const std::string& unixPath);

}  // namespace orvane::test
