#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/DialogIds.h"
#include "platform/MessageTarget.h"
#include "workers/UpdateSession.h"

namespace orvane {

enum MainDlgState : int32_t {
    STATE_CREATED = 0,       // constructed, no window yet
    STATE_INITIALISING = 1,  // OnInitDialog runs: licence, table, image, watcher
    STATE_READY = 2,         // waiting for the user
    STATE_UPDATING = 3,      // the update thread runs
    STATE_FINISHED = 4,      // the update's result is shown
    STATE_CLOSING = 5,       // the program is ending
};

// Exit codes of the program.
constexpr int QUIT_CODE_CLOSED = 2;  // the user closed the program or declined the licence
constexpr int QUIT_CODE_ERROR = 3;   // an error ended the program

// The device's version that the window shows, when the image has a UAMC component: the
// device's UAMC version, unless that is the image's while its FWUP version is not the
// image's; then its FWUP version. Nothing when the image has no UAMC component.
std::optional<std::string> ShownDeviceVersion(
    const FirmwareImageSlots& image, const std::array<std::string, FIRM_SLOT_COUNT>& device);

// What the main window draws. The core decides, a front end draws; every call comes on
// the GUI thread. Texts are UTF-8, in the program's language already.
class MainDlgView {
public:
    virtual ~MainDlgView() = default;

    // The caption, and the About entry's text (none when empty).
    virtual void SetupWindow(const std::string& caption, const std::string& aboutEntry) = 0;
    // The text of a static control or a button.
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual std::string ControlText(int id) const = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual void FocusControl(int id) = 0;
    // Whether a window of this program has the keyboard focus.
    virtual bool HasKeyboardFocus() const = 0;
    // The status control: its text, and whether it is an alert (heavier and red).
    virtual void ShowStatus(const std::string& text, bool alert) = 0;
    // A window that is not enabled takes no input.
    virtual void EnableWindow(bool enable) = 0;
    // Shows the window, centred on the screen, and paints it at once.
    virtual void ShowWindow() = 0;
    // Brings the window to the top, without moving or sizing it.
    virtual void BringToTop() = 0;

    // The version table: its cells made from their templates, and the templates hidden.
    virtual void BuildVersionTable() = 0;
    // Every cell hidden but cell 0 of each row; the updated row's cells take these texts.
    virtual void ShowVersionTable(const std::vector<std::string>& updatedVersions) = 0;
    // Cell 0 of the current-version row.
    virtual void ShowCurrentVersion(const std::string& version) = 0;
    // The first count cells of the updated-version row, enabled or greyed.
    virtual void EnableUpdatedVersions(size_t count, bool enable) = 0;

    // Modal: the licence, true when it was accepted.
    virtual bool ShowLicence() = 0;
    virtual void ShowAboutBox() = 0;
    // An error box with OK; and an information box with OK and Cancel, true for OK. The
    // caption is the application's title.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
    virtual void SetWaitCursor(bool wait) = 0;

    // The progress dialog: created and shown over the window; closed (none is fine).
    virtual bool OpenProgressDialog() = 0;
    virtual void CloseProgressDialog() = 0;
    // Where the update posts its progress positions (WM_APP+2) while the dialog is open.
    virtual MessageTarget* ProgressTarget() = 0;
    // The line under the progress bar.
    virtual void ShowProgressLine(const std::string& line) = 0;
    // A timer that calls OnEstimateTimer every ESTIMATE_REFRESH_MS while it runs.
    virtual void RunEstimateTimer(bool run) = 0;
    // A timer that calls OnBusyTimer every DEVICE_BUSY_RETRY_MS while it runs.
    virtual void RunBusyTimer(bool run) = 0;

    // Ends the message loop with that exit code.
    virtual void Quit(int code) = 0;
    // The image the program carries.
    virtual std::span<const uint8_t> EmbeddedImage() = 0;
};

// The main window's decisions, toolkit-free: its state, which status and buttons follow
// which message, the version table's contents, the question before an update that is
// not needed, the progress line and the exit codes. A front end passes every message and
// command on, and draws what the view is told.
class MainDlgCore : private UpdateListener {
public:
    // The session posts to window; language is the index texts are chosen by.
    MainDlgCore(MainDlgView& view, MessageTarget& window, int32_t language);
    ~MainDlgCore() override;
    MainDlgCore(const MainDlgCore&) = delete;
    MainDlgCore& operator=(const MainDlgCore&) = delete;

