#pragma once
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/core/MainDlgCore.h"
#include "app/core/UpdaterAppCore.h"
#include "app/qt/AppMessage.h"
#include "app/qt/CFirmUpProgressDlg.h"
#include "app/qt/InputBlocker.h"
#include "app/qt/MessageBox.h"

class QLabel;
class QPushButton;

namespace orvane {

// The main window: the device's and the image's versions, the status, Start and
// Cancel (Close after an update). Draws what the dialog core decides.
class CMainDlg : public QDialog, public AppMainWindow, private MainDlgView {
    Q_OBJECT
public:
    CMainDlg();
    ~CMainDlg() override;

    // Builds the window from its layout and runs OnInitDialog. True when the window
    // exists, also when the initialisation asked to quit.
    bool Create() override;
    void Show() override { show(); }
    // WM_DESTROY, then the window is gone.
    void DestroyWindow() override;
    bool HasWindow() const { return m_hasWindow; }

    // The window's decisions, and the session behind them.
    MainDlgCore& Core() { return m_core; }
    const MainDlgCore& Core() const { return m_core; }
    UpdateSession& Session() { return m_core.Session(); }
    // The progress dialog while an update runs, else null.
    CFirmUpProgressDlg* ProgressDialog() const { return m_progressDlg.get(); }

    // Commands, as the window's controls and its system menu give them.
    void OnSysCommand(unsigned command) { m_core.OnSysCommand(command); }
    void OnStart() { m_core.OnStart(); }
    void OnDropFile(const QString& path);

    // A disabled window takes no input but keeps its colours; the windows it owns stay
    // usable.
    bool IsWindowEnabled() const;
    QWidget* GetDlgItem(int id) const;
    // Where the workers post this window's messages.
    WindowMessageTarget& Target() override { return m_target; }

protected:
    // Where the embedded image comes from; tests give another.
    virtual std::span<const uint8_t> LoadImageResource();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // OK never closes the window; Escape is the core's cancel.
    void accept() override {}
    void reject() override;

private:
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
    std::span<const uint8_t> EmbeddedImage() override { return LoadImageResource(); }

    int ShowBox(const std::string& text, const std::string& caption, MessageBoxIcon icon,
                MessageBoxButtons buttons);
    void BuildVersionRow(QLabel* templateCell, std::array<QLabel*, VERSION_CELLS>& cells,
                         const int (&ids)[VERSION_CELLS]);
    void FitRowLabel(QLabel* label);
    // The shown version cells' accessible names, from their labels and texts.
    void NameVersionCells();
    // The status's text colour: red for an alert, unless the theme is high-contrast.
    void ColourStatus();
    QPushButton* Button(int id) const;

    // Posted to from worker threads: built before the core, so they outlive its threads.
    WindowMessageTarget m_target;
    WindowMessageTarget m_progressTarget;
    MainDlgCore m_core;

    QIcon m_hIcon;
    std::optional<QFont> m_hAlertFont;
    std::optional<QFont> m_hStatusFont;
    std::unique_ptr<CFirmUpProgressDlg> m_progressDlg;
    std::array<QLabel*, VERSION_CELLS> m_currentVersionCells{};
    std::array<QLabel*, VERSION_CELLS> m_updatedVersionCells{};
    std::array<QLabel*, VERSION_CELLS> m_typeCells{};
    QWidget* m_client = nullptr;  // every control
    InputBlocker* m_inputBlocker = nullptr;
    // Brings the time left up to date while the writing is quiet.
    QTimer m_estimateTimer;
    // Tries again to take a speakerphone that another program holds.
    QTimer m_busyTimer;
    QString m_aboutText;
    bool m_hasWindow = false;
    bool m_waitCursor = false;
    bool m_alert = false;
};

// The main window as the application creates it.
class CUpdaterDlg : public CMainDlg {
    Q_OBJECT
public:
    using CMainDlg::CMainDlg;
};

}  // namespace orvane
