#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace orvane {

// Dialog resource 202, modeless over the main window while an update runs: a red warning
// not to unplug the device, a bar from 0 to 100 that follows the WM_APP+2 messages, and
// under it a line that says in words where the update is and how long it has left. It has
// no close box, Enter and Escape do nothing: only the update flow closes it.
class CFirmUpProgressDlg {
public:
    CFirmUpProgressDlg() = default;
    ~CFirmUpProgressDlg();
    CFirmUpProgressDlg(const CFirmUpProgressDlg&) = delete;
    CFirmUpProgressDlg& operator=(const CFirmUpProgressDlg&) = delete;

    bool Create(HWND parent);
    HWND Window() const { return m_hWnd; }
    void ShowLine(const std::string& line);
    // Called after each WM_APP+2 has moved the bar, so that the line keeps up with it.
    void SetPositionHook(std::function<void()> hook) { m_positionHook = std::move(hook); }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void OnInitDialog();

    HWND m_hWnd = nullptr;
    HFONT m_hWarningFont = nullptr;  // owned
    bool m_highContrast = false;
    std::function<void()> m_positionHook;
};

}  // namespace orvane
