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

#include "app/AppMessage.h"
#include "app/CFirmUpProgressDlg.h"
#include "app/InputBlocker.h"
#include "workers/UpdateSession.h"

class QLabel;
class QPushButton;

namespace orvane {

enum MainDlgState : int32_t {
    STATE_CREATED = 0,       // constructed, no window yet
    STATE_INITIALISING = 1,  // OnInitDialog runs: licence, table, image, watcher
    STATE_READY = 2,         // waiting for the user
    STATE_UPDATING = 3,      // the update thread runs
    STATE_FINISHED = 4,      // the update's result is shown
    STATE_CLOSING = 5,       // the program is ending
};

// System commands of the main window.
constexpr uint32_t ABOUT_MENU_COMMAND = 0x0010;
constexpr uint32_t SC_CLOSE = 0xF060;

// Controls of the main window.
constexpr int IDC_HEADING = 1000;
constexpr int IDC_STATUS = 1004;
constexpr int IDC_START = 1005;
constexpr int IDC_CLOSE = 1006;
constexpr int IDC_CURRENT_TEMPLATE = 1009;
constexpr int IDC_UPDATED_TEMPLATE = 1010;
constexpr int IDC_CURRENT_LABEL = 1019;
constexpr int IDC_UPDATED_LABEL = 1020;
constexpr int IDC_TYPE_TEMPLATE = 1021;

// The embedded firmware image.
constexpr char IMAGE_RESOURCE_TYPE[] = "BIN";
constexpr int IDR_FIRMWARE_IMAGE = 131;

constexpr int VERSION_CELLS = 5;

// The main window: the device's and the image's versions, the status, Start and
// Cancel (Close after an update). Owns everything that talks to the device.
class CMainDlg : public QDialog {
    Q_OBJECT
public:
    CMainDlg();
    ~CMainDlg() override;

    // Builds the window from its template and runs OnInitDialog. True when the window
    // exists, also when the initialisation asked to quit.
    bool Create();
    // WM_DESTROY, then the window is gone.
    void DestroyWindow();
    bool HasWindow() const { return m_hasWindow; }

    virtual bool OnInitDialog();
    virtual bool SetupDialog();
    virtual void ShowUpdateResult(int32_t result);
    virtual void QuitApplication(int code);
    virtual bool IsAlertStatus() const;
    virtual bool OpenProgressDialog();
    virtual void CloseProgressDialog();

    void SetStatusText(uint32_t id);
    void ShowErrorMessage(uint32_t id);
    void ShowDeviceVersion(bool clear);
    void ArrangeVersionTable();

    // The device connection; keeps m_deviceVersions in step with what the session read.
    bool OpenDeviceConnection(int32_t mode);
    void CloseDeviceConnection();
    bool StartDeviceWatcher();

    // Commands and messages.
    void OnSysCommand(uint32_t command);
    void OnStart();
    void OnCloseButton();
    void OnCancel();
    void OnDropFile(const QString& path);
    void OnDeviceModeChanged(int32_t mode);
    // WM_APP+6: whether a speakerphone is there that this user may not open.
    void OnDeviceAccessChanged(bool noPermission);
    void OnUpdateEnded(int32_t result);

    // A disabled window takes no input but keeps its colours; the windows it owns stay
    // usable.
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    QWidget* GetDlgItem(int id) const;

    // Where the workers post this window's messages.
    WindowMessageTarget& Target() { return m_target; }

    // Posted to from worker threads: built first, so they outlive the threads.
    WindowMessageTarget m_target;
    WindowMessageTarget m_progressTarget;

    QIcon m_hIcon;
    std::optional<QFont> m_hAlertFont;
    std::optional<QFont> m_hStatusFont;

    // Hands the session's phases and progress to the progress dialog's line.
    class ProgressRelay : public UpdateListener {
    public:
        explicit ProgressRelay(CMainDlg& owner) : m_owner(owner) {}
        void OnPhase(const UpdateProgress& progress) override { Show(progress); }
        void OnProgress(const UpdateProgress& progress) override { Show(progress); }

    private:
        void Show(const UpdateProgress& progress);
        CMainDlg& m_owner;
    };
    ProgressRelay m_progressRelay{*this};

    // The image, the watcher, the connection and the update sequence: everything that
    // talks to the device. The window only shows what it does.
    UpdateSession m_session{m_target};
    std::unique_ptr<CFirmUpProgressDlg> m_progressDlg;
    std::array<std::wstring, FIRM_SLOT_COUNT> m_deviceVersions;
    std::array<QLabel*, VERSION_CELLS> m_currentVersionCells{};
    std::array<QLabel*, VERSION_CELLS> m_updatedVersionCells{};
    std::array<QLabel*, VERSION_CELLS> m_typeCells{};
    int32_t m_state = STATE_CREATED;
    int32_t m_statusTextId = 0;
    int32_t m_focusCancelOnActivate = 0;

protected:
    // Where the embedded image comes from; tests give another.
    virtual std::span<const uint8_t> LoadImageResource();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // OK never closes the window; Escape is OnCancel.
    void accept() override {}
    void reject() override;

private:
    void OnDestroy();
    // The session's device versions, as the window compares and shows them.
    void CopyDeviceVersions();
    void BuildVersionRow(QLabel* templateCell, std::array<QLabel*, VERSION_CELLS>& cells,
                         const std::array<int, VERSION_CELLS>& ids);
    // The colour of the status control: red for an alert.
    void UpdateStatusColour();
    void FocusCloseButton();
    void FitRowLabel(QLabel* label);
    void ShowAboutBox();
    QPushButton* Button(int id) const;

    QWidget* m_client = nullptr;  // every control
    InputBlocker* m_inputBlocker = nullptr;
    // Brings the time left up to date while the writing is quiet.
    QTimer m_estimateTimer;
    QString m_aboutText;
    bool m_hasWindow = false;
};

// The main window as the application creates it.
class CUpdaterDlg : public CMainDlg {
    Q_OBJECT
public:
    using CMainDlg::CMainDlg;
};

}  // namespace orvane
