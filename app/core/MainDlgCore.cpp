#include "app/core/MainDlgCore.h"

#include "app/core/DialogLayouts.h"
#include "app/core/ProgressDlgCore.h"
#include "firmware/VersionCompare.h"
#include "texts/Texts.h"
#include "workers/UpdatePlan.h"

namespace orvane {
namespace {

// A version text of the image, one character per byte of the component (ImageVersionText),
// in UTF-8: each byte is the character of that number.
std::string Utf8FromWide(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        const auto byte = static_cast<uint8_t>(c & 0xFF);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// Button texts compare without regard to case, as the system compares them.
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Button 1006's text is read back at most this many characters long.
constexpr size_t BUTTON_TEXT_LIMIT = 63;

// The first count characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t characters = 0; end < text.size() && characters < count; ++characters) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return text.substr(0, end);
}

}  // namespace

MainDlgCore::MainDlgCore(MainDlgView& view, MessageTarget& window, int32_t language)
    : m_view(view), m_language(language), m_session(window) {
    m_session.SetListener(this);
}

MainDlgCore::~MainDlgCore() {
    m_session.SetListener(nullptr);
    // An update still running stops at once rather than hold us up for minutes; the
    // image goes with the session, after the update thread has ended.
    m_session.AbortUpdate();
    m_session.CloseDevice();
}

std::string MainDlgCore::Text(uint32_t n) const { return LoadLocalizedString(m_language, n); }

bool MainDlgCore::OnInitDialog() {
    m_hasWindow = true;
    for (auto& version : m_deviceVersions) {
        version.clear();
    }
    m_session.Image().ClearVersions();
    m_state = STATE_INITIALISING;
    m_statusTextId = 0;
    SetupDialog();

    m_view.EnableWindow(false);
    m_view.ShowWindow();

    if (!m_view.ShowLicence()) {
        m_state = STATE_CLOSING;
        Quit(QUIT_CODE_CLOSED);
        return false;
    }

    m_view.BuildVersionTable();
    m_view.SetWaitCursor(true);
    uint32_t error = 0;
    if (!m_session.LoadImage(m_view.EmbeddedImage()).Ok()) {
        error = IDS_BAD_IMAGE;
    }
    if (error == 0) {
        ArrangeVersionTable();
        if (!m_session.StartWatching()) {
            error = IDS_NO_WATCHER;
        }
    }
    if (error != 0) {
        m_state = STATE_CLOSING;
        ShowErrorMessage(error);
        Quit(QUIT_CODE_ERROR);
        m_view.SetWaitCursor(false);
        return false;
    }
    m_state = STATE_READY;
    m_view.EnableWindow(true);
    m_view.SetWaitCursor(false);
    return true;
}

void MainDlgCore::SetupDialog() {
    const DialogLayout& layout = DialogLayoutOf(IDD_MAIN);
    m_view.SetupWindow(DialogCaption(layout, m_language), Text(IDS_ABOUT_MENU));
    // The heading, the row labels, Start and Cancel: each its text of the layout.
    for (const DialogControl& control : layout.controls) {
        if (control.textId != 0) {
            m_view.SetControlText(control.id, Text(control.textId));
        }
    }
}

void MainDlgCore::OnDestroy() {
    m_state = STATE_CLOSING;
    CloseProgressDialog();
    // Closing the connection waits for the command under way; an update still running
    // would hold it for minutes, so it is stopped first.
    m_session.AbortUpdate();
    m_session.StopWatching();
    m_session.CloseDevice();
    m_view.RunBusyTimer(false);
    CopyDeviceVersions();
    m_hasWindow = false;
}

void MainDlgCore::Quit(int code) { m_view.Quit(code); }

bool MainDlgCore::IsAlertStatus() const {
    for (const uint32_t alert : {IDS_DEVICE_PRESENT, IDS_DEVICE_ABSENT, IDS_NO_PERMISSION,
                                 IDS_DEVICE_BUSY, IDS_UPDATE_FAILED}) {
        if (m_statusTextId == static_cast<int32_t>(alert)) {
            return true;
        }
    }
    return false;
}

void MainDlgCore::SetStatusText(uint32_t id) {
    if (!m_hasWindow) {
        return;
    }
    m_statusTextId = static_cast<int32_t>(id);
    m_view.ShowStatus(StatusText(id), IsAlertStatus());
}

std::string MainDlgCore::StatusText(uint32_t id) const {
    if (id == IDS_DEVICE_BUSY) {
        return DeviceBusyWords(m_language, m_session.BusyHolder().Describe());
    }
    return Text(id);
}

void MainDlgCore::ShowErrorMessage(uint32_t id) {
    m_view.ShowError(Text(id), GetAppTitle(m_language));
}

bool MainDlgCore::WaitingForUser() const {
    return m_state == STATE_INITIALISING || m_state == STATE_READY;
}

// ---- The version table -----------------------------------------------------------------

void MainDlgCore::CopyDeviceVersions() { m_deviceVersions = m_session.DeviceVersions(); }

std::optional<std::string> ShownDeviceVersion(
    const FirmwareImageSlots& image, const std::array<std::string, FIRM_SLOT_COUNT>& device) {
    if (!image.m_imageData[FIRM_KIND_UAMC]) {
        return std::nullopt;
    }
    auto same = [&](int slot) {
        return ParseVersion(WidenAscii(device[slot])) == ParseVersion(image.m_imageVersions[slot]);
    };
    if (image.m_imageData[FIRM_KIND_FWUP] && same(FIRM_KIND_UAMC) && !same(FIRM_KIND_FWUP)) {
        return device[FIRM_KIND_FWUP];
    }
    return device[FIRM_KIND_UAMC];
}

void MainDlgCore::ShowDeviceVersion(bool clear) {
    if (clear) {
        for (auto& version : m_deviceVersions) {
            version.clear();
        }
    }
    if (const auto shown = orvane::ShownDeviceVersion(m_session.Image(), m_deviceVersions)) {
        m_view.ShowCurrentVersion(*shown);
    }
}

void MainDlgCore::ArrangeVersionTable() {
    const FirmwareImageSlots& image = m_session.Image();
    if (!image.HasImageData()) {
        return;
    }
    std::vector<std::string> updated;
    for (int slot = 0; slot < FIRM_SLOT_COUNT; ++slot) {
        if (image.m_imageData[slot]) {
            updated.push_back(Utf8FromWide(image.m_imageVersions[slot]));
        }
    }
    m_view.ShowVersionTable(updated);
}

// ---- Messages from the workers ---------------------------------------------------------

void MainDlgCore::OnMessage(uint32_t message, intptr_t wparam, intptr_t lparam) {
    switch (message) {
        case WM_APP_UPDATE_RESULT:
            OnUpdateEnded(static_cast<int32_t>(wparam));
            break;
        case WM_APP_DEVICE_MODE:
            OnDeviceModeChanged(static_cast<int32_t>(wparam));
            break;
        case WM_APP_DEVICE_ACCESS:
            OnDeviceAccessChanged(wparam != 0);
            break;
        case WM_APP_UPDATE_STEP:
            m_session.TakeEvents();
            break;
        default:  // device notifications need nothing here
            break;
    }
}

void MainDlgCore::OnDeviceModeChanged(int32_t mode) {
    if (m_view.HasKeyboardFocus()) {
        m_view.FocusControl(IDC_CLOSE);
    } else {
        m_focusCancelOnActivate = 1;
    }
    const bool waiting = WaitingForUser();
    m_session.OnDeviceMode(mode);
    CopyDeviceVersions();
    if (mode != DEVICE_MODE_ABSENT) {
        if (waiting) {
            ShowDeviceReadiness();
        }
        ShowDeviceVersion(false);
    } else {
        if (waiting) {
            SetStatusText(m_session.NoPermission() ? IDS_NO_PERMISSION : IDS_DEVICE_ABSENT);
            m_view.EnableControl(IDC_START, false);
        }
        ShowDeviceVersion(true);
    }
    m_view.RunBusyTimer(m_session.DeviceBusy());
}

void MainDlgCore::ShowDeviceReadiness() {
    // Another program talks to it (an update of the tool's, say): nothing is sent to it
    // until that program lets go, and then the window takes it by itself.
    const bool busy = m_session.DeviceBusy();
    SetStatusText(busy ? IDS_DEVICE_BUSY : IDS_DEVICE_PRESENT);
    m_view.EnableControl(IDC_START, !busy);
}

void MainDlgCore::OnBusyTimer() {
    if (!m_session.RetryBusyDevice()) {
        return;
    }
    CopyDeviceVersions();
    if (WaitingForUser()) {
        ShowDeviceReadiness();
    }
    ShowDeviceVersion(false);
    m_view.RunBusyTimer(m_session.DeviceBusy());
}

void MainDlgCore::OnDeviceAccessChanged(bool noPermission) {
    m_session.OnDeviceAccess(noPermission);
    // Only while the window waits for a speakerphone; one that can be used says so itself.
    if (!WaitingForUser() || m_session.LastMode() != DEVICE_MODE_ABSENT) {
        return;
    }
    SetStatusText(noPermission ? IDS_NO_PERMISSION : IDS_DEVICE_ABSENT);
    m_view.EnableControl(IDC_START, false);
}

void MainDlgCore::OnActivate(bool active) {
    if (active && m_focusCancelOnActivate != 0) {
        m_view.FocusControl(IDC_CLOSE);
    }
    m_focusCancelOnActivate = 0;
}

bool MainDlgCore::Updating() const { return m_state == STATE_UPDATING; }

void MainDlgCore::OnSysCommand(unsigned command) {
    if ((command & ~0xFu) == ABOUT_MENU_COMMAND) {
        // A modal box over a running update: the window takes no input then.
        if (Updating()) {
            return;
        }
        m_view.ShowAboutBox();
    } else if (command == CLOSE_COMMAND) {
        if (!MayClose()) {
            return;
        }
        m_state = STATE_CLOSING;
        Quit(QUIT_CODE_CLOSED);
    }
}

// ---- The update flow -------------------------------------------------------------------

void MainDlgCore::OnStart() {
    if (Updating()) {
        return;
    }
    // A refused dropped file leaves nothing to compare or write: say so and stay as we are.
    if (!m_session.Image().HasImageData()) {
        ShowErrorMessage(IDS_BAD_IMAGE);
        return;
    }
    if (!m_session.AnySlotNeedsUpdate()) {
        if (!m_view.AskOkCancel(Text(IDS_NO_UPDATE_NEEDED), GetAppTitle(m_language)) ||
            g_deviceMode.load() == DEVICE_MODE_ABSENT || m_state == STATE_CLOSING) {
            return;
        }
    }
    if (OpenProgressDialog()) {
        if (m_hasWindow && m_session.StartUpdate(m_view.ProgressTarget()) == UpdateStart::Started) {
            m_state = STATE_UPDATING;
            SetStatusText(IDS_UPDATING);
            m_view.RunEstimateTimer(true);
            return;
        }
        CloseProgressDialog();
    }
    ShowErrorMessage(IDS_UPDATE_FAILED);
    m_state = STATE_CLOSING;
    Quit(QUIT_CODE_ERROR);
}

bool MainDlgCore::OpenProgressDialog() {
    if (!m_view.OpenProgressDialog()) {
        return false;
    }
    m_progressOpen = true;
    m_view.EnableWindow(false);
    m_view.EnableControl(IDC_START, false);
    m_view.EnableControl(IDC_CLOSE, false);
    return true;
}

void MainDlgCore::CloseProgressDialog() {
    m_view.RunEstimateTimer(false);
    m_view.CloseProgressDialog();
    m_progressOpen = false;
    m_view.EnableWindow(true);
    m_view.EnableControl(IDC_START, true);
    m_view.EnableControl(IDC_CLOSE, true);
}

void MainDlgCore::OnProgressPosted() { m_session.TakeEvents(); }

void MainDlgCore::OnEstimateTimer() { m_session.RefreshEstimate(); }

void MainDlgCore::ShowProgress(const UpdateProgress& progress) {
    if (m_progressOpen) {
        m_view.ShowProgressLine(ProgressLine(m_language, progress));
    }
}

void MainDlgCore::OnUpdateEnded(int32_t result) {
    m_state = STATE_FINISHED;
    // Releases the sequence, the sleep lock and the connection, and watches for the
    // device's return.
    m_session.OnUpdateEnded(result);
    ShowDeviceVersion(true);
    CloseProgressDialog();
    // The progress dialog was the active window; its owner takes over.
    m_view.BringToTop();
    ShowUpdateResult(result);
}

void MainDlgCore::ShowUpdateResult(int32_t result) {
    SetStatusText(result == 0 ? IDS_UPDATE_SUCCEEDED : IDS_UPDATE_FAILED);
    m_view.EnableUpdatedVersions(m_session.WrittenSlots().size(), false);
    m_view.EnableControl(IDC_START, false);
    m_view.SetControlText(IDC_CLOSE, Text(IDS_CLOSE));
    m_view.FocusControl(IDC_CLOSE);
}

void MainDlgCore::OnCloseButton() {
    // Button 1006 is disabled while an update runs; what comes all the same is refused, as
    // the close box refuses.
    if (Updating()) {
        return;
    }
    m_state = STATE_CLOSING;
    Quit(QUIT_CODE_CLOSED);
}

void MainDlgCore::OnCancel() {
    // Escape must not end a running update.
    if (Updating()) {
        return;
    }
    const std::string text = FirstCharacters(m_view.ControlText(IDC_CLOSE), BUTTON_TEXT_LIMIT);
    if (SameTextIgnoringCase(text, Text(IDS_CLOSE)) ||
        SameTextIgnoringCase(text, Text(IDS_CANCEL))) {
        m_state = STATE_CLOSING;
        Quit(QUIT_CODE_CLOSED);
    }
}

void MainDlgCore::OnDropFile(const std::string& path) {
    // The update thread reads the image held until its result: a dropped file waits for
    // no one, it is refused.
    if (Updating()) {
        return;
    }
    // A file that cannot be read leaves the image as it was; one that yields no
    // component leaves none.
    if (m_session.LoadImageFile(path).Ok()) {
        ArrangeVersionTable();
        ShowDeviceVersion(false);
    } else {
        ShowErrorMessage(IDS_BAD_IMAGE);
    }
}

}  // namespace orvane