    // ---- The window's life
    // Licence, version table, image and watcher. False when the program is to end (its
    // quit is posted).
    bool OnInitDialog();
    // WM_DESTROY: the progress dialog, the watcher and the connection go.
    void OnDestroy();

    // ---- Messages and commands
    // WM_APP+1 to WM_APP+6 (the progress positions, WM_APP+2, go to the progress dialog).
    void OnMessage(uint32_t message, intptr_t wparam, intptr_t lparam);
    // The progress dialog moved its bar: the line follows with the update's news.
    void OnProgressPosted();
    void OnEstimateTimer();
    // While another program holds the speakerphone: tries to take it.
    void OnBusyTimer();
    // Start, button 1006, Escape, About and a dropped file are refused while an update
    // runs, whatever the front end lets through: the window takes no input then.
    void OnStart();
    // Button 1006: Cancel, or Close after an update.
    void OnCloseButton();
    // Escape.
    void OnCancel();
    void OnSysCommand(unsigned command);
    void OnActivate(bool active);
    // A file dropped on the window (a local path).
    void OnDropFile(const std::string& path);

    // ---- What the window shows
    int32_t State() const { return m_state; }
    int32_t StatusTextId() const { return m_statusTextId; }
    // Whether the program may end now, as the close command asks: never while an update
    // runs (the system's end of session asks it too).
    bool MayClose() const { return m_state != STATE_UPDATING; }
    // The device's versions as the window shows them, per slot.
    const std::array<std::string, FIRM_SLOT_COUNT>& DeviceVersions() const {
        return m_deviceVersions;
    }
    // A mode report came while no window of the program had the keyboard focus: the
    // focus goes to button 1006 at the next activation.
    bool FocusCloseOnActivate() const { return m_focusCancelOnActivate != 0; }

    UpdateSession& Session() { return m_session; }

    // ---- The window's operations
    // The status text with that number, heavier and red when it is an alert.
    void SetStatusText(uint32_t id);
    // Opens the progress dialog and locks the window; closing unlocks it.
    bool OpenProgressDialog();
    void CloseProgressDialog();
    // The end of an update: the status, the greyed version, Close.
    void ShowUpdateResult(int32_t result);

private:
    void SetupDialog();
    void Quit(int code);
    // Text n in the window's language.
    std::string Text(uint32_t n) const;
    bool IsAlertStatus() const;
    // The text that status shows now (the busy status names the program in the way).
    std::string StatusText(uint32_t id) const;
    void ShowErrorMessage(uint32_t id);
    // The device's version in the current-version cell (emptied first when clear).
    void ShowDeviceVersion(bool clear);
    // The image's versions in the updated-version row.
    void ArrangeVersionTable();
    void OnDeviceModeChanged(int32_t mode);
    void OnDeviceAccessChanged(bool noPermission);
    // A speakerphone is reported: ready for Start, or in use by another program.
    void ShowDeviceReadiness();
    void OnUpdateEnded(int32_t result);
    void CopyDeviceVersions();
    bool WaitingForUser() const;
    // The update thread runs: the window takes no input.
    bool Updating() const;

    // UpdateListener: the progress line.
    void OnPhase(const UpdateProgress& progress) override { ShowProgress(progress); }
    void OnProgress(const UpdateProgress& progress) override { ShowProgress(progress); }
    void ShowProgress(const UpdateProgress& progress);

    MainDlgView& m_view;
    const int32_t m_language;
    UpdateSession m_session;
    std::array<std::string, FIRM_SLOT_COUNT> m_deviceVersions;
    int32_t m_state = STATE_CREATED;
    int32_t m_statusTextId = 0;
    int32_t m_focusCancelOnActivate = 0;
    bool m_hasWindow = false;
    bool m_progressOpen = false;
};

}  // namespace orvane
