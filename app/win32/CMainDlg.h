#pragma once
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/core/MainDlgCore.h"
#include "app/core/UpdaterAppCore.h"
#include "app/win32/CFirmUpProgressDlg.h"
#include "app/win32/WindowTarget.h"

namespace orvane {

// The main window, from dialog resource 200: the device's and the image's versions, the
// status, Start and Cancel (Close after an update). A modeless dialog; it draws what the
// dialog core decides and passes every message and command on to it.
class CMainDlg : public AppMainWindow, private MainDlgView {
public:
    CMainDlg();
    ~CMainDlg() override;
    CMainDlg(const CMainDlg&) = delete;
    CMainDlg& operator=(const CMainDlg&) = delete;

    // Creates the window from its template, which runs OnInitDialog. True when the
    // window exists, also when the initialisation asked to quit.
    bool Create() override;
    void Show() override { ::ShowWindow(m_hWnd, SW_SHOW); }
    // WM_DESTROY, then the window is gone.
    void DestroyWindow() override;
    HWND Window() const { return m_hWnd; }

    MainDlgCore& Core() { return m_core; }
    // Where the workers post this window's messages.
    WindowTarget& Target() override { return m_target; }
    // The dialog keys (Tab, Enter, Escape) of the main window and the progress dialog.
    bool PreTranslateMessage(MSG* message);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam);
    void OnCommand(int id);
    void OnDropFiles(HDROP drop);
    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }

    // MainDlgView
    void SetupWindow(const std::string& caption, const std::string& aboutEntry) override;
    void SetControlText(int id, const std::string& text) override;
    std::string ControlText(int id) const override;
    void EnableControl(int id, bool enable) override;
    void FocusControl(int id) override;
    bool HasKeyboardFocus() const override;
    void ShowStatus(const std::string& text, bool alert) override;
    void EnableWindow(bool enable) override;
    void ShowWindow() override;
    void BringToTop() override;
    void BuildVersionTable() override;
    void ShowVersionTable(const std::vector<std::string>& updatedVersions) override;
    void ShowCurrentVersion(const std::string& version) override;
    void EnableUpdatedVersions(size_t count, bool enable) override;
    bool ShowLicence() override;
    void ShowAboutBox() override;
    void ShowError(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    void SetWaitCursor(bool wait) override;
    bool OpenProgressDialog() override;
    void CloseProgressDialog() override;
    MessageTarget* ProgressTarget() override { return &m_progressTarget; }
    void ShowProgressLine(const std::string& line) override;
    void RunEstimateTimer(bool run) override;
    void RunBusyTimer(bool run) override;
    void Quit(int code) override;
    std::span<const uint8_t> EmbeddedImage() override;

    void BuildVersionRow(int templateId, std::array<HWND, VERSION_CELLS>& cells,
                         const int (&ids)[VERSION_CELLS]);
    void FitRowLabel(int id);

    // Posted to from worker threads: built before the core, so they outlive its threads.
    WindowTarget m_target;
    WindowTarget m_progressTarget;
    MainDlgCore m_core;

    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HFONT m_hAlertFont = nullptr;             // owned
    HFONT m_hStatusFont = nullptr;            // the control's own
    std::array<HFONT, 2> m_hRowLabelFonts{};  // owned: a row label's smaller font, if any
    bool m_alert = false;
    bool m_highContrast = false;
    std::unique_ptr<CFirmUpProgressDlg> m_progressDlg;
    std::array<HWND, VERSION_CELLS> m_currentVersionCells{};
    std::array<HWND, VERSION_CELLS> m_updatedVersionCells{};
    std::array<HWND, VERSION_CELLS> m_typeCells{};
    bool m_waitCursor = false;
};

// The main window as the application creates it.
class CUpdaterDlg : public CMainDlg {
public:
    using CMainDlg::CMainDlg;
};

}  // namespace orvane
